// kmsg_bench.cpp -- the message library against memcpy of the same bytes.
//
// One ~1 KiB record (every record tag, long description and reference) is
// serialised (getMsg), parsed (parseMsg + delete) and parsed and walked the
// way the listing reads a record (every tag's value copied out). BM_Memcpy
// copies the same number of bytes: the floor any of these can reach.
//
// Heap allocations are counted by replacing the global operator new in this
// binary (libkmsg's calls bind to it too); each benchmark reports
// allocs/msg and alloc_bytes/msg.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/kmsg/kmsg.h"
#include "vocabulary/vocabulary.h"

namespace {
// The benchmarks share one serialised record, made on first use, and two running totals raised by
// the replaced allocation operators. Each benchmark copies the totals just before its loop and
// hands the differences to report, which divides them by the iterations. Set-up has to come before
// that copy, or its allocations would be charged to the messages. The totals are plain integers,
// so the figures need single-threaded runs.
size_t gAllocs = 0;
size_t gAllocBytes = 0;

// Uses malloc because new would come straight back here. A size of 0 asks for 1 byte, since
// operator new must not return null.
void* counted(size_t size) {
    ++gAllocs;
    gAllocBytes += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
// Counts by itself instead of calling counted: a bad_alloc leaving a noexcept function would end
// the program, and callers of this form expect null.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++gAllocs;
    gAllocBytes += size;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
// Matches the malloc above. Freeing leaves the totals alone, so they measure allocations made, not
// memory in use.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

struct Record {
    unsigned char bytes[MSG_BUFFER_SIZE];
    unsigned short length = 0;
};

// The caller deletes the result. Each text is a 13-character head plus 437 fill characters, 450 in
// all, so the two texts make up most of the message.
KMsg* buildRecord() {
    KMsg* m = new KMsg(MSG_RECORD);
    // The last four bytes hold the record number: 0x3039 is 12345.
    unsigned char tag[5] = {0x20, 0, 0, 0x30, 0x39};
    const std::string desc = "Grant 12345: " + std::string(437, 'd');
    const std::string ref = "REF-00012345/" + std::string(437, 'r');
    m->addTag(KTagFactory::createUInt32(TAG_TXNUM, 12345));
    m->addTag(KTagFactory::createKTag(TAG_LOCKTAG, tag, 5));
    m->addTag(KTagFactory::createUInt32(TAG_LOCK, 0x4C003039));
    m->addTag(KTagFactory::createUInt32(TAG_LOCKLAT, 0x223B6A3C));
    m->addTag(KTagFactory::createUInt32(TAG_LOCKLON, 0x083B5E4F));
    m->addTag(KTagFactory::createKTag(TAG_TYPE, 1));
    m->addTag(KTagFactory::createString(TAG_DESC, desc.c_str()));
    m->addTag(KTagFactory::createString(TAG_REF, ref.c_str()));
    m->addTag(KTagFactory::createUInt32(TAG_START, 1767225600));
    m->addTag(KTagFactory::createUInt32(TAG_END, 1769817600));
    m->addTag(KTagFactory::createUInt32(TAG_RAD, 500));
    m->addTag(KTagFactory::createUInt32(TAG_LAT, 0x223B6A3C));
    m->addTag(KTagFactory::createUInt32(TAG_LON, 0x083B5E4F));
    return m;
}

const Record& record() {
    // Built once, so every benchmark works on identical bytes. When BM_GetMsg runs alone, this
    // first happens inside report, after the differences were taken.
    static const Record r = [] {
        Record out;
        KMsg* m = buildRecord();
        out.length = m->getMsg(out.bytes, sizeof out.bytes);
        delete m;
        // An empty record would make every figure meaningless, so the run stops.
        if (out.length == 0) std::abort();
        return out;
    }();
    return r;
}

// For example, 3000 allocations over 1000 iterations give 3 allocs/msg. Call it after the loop,
// when the iteration count is final.
void report(benchmark::State& state, size_t allocs, size_t bytes) {
    const double n = static_cast<double>(state.iterations());
    state.counters["allocs/msg"] = static_cast<double>(allocs) / n;
    state.counters["alloc_bytes/msg"] = static_cast<double>(bytes) / n;
    state.counters["msg_bytes"] = record().length;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * record().length);
}

void BM_Memcpy(benchmark::State& state) {
    const Record& r = record();
    unsigned char out[MSG_BUFFER_SIZE];
    const size_t a = gAllocs, b = gAllocBytes;
    for (auto _ : state) {
        // These calls make the compiler treat the bytes as used; otherwise it could drop a copy
        // nobody reads.
        benchmark::DoNotOptimize(r.bytes);
        std::memcpy(out, r.bytes, r.length);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    report(state, gAllocs - a, gAllocBytes - b);
}

void BM_GetMsg(benchmark::State& state) {
    // One message is serialised again and again, so building it stays outside the count.
    KMsg* m = buildRecord();
    unsigned char out[MSG_BUFFER_SIZE];
    const size_t a = gAllocs, b = gAllocBytes;
    for (auto _ : state) {
        unsigned short n = m->getMsg(out, sizeof out);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    report(state, gAllocs - a, gAllocBytes - b);
    delete m;
}

void BM_ParseMsg(benchmark::State& state) {
    const Record& r = record();
    const size_t a = gAllocs, b = gAllocBytes;
    for (auto _ : state) {
        KMsg* m = KMsg::parseMsg(r.bytes, r.length);
        benchmark::DoNotOptimize(m);
        // Deleting inside the loop puts the release in the measured time and keeps memory from
        // growing.
        delete m;
    }
    report(state, gAllocs - a, gAllocBytes - b);
}

// Parse, then read every tag as the listing does: numbers, the lock tag's 5
// bytes, the texts into 128-byte buffers.
void BM_ParseWalk(benchmark::State& state) {
    const Record& r = record();
    const size_t a = gAllocs, b = gAllocBytes;
    for (auto _ : state) {
        KMsg* m = KMsg::parseMsg(r.bytes, r.length);
        uint32_t sum = 0;
        unsigned char lock[5];
        char desc[128], ref[128];
        m->gotoFirst();
        while (KTag* t = m->getTag()) {
            // The casts are unchecked, so each kind must be paired with its own tag class.
            switch (t->kind) {
            case KIND_UINT32: sum += static_cast<KTagUInt32*>(t)->getValue(); break;
            case KIND_UINT16: sum += static_cast<KTagUInt16*>(t)->getValue(); break;
            case KIND_UINT8: sum += static_cast<KTagUInt8*>(t)->getValue(); break;
            // Any text tag other than TAG_DESC goes to ref; this record has just one other.
            case KIND_TEXT: static_cast<KTagString*>(t)->getValue(t->id == TAG_DESC ? desc : ref, 128); break;
            case KIND_BYTES: static_cast<KTagBytes*>(t)->getValue(lock, 5); break;
            default: break;
            }
        }
        // Marks the values read as used, so that the walk is not optimised away.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(lock);
        benchmark::DoNotOptimize(desc);
        benchmark::DoNotOptimize(ref);
        delete m;
    }
    report(state, gAllocs - a, gAllocBytes - b);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_GetMsg);
BENCHMARK(BM_ParseMsg);
BENCHMARK(BM_ParseWalk);
BENCHMARK_MAIN();
