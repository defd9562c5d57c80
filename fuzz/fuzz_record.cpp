// fuzz_record.cpp -- transaction records from arbitrary bytes: parsed and
// printed directly, and stored as the only committed record file of a
// private data directory, then listed and counted.
//
// Properties: the texts stay terminated inside their fields; checkTime and
// checkPosition give only their documented codes; a key standing on the
// fence centre is inside it (or has no position when it reports -1); a
// window is expired after its end; the one record file is counted once.
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/kmsg/kmsg.h"
#include "tests/test_support.h"
#include "transaction/clock.h"
#include "transaction/store.h"
#include "transaction/transaction.h"

namespace {

int32_t now = 0;
int32_t fixedNow() { return now; }

bool knownCode(int code) {
    return code == CHECK_OK || code == CHECK_EXPIRED || code == CHECK_NO_POSITION || code == CHECK_OUTSIDE_AREA ||
           code == CHECK_OUTSIDE_WINDOW;
}

std::string recordPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    recordPath = testDataDir() + "0000000001.s";
    fuzz::silenceStdout();
    setTimeSource(fixedNow);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned short len = size > 0xFFFF ? 0xFFFF : static_cast<unsigned short>(size);
    std::unique_ptr<KMsg> msg(KMsg::parseMsg(data, len));
    cTransaction t(msg.get());
    FUZZ_CHECK(memchr(t.desc, '\0', sizeof t.desc) && memchr(t.ref, '\0', sizeof t.ref));
    t.print();

    const Angle positions[][2] = {
        {-1, -1}, {0, 0}, {t.lat, t.lon}, {t.lockLat, t.lockLon}, {INT32_MIN, INT32_MAX},
    };
    const int32_t times[] = {0, INT32_MIN, INT32_MAX, t.start, t.end, t.start / 2 + t.end / 2};
    for (const auto& p : positions) {
        const int code = t.checkPosition(p[0], p[1]);
        FUZZ_CHECK(knownCode(code));
        for (int32_t tm : times) {
            now = tm;
            FUZZ_CHECK(knownCode(t.checkTime(p[0], p[1])));
        }
    }
    const bool keyUnknown = t.lat == -1 || t.lon == -1;
    const bool noFence = t.lat == 0 || t.lon == 0;
    FUZZ_CHECK(t.checkPosition(t.lat, t.lon) == (noFence || !keyUnknown ? CHECK_OK : CHECK_NO_POSITION));
    if (!noFence) FUZZ_CHECK(t.checkPosition(-1, 0) == CHECK_NO_POSITION);
    if (t.start != 0 && t.end != 0 && t.end < INT32_MAX) {
        now = t.end + 1;
        FUZZ_CHECK(t.checkTime(0, 0) == CHECK_EXPIRED);
    }

    writeFile(recordPath, std::string(reinterpret_cast<const char*>(data), size));
    listTransactions();
    FUZZ_CHECK(countTransactions() == 1);
    return 0;
}
