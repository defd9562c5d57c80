// commit_intent.cpp -- writing and reading the intent file of a commit.
//
//   intent  = header count entry* trailer
//   header  = "keycmd commit intent 1\n"
//   count   = "records " decimal "\n"
//   entry   = size " " crc " " length " " stem "\n"
//   trailer = "end " crc "\n"
//
// size and length are decimal, crc 8 upper-case hexadecimal digits; length
// is the byte count of stem, which may hold any byte but '/' and NUL (a
// name planted in the data directory may hold a line feed). The trailer's
// crc covers every byte before "end", so a torn or damaged file fails it.
#include "transaction/commit_intent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "config/data_dir.h"
#include "transaction/file_ops.h"

namespace {

constexpr char kHeader[] = "keycmd commit intent 1\n";
// Every version's header: this text, the version in decimal, a line feed.
constexpr char kHeaderStart[] = "keycmd commit intent ";

// A cursor over the bytes that only moves forward.
struct Reader {
    const std::string& bytes;
    size_t pos = 0;

    bool literal(const char* text) {
        const size_t n = strlen(text);
        if (bytes.compare(pos, n, text) != 0) return false;
        pos += n;
        return true;
    }
    // A decimal of at most 9 digits (no sign, no leading space).
    bool decimal(unsigned& value) {
        value = 0;
        size_t digits = 0;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && digits < 9) {
            value = value * 10 + static_cast<unsigned>(bytes[pos++] - '0');
            ++digits;
        }
        return digits > 0;
    }
    bool hex8(uint32_t& value) {
        if (bytes.size() - pos < 8) return false;
        value = 0;
        for (int i = 0; i < 8; ++i) {
            const char c = bytes[pos++];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        return true;
    }
};

// Decimal and hexadecimal digits written by hand into a line's buffer: a
// commit formats three numbers per record, and snprintf would cost more
// than the rest of it. Each returns the end of what it wrote.
char* putDecimal(char* out, size_t value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* putHex8(char* out, uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[value >> shift & 0xF];
    return out;
}

void appendEntry(std::string& out, const IntentEntry& e) {
    char head[64];  // 10 + 1 + 8 + 1 + 20 + 1 at most
    char* end = putDecimal(head, e.size);
    *end++ = ' ';
    end = putHex8(end, e.crc);
    *end++ = ' ';
    end = putDecimal(end, e.stem.size());
    *end++ = ' ';
    out.append(head, static_cast<size_t>(end - head));
    out += e.stem;
    out += '\n';
}

bool readEntry(Reader& in, IntentEntry& e) {
    unsigned length = 0;
    if (!in.decimal(e.size) || !in.literal(" ") || !in.hex8(e.crc) || !in.literal(" ") || !in.decimal(length) ||
        !in.literal(" ") || in.bytes.size() - in.pos <= length) {
        return false;
    }
    e.stem = in.bytes.substr(in.pos, length);
    in.pos += length;
    return intentCanHold(e.stem) && in.literal("\n");
}

}  // namespace

bool intentCanHold(const std::string& stem) {
    return !stem.empty() && stem.find('/') == std::string::npos && stem.find('\0') == std::string::npos;
}

namespace {

// The reflected polynomial of CRC-32 (zlib's, Ethernet's).
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

// Eight tables of 256 entries, made at the first CRC a process computes (a
// run of keycmd that finds no intent computes none): the file carries
// their code, not their 8 KiB. table[k][b] is the CRC of the byte b
// followed by k zero bytes, so eight bytes are folded in at a time.
struct CrcTables {
    uint32_t table[8][256];
    CrcTables() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t crc = b;
            for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (kCrcPolynomial & (0u - (crc & 1u)));
            table[0][b] = crc;
        }
        for (int k = 1; k < 8; ++k) {
            for (uint32_t b = 0; b < 256; ++b) {
                table[k][b] = table[k - 1][b] >> 8 ^ table[0][table[k - 1][b] & 0xFF];
            }
        }
    }
};

// Four bytes as the little-endian number they spell, whatever the
// machine's order and the bytes' alignment.
uint32_t littleEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Slicing by eight: the same result as a bit at a time, about as fast as
// zlib's, without zlib (one shared library fewer to load at each start).
uint32_t crc32(const unsigned char* data, size_t length) {
    static const CrcTables tables;
    const auto& t = tables.table;
    uint32_t crc = 0xFFFFFFFFu;
    for (; length >= 8; data += 8, length -= 8) {
        const uint32_t low = littleEndian32(data) ^ crc;
        const uint32_t high = littleEndian32(data + 4);
        crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^
              t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^ t[0][high >> 24];
    }
    for (; length > 0; ++data, --length) crc = crc >> 8 ^ t[0][(crc ^ *data) & 0xFF];
    return ~crc;
}

// Built once, in place: one allocation for the whole text.
std::string encodeIntent(const std::vector<IntentEntry>& set) {
    size_t size = sizeof kHeader + 32 + 14;
    for (const IntentEntry& e : set) size += 44 + e.stem.size();
    std::string out;
    out.reserve(size);
    out += kHeader;
    char line[32];
    char* end = putDecimal(line, set.size());
    *end++ = '\n';
    out += "records ";
    out.append(line, static_cast<size_t>(end - line));
    for (const IntentEntry& e : set) appendEntry(out, e);
    const uint32_t crc = crc32(reinterpret_cast<const unsigned char*>(out.data()), out.size());
    end = putHex8(line, crc);
    *end++ = '\n';
    out += "end ";
    out.append(line, static_cast<size_t>(end - line));
    return out;
}

