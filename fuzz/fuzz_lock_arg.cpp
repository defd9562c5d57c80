// fuzz_lock_arg.cpp -- lockTagFromArg on arbitrary text (the input up to its
// first NUL byte).
//
// Property: the tag is the low 40 bits of strtoll(text, nullptr, 16), most
// significant byte first.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/lock_arg.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // adds the NUL
    const LockTag tag = lockTagFromArg(text.c_str());
    const uint64_t want = static_cast<uint64_t>(strtoll(text.c_str(), nullptr, 16));
    for (int i = 0; i < 5; ++i) {
        FUZZ_CHECK(tag.bytes[i] == static_cast<unsigned char>(want >> (32 - 8 * i)));
    }
    return 0;
}
