// kmsgtool.cpp -- builds a serialised message from the command line, or prints
// one in readable form.
//
//   kmsgtool encode TYPE [ID:KIND=VALUE ...]   message to standard output
//   kmsgtool [-N] decode [FILE]                FILE or standard input (-) to text
//
// ID is a number or a tag's name, and text values are escaped on the lines,
// as text.h says; decode writes numbers, and names with -N. Bytes that are
// not a message are reported with the first fault and its offset.
//
// Exit status: 0 done (also after --help and --version), 1 input that is not
// a message or cannot be read or written, 2 bad command line.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kmsg/kmsg.h"
#include "platform/kmsg/wire_rules.h"
#include "tools/common/tool_cli.h"
#include "tools/kmsgtool/text.h"
#include "tools/kmsgtool/walk.h"
#include "vocabulary/vocabulary.h"

namespace {

constexpr int kExitInput = 1;
constexpr size_t kMaxInput = 0xFFFF;

using wire::kindFromName;
using wire::kindName;

constexpr const char* kName = "kmsgtool";

// The usage text; the tag names, from the tag table, go between its parts.
const char kUsage[] =
    "usage: kmsgtool encode TYPE [ID:KIND=VALUE ...]\n"
    "       kmsgtool [-N] decode [FILE]\n"
    "decode reads standard input when FILE is - or not given; encode writes\n"
    "to standard output. -- ends the options.\n"
    "ID is 0 to 255, or the name of one of these tags:\n";
const char kUsageAfterNames[] =
    "KIND is u8, u16, u32, text or bytes; numbers are decimal or 0x-hex;\n"
    "bytes are hex digit pairs; a text is the rest of the argument, with the\n"
    "escapes \\\\, \\n, \\t and \\xHH. decode prints one ID:KIND=VALUE line per tag,\n"
    "escaping backslashes and control characters the same way; its IDs are\n"
    "numbers, or with -N the names of the tags that have one.\n"
    "\n"
    "  -N, --names    decode: write tags by name where they have one\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 input that is not a message or cannot be read or\n"
    "written, 2 bad command line.\n";

// decode writes tags by name (-N).
bool writeNames = false;

// A bad command line: the cause, then where to look.
int usage(const char* why, const char* arg) { return ::usageError(kName, why, arg); }

bool parseHexBytes(const char* text, std::vector<unsigned char>& out) {
    size_t len = std::strlen(text);
    if (len % 2 != 0) return false;
    out.clear();
    out.reserve(len / 2);
    for (size_t i = 0; i < len; i += 2) {
        int hi = hexDigit(text[i]);
        int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// One ID:KIND=VALUE argument as a tag, or null after a message on stderr.
KTag* parseTag(const char* arg) {
    const char* colon = std::strchr(arg, ':');
    const char* equals = colon ? std::strchr(colon, '=') : nullptr;
    if (!equals) {
        std::fprintf(stderr, "kmsgtool: tag argument is not ID:KIND=VALUE: %s\n", arg);
        return nullptr;
    }
    unsigned char id = 0;
    if (!parseTagId({arg, static_cast<size_t>(colon - arg)}, id)) {
        std::fprintf(stderr, "kmsgtool: bad tag identifier (0 to 255 or a tag's name): %s\n", arg);
        return nullptr;
    }
    const TagKind kind = kindFromName(colon + 1, static_cast<size_t>(equals - colon - 1));
    if (kind == KIND_NONE) {
        std::fprintf(stderr, "kmsgtool: unknown kind (u8, u16, u32, text, bytes): %s\n", arg);
        return nullptr;
    }
    const TagKind expected = dictionaryKind(id);
    if (expected != KIND_NONE && expected != kind) {
        std::fprintf(stderr, "kmsgtool: tag %u is %s, not %s: %s\n", static_cast<unsigned>(id), kindName(expected),
                     kindName(kind), arg);
        return nullptr;
    }

    const char* value = equals + 1;
    if (kind == KIND_TEXT) {
        std::string text;
        std::string why;
        if (!unescape(value, text, why)) {
            std::fprintf(stderr, "kmsgtool: bad text: %s: %s\n", why.c_str(), arg);
            return nullptr;
        }
        if (text.size() > 0xFFFF) {
            std::fprintf(stderr, "kmsgtool: text too long for a tag (tag %u)\n", static_cast<unsigned>(id));
            return nullptr;
        }
        return KTagFactory::createString(id, text.c_str());
    }
    if (kind == KIND_BYTES) {
        std::vector<unsigned char> bytes;
        if (!parseHexBytes(value, bytes)) {
            std::fprintf(stderr, "kmsgtool: bytes must be pairs of hex digits: %s\n", arg);
            return nullptr;
        }
        if (bytes.size() > 0xFFFF) {
            std::fprintf(stderr, "kmsgtool: bytes too long for a tag (tag %u)\n", static_cast<unsigned>(id));
            return nullptr;
        }
        return KTagFactory::createKTag(id, bytes.data(), static_cast<unsigned short>(bytes.size()));
    }

    const uint32_t max = kind == KIND_UINT8 ? 0xFFu : kind == KIND_UINT16 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t number = 0;
    if (!parseNumber(value, max, Radix::DECIMAL_OR_HEX, number)) {
        std::fprintf(stderr, "kmsgtool: bad %s value (0 to %lu): %s\n", kindName(kind), static_cast<unsigned long>(max),
                     arg);
        return nullptr;
    }
    // The dictionary check above makes the one-byte factory form a KTagUInt8.
    switch (kind) {
    case KIND_UINT8: return KTagFactory::createKTag(id, static_cast<unsigned char>(number));
    case KIND_UINT16: return KTagFactory::createUInt16(id, static_cast<uint16_t>(number));
    default: return KTagFactory::createUInt32(id, number);
    }
}

int encode(int argc, char** argv) {
    uint32_t type = 0;
    if (!parseNumber(argv[0], 0xFF, Radix::DECIMAL_OR_HEX, type)) {
        return usage("bad message type (0 to 255)", argv[0]);
    }
    KMsg msg(static_cast<unsigned char>(type));
    for (int i = 1; i < argc; ++i) {
        KTag* tag = parseTag(argv[i]);
        if (!tag) return usage(nullptr, nullptr);  // parseTag has said why
        msg.addTag(tag);
    }
    unsigned char buffer[MSG_BUFFER_SIZE];
    const unsigned short n = msg.getMsg(buffer, sizeof buffer);
    if (n == 0) {
        std::fprintf(stderr, "kmsgtool: message does not fit %u bytes\n", static_cast<unsigned>(sizeof buffer));
        return usage(nullptr, nullptr);
    }
    if (std::fwrite(buffer, 1, n, stdout) != n || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kmsgtool: cannot write the message: %s\n", std::strerror(errno));
        return kExitInput;
    }
    return 0;
}

void printTag(const KTag* tag) {
    std::printf("%s:%s=", tagIdText(tag->id, writeNames).c_str(), kindName(tag->kind));
    switch (tag->kind) {
    case KIND_UINT8: std::printf("%u", static_cast<unsigned>(static_cast<const KTagUInt8*>(tag)->getValue())); break;
    case KIND_UINT16: std::printf("%u", static_cast<unsigned>(static_cast<const KTagUInt16*>(tag)->getValue())); break;
    case KIND_UINT32:
        std::printf("%lu", static_cast<unsigned long>(static_cast<const KTagUInt32*>(tag)->getValue()));
        break;
    case KIND_TEXT: {
        // A tag fits a message of at most 65535 bytes, so its text and NUL fit too.
        static char text[0xFFFF];
        static_cast<const KTagString*>(tag)->getValue(text, sizeof text);
        writeEscaped(stdout, text, std::strlen(text));
        break;
    }
    default: {
        const KTagBytes* b = static_cast<const KTagBytes*>(tag);
        for (unsigned i = 0; i < b->length(); ++i) std::printf("%02X", b->bytes()[i]);
        break;
    }
    }
    std::putchar('\n');
}

int notAMessage(const unsigned char* data, size_t length) {
    WireFault fault;
    if (findWireFault(data, length, fault)) {
        std::fprintf(stderr, "kmsgtool: not a message: at offset %lu: %s\n", static_cast<unsigned long>(fault.offset),
                     fault.why.c_str());
    } else {
        std::fputs("kmsgtool: not a message: the message library rejects it\n", stderr);
    }
    return kExitInput;
}

int decode(const char* path) {
    FILE* in = stdin;
    if (path) {
        in = std::fopen(path, "rb");
        if (!in) {
            std::fprintf(stderr, "kmsgtool: cannot open %s: %s\n", path, std::strerror(errno));
            return kExitInput;
        }
    }
    // One byte more than a message may have, to tell an over-long input.
    std::vector<unsigned char> data(kMaxInput + 1);
    const size_t n = std::fread(data.data(), 1, data.size(), in);
    const bool failed = std::ferror(in) != 0;
    const int err = errno;
    if (path) std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "kmsgtool: cannot read %s: %s\n", path ? path : "standard input", std::strerror(err));
        return kExitInput;
    }
    std::unique_ptr<KMsg> msg;
    if (n <= kMaxInput) msg.reset(KMsg::parseMsg(data.data(), static_cast<unsigned short>(n)));
    if (!msg) return notAMessage(data.data(), n);
    std::printf("type %u\n", static_cast<unsigned>(msg->type));
    msg->gotoFirst();
    while (const KTag* tag = msg->getTag()) printTag(tag);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kmsgtool: cannot write: %s\n", std::strerror(errno));
        return kExitInput;
    }
    return 0;
}