// Cold: only beside a commit, or after one cut short, is there an intent
// to decode; compiled for size.
__attribute__((cold)) bool decodeIntent(const std::string& bytes, std::vector<IntentEntry>& set) {
    set.clear();
    Reader in{bytes};
    unsigned count = 0;
    if (!in.literal(kHeader) || !in.literal("records ") || !in.decimal(count) || !in.literal("\n")) return false;
    // Each entry takes at least 14 bytes: a count beyond the file is damage.
    if (count > bytes.size() / 14) return false;
    for (unsigned i = 0; i < count; ++i) {
        IntentEntry e;
        if (!readEntry(in, e)) return false;
        set.push_back(e);
    }
    const size_t covered = in.pos;
    uint32_t crc = 0;
    if (!in.literal("end ") || !in.hex8(crc) || !in.literal("\n") || in.pos != bytes.size()) return false;
    if (crc != crc32(reinterpret_cast<const unsigned char*>(bytes.data()), covered)) return false;
    // A commit writes its set sorted, but the finish looks names up in it
    // and must not depend on the writer's order: it sorts again. A name
    // twice is no set that a directory can hold.
    sortByStem(set);
    for (size_t i = 1; i < set.size(); ++i) {
        if (set[i].stem == set[i - 1].stem) return false;
    }
    return true;
}

// Sorting the entries themselves would move their names at each step, and
// compare them whole: the order is found on the first 16 bytes of each
// name as two numbers (a lock tag's name is 10; the whole name only where
// those are equal; a name holds no NUL, so the zeros that pad a short one
// sort first, as its end does), and each entry moved once. The keys are
// sorted in runs of 8 by insertion, then merged bottom up, runs of 8, 16,
// 32 ... from one buffer into the other: about as fast on a commit's set
// as std::sort, in half its code.
void sortByStem(std::vector<IntentEntry>& set) {
    struct Key {
        uint64_t high, low;
        uint32_t index;
    };
    const size_t n = set.size();
    std::vector<Key> keys(n), merged(n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t part[2] = {0, 0};
        const std::string& stem = set[i].stem;
        for (size_t b = 0; b < 16; ++b) {
            part[b / 8] = part[b / 8] << 8 | (b < stem.size() ? static_cast<unsigned char>(stem[b]) : 0u);
        }
        keys[i] = {part[0], part[1], static_cast<uint32_t>(i)};
    }
    const auto before = [&](const Key& a, const Key& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return set[a.index].stem < set[b.index].stem;
    };
    // Runs of kRun sorted in place by insertion first: fewer passes.
    constexpr size_t kRun = 8;
    for (size_t low = 0; low < n; low += kRun) {
        const size_t high = std::min(low + kRun, n);
        for (size_t i = low + 1; i < high; ++i) {
            const Key k = keys[i];
            size_t j = i;
            for (; j > low && before(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
    }
    Key* from = keys.data();
    Key* to = merged.data();
    for (size_t width = kRun; width < n; width *= 2) {
        for (size_t low = 0; low < n; low += 2 * width) {
            const size_t middle = std::min(low + width, n);
            const size_t high = std::min(middle + width, n);
            size_t a = low, b = middle, out = low;
            while (a < middle && b < high) to[out++] = before(from[b], from[a]) ? from[b++] : from[a++];
            while (a < middle) to[out++] = from[a++];
            while (b < high) to[out++] = from[b++];
        }
        std::swap(from, to);
    }
    std::vector<IntentEntry> sorted;
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) sorted.push_back(std::move(set[from[i].index]));
    set.swap(sorted);
}

std::string intentPath() { return std::string(dataDir()) + INTENT_NAME; }

namespace {

// Why the intent file's open failed. A path through a file (the data
// directory is none) holds no intent either.
IntentState openFailure(const std::string& path) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return IntentState::NONE;
    if (err == ELOOP) return IntentState::NOT_A_FILE;
    struct stat st;
    if (fileOps().lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return IntentState::NOT_A_FILE;
    errno = err;
    return IntentState::UNREADABLE;
}

// The bytes of the open intent file, up to one byte beyond the limit.
IntentState readAll(int fd, std::string& bytes) {
    FileOps& ops = fileOps();
    struct stat st;
    if (ops.fstat(fd, &st) != 0) return IntentState::UNREADABLE;
    if (!S_ISREG(st.st_mode)) return IntentState::NOT_A_FILE;
    char buffer[4096];
    while (bytes.size() <= INTENT_MAX_SIZE) {
        const ssize_t n = ops.read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return IntentState::UNREADABLE;
        if (n == 0) return IntentState::VALID;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return IntentState::DAMAGED;
}

// The version of a file headed as an intent of another version than
// this code writes, or "" for any other bytes (damaged ones among them).
// The rest of such a file is the newer format's: its damage cannot be told
// from its content, so the whole header is all that is checked.
std::string otherVersion(const std::string& bytes) {
    const size_t start = sizeof kHeaderStart - 1;
    if (bytes.compare(0, start, kHeaderStart) != 0) return "";
    size_t end = start;
    while (end < bytes.size() && end - start < 9 && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end == start || end >= bytes.size() || bytes[end] != '\n') return "";
    const std::string version = bytes.substr(start, end - start);
    return version == "1" ? "" : version;
}

}  // namespace

IntentState loadIntent(std::vector<IntentEntry>& set, std::string* version) {
    set.clear();
    FileOps& ops = fileOps();
    const std::string path = intentPath();
    int fd;
    do {
        fd = ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return openFailure(path);
    std::string bytes;
    IntentState state = readAll(fd, bytes);
    const int err = errno;
    ops.close(fd);  // opened for reading: its close loses nothing
    errno = err;
    if (state == IntentState::VALID && !decodeIntent(bytes, set)) {
        const std::string other = otherVersion(bytes);
        state = other.empty() ? IntentState::DAMAGED : IntentState::UNKNOWN_VERSION;
        if (version) *version = other;
    }
    return state;
}
