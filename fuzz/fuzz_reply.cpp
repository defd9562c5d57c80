// fuzz_reply.cpp -- cKeyClient against a daemon that answers arbitrary bytes.
//
// Input layout: byte 0 picks the request (low two bits: requestInfo,
// openLock, closeLock, transferEvents); the rest is a sequence of datagrams,
// each a two-byte big-endian length and that many bytes (the last one is cut
// at the end of the input; a single byte left over is ignored), played by the
// unit tests' fake channel. Length 0 is an empty datagram, which the client
// counts as a failed receive. After the datagrams every receive fails.
//
// Properties: the request goes out exactly once and parses as a request; the
// exchange ends, with 0 exactly when four receives have failed, and never
// after more than four.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "keyclient/key_client.h"
#include "platform/kmsg/kmsg.h"
#include "tests/fake_channel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FakeChannel channel;
    for (size_t at = 1; size - at >= 2;) {
        size_t n = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (n > size - at) n = size - at;
        channel.datagram(std::string(reinterpret_cast<const char*>(data + at), n));
        at += n;
    }

    cKeyClient client(&channel);
    cKeyClient::resetProgress();
    const LockTag lock = {{0x10, 0x2D, 0xF2, 0x2A, 0x22}};
    int result = 0;
    switch (data[0] & 3) {
    case 0: result = client.requestInfo(); break;
    case 1: result = client.openLock(lock); break;
    case 2: result = client.closeLock(lock); break;
    default: result = client.transferEvents(); break;
    }

    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(channel.failures <= 4 && (result == 0) == (channel.failures == 4));
    FUZZ_CHECK(channel.sent.size() == 1);
    const std::string& req = channel.sent[0];
    std::unique_ptr<KMsg> parsed(KMsg::parseMsg(req.data(), static_cast<unsigned short>(req.size())));
    FUZZ_CHECK(parsed && parsed->type == MSG_REQUEST);
    return 0;
}