// -1 when the options were read; otherwise the exit status.
int parseOptions(int argc, char** argv) {
    static const option kLongOptions[] = {
        {"names", no_argument, nullptr, 'N'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // "+": options end at the command word, so that "encode -1" is a type.
    int c;
    while ((c = getopt_long(argc, argv, "+NhV", kLongOptions, nullptr)) != -1) {
        if (c == 'N') {
            writeNames = true;
            continue;
        }
        if (c == 'h') {
            std::fputs(kUsage, stdout);
            std::fputs(tagNameLines("  ", 72).c_str(), stdout);
            std::fputs(kUsageAfterNames, stdout);
            return flushedOutput(kName);
        }
        if (c == 'V') {
            std::printf("kmsgtool %s\n", PROJECT_VERSION);
            return flushedOutput(kName);
        }
        return usageError(kName, nullptr, nullptr);  // getopt has said why
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    useToolName(argv, kName);
    const int status = parseOptions(argc, argv);
    if (status >= 0) return status;
    argc -= optind;
    argv += optind;
    if (argc < 1) return usage("no command given", nullptr);
    // The command takes no options: a "--" after it only ends them.
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) {
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    const char* verb = argv[0];
    if (std::strcmp(verb, "encode") == 0) {
        if (argc < 2) return usage("encode needs a message type", nullptr);
        return encode(argc - 1, argv + 1);
    }
    if (std::strcmp(verb, "decode") == 0) {
        if (argc > 2) return usage("decode takes at most one file", nullptr);
        const bool file = argc == 2 && std::strcmp(argv[1], "-") != 0;
        return decode(file ? argv[1] : nullptr);
    }
    return usage("unknown command", verb);
}
