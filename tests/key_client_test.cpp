// key_client_test.cpp -- requests, the retry rule and the rendering of replies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/colours.h"
#include "keyclient/key_client.h"
#include "platform/kmsg/kmsg.h"
#include "tests/fake_channel.h"
#include "tests/test_support.h"

namespace {

// A reply datagram.
struct Reply : TestMessage {
    // Other types build well-formed messages that the client must not take for a reply.
    explicit Reply(unsigned char type = MSG_REPLY) : TestMessage(type) {}
};

// Two signs stand for each ten per cent, so these twenty are the bar at 100%.
const std::string kBar10 = "====================";
const std::string kTimeout = "\033[31mUDP timed out...\n \033[0m";

class KeyClientTest : public ::testing::Test {
protected:
    // The progress state is static, shared by all clients. A bar left unfinished by an earlier
    // test would put a cursor-up sequence before the first bar of the next one.
    void SetUp() override { cKeyClient::resetProgress(); }
    // Runs a request and returns what it printed.
    std::string run(int (*request)(cKeyClient&)) {
        // Each call makes a new client on the fixture's channel, so datagrams a test queued and
        // did not use up stay for its next run. The request's return value is kept in result.
        cKeyClient client(&channel);
        return captureStdout([&] { result = request(client); });
    }
    static int open(cKeyClient& c) { return c.openLock(LockTag{{0x10, 0x2D, 0xF2, 0x2A, 0x22}}); }
    static int info(cKeyClient& c) { return c.requestInfo(); }

    FakeChannel channel;
    // The requests here return 0 or 1, so -9 shows that none has run.
    int result = -9;
};

// Each request must send one message: its marker first, with the value 0, then the lock tag for
// opening and closing, and nothing after that. The marker's kind differs too: 32 bits for info and
// events, 8 bits for the lock commands.
TEST_F(KeyClientTest, RequestsCarryTheirMarkersInOrder) {
    const struct {
        int (*request)(cKeyClient&);
        unsigned char marker;
        TagKind markerKind;
        bool hasLock;
    } cases[] = {
        {[](cKeyClient& c) { return c.requestInfo(); }, TAG_SERIAL, KIND_UINT32, false},
        {[](cKeyClient& c) {
             return c.openLock(LockTag{{0, 0, 0, 0, 0x22}});
         },
         TAG_OPEN, KIND_UINT8, true},
        {[](cKeyClient& c) {
             return c.closeLock(LockTag{{0, 0, 0, 0, 0x22}});
         },
         TAG_CLOSE, KIND_UINT8, true},
        {[](cKeyClient& c) { return c.transferEvents(); }, TAG_START, KIND_UINT32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.marker));
        FakeChannel ch;
        // The reply is queued before the request runs, because the request itself waits for it;
        // without one it would time out and return 0.
        ch.datagram(Reply().result("ok", "green").bytes());
        cKeyClient client(&ch);
        captureStdout([&] { EXPECT_EQ(c.request(client), 1); });
        ASSERT_EQ(ch.sent.size(), 1u);
        std::unique_ptr<KMsg> req(KMsg::parseMsg(ch.sent[0].data(), static_cast<unsigned short>(ch.sent[0].size())));
        ASSERT_TRUE(req);
        EXPECT_EQ(req->type, MSG_REQUEST);
        req->gotoFirst();
        KTag* marker = req->getTag();
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->id, c.marker);
        EXPECT_EQ(marker->kind, c.markerKind);
        // getTag hands out the base type, so the row's kind picks the class through which the
        // value is read.
        uint32_t value = c.markerKind == KIND_UINT32 ? static_cast<KTagUInt32*>(marker)->getValue()
                                                     : static_cast<KTagUInt8*>(marker)->getValue();
        EXPECT_EQ(value, 0u);
        KTag* lock = req->getTag();
        if (c.hasLock) {
            ASSERT_TRUE(lock);
            ASSERT_EQ(lock->id, TAG_LOCKTAG);
            // The nines make sure that the four leading zeros expected below are copied from the
            // tag and were not in the buffer before.
            unsigned char b[5] = {9, 9, 9, 9, 9};
            static_cast<KTagBytes*>(lock)->getValue(b, 5);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 5), std::string("\0\0\0\0\x22", 5));
            // Steps past the lock tag, so that the check below means "no further tag" in both
            // kinds of row.
            lock = req->getTag();
        }
        EXPECT_EQ(lock, nullptr);
        EXPECT_EQ(ch.lastTimeout, 5000);
    }
}

// 40% is four tens, so eight signs. The result's reply carries no progress, yet the client
// completes the bar itself, first moving the cursor up one line to overwrite the old one. Once at
// 100% the bar no longer counts as shown.
TEST_F(KeyClientTest, ProgressThenGreenResult) {
    channel.datagram(Reply().progress(40).bytes());
    channel.datagram(Reply().result("Lock opened", "green").bytes());
    EXPECT_EQ(run(open), "======== 40%\n\033[1F" + kBar10 + " 100%\n\033[32mLock opened\n \033[0m");
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(cKeyClient::progressShown());
}

// Colour names are compared exactly: "Green", an empty name and a missing one all print plain. A
// plain line also lacks the space that a coloured one has after its line feed, before the reset
// sequence.
TEST_F(KeyClientTest, ResultColours) {
    const struct {
        const char* colour;
        std::string line;
    } cases[] = {
        {"green", "\033[32mdone\n \033[0m"},
        {"red", "\033[31mdone\n \033[0m"},
        {"Green", "done\n"},
        {"", "done\n"},
        {nullptr, "done\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour ? c.colour : "(none)");
        FakeChannel ch;
        ch.datagram(Reply().result("done", c.colour).bytes());
        cKeyClient client(&ch);
        EXPECT_EQ(captureStdout([&] { client.openLock(LockTag{}); }), kBar10 + " 100%\n" + c.line);
    }
}

// A client that looked for the colour only after the text would print "no" without red here.
TEST_F(KeyClientTest, ColourBeforeResultRendersTheSame) {
    Reply r;
    r.text(TAG_DESC, "red").text(TAG_RESULT, "no");
    channel.datagram(r.bytes());
    EXPECT_EQ(run(open), kBar10 + " 100%\n\033[31mno\n \033[0m");
}

// The progress value draws a full bar, which ends it, and the result then draws its own. No
// cursor-up sequence stands between them, since a finished bar is not overwritten, unlike the one
// at 40% above.
TEST_F(KeyClientTest, FinalReplyWithProgress100DrawsTheBarTwice) {
    channel.datagram(Reply().progress(100).result("x", nullptr).bytes());
    EXPECT_EQ(run(open), kBar10 + " 100%\n" + kBar10 + " 100%\nx\n");
}

// A started ten counts as a whole one: 10 gives one pair, 11 gives two, 45 gives five. Nothing is
// capped at 100, so 255 gives 26 pairs. Called directly, 0 still prints its " 0%" line.
TEST_F(KeyClientTest, BarLengthIsStartedTens) {
    const struct {
        int percent;
        int pairs;
    } cases[] = {{1, 1}, {10, 1}, {11, 2}, {45, 5}, {91, 10}, {100, 10}, {255, 26}, {0, 0}};
    for (const auto& c : cases) {
        // Without this, a row that follows an unfinished bar would begin with the cursor-up
        // sequence.
        cKeyClient::resetProgress();
        std::string bar;
        for (int i = 0; i < c.pairs; ++i) bar += "==";
        EXPECT_EQ(captureStdout([&] { cKeyClient::showProgress(c.percent); }),
                  bar + " " + std::to_string(c.percent) + "%\n");
    }
}

// Neither a reply without tags, nor progress 0, nor an empty server name prints anything. The
// first two do not end the exchange either, so the result is found by the third receive.
TEST_F(KeyClientTest, EmptyRepliesPrintNothingAndKeepWaiting) {
    channel.datagram(Reply().bytes());
    channel.datagram(Reply().progress(0).bytes());
    channel.datagram(Reply().text(TAG_SERVER, "").result("r", nullptr).bytes());
    EXPECT_EQ(run(open), kBar10 + " 100%\nr\n");
    EXPECT_EQ(channel.receives, 3);
}

// The count of failures runs over the whole exchange, and good replies do not reset it: fail, 20%,
// fail, empty, 30%, fail makes four failures in six receives. The bar stopped at 30%, so it still
// counts as shown afterwards.
TEST_F(KeyClientTest, FourthFailedReceiveTimesOutWhateverCameBetween) {
    channel.fail();
    channel.datagram(Reply().progress(20).bytes());
    channel.fail();
    channel.datagram("");  // an empty datagram counts as a failure
    channel.datagram(Reply().progress(30).bytes());
    channel.fail();
    EXPECT_EQ(run(open), "==== 20%\n\033[1F====== 30%\n" + kTimeout);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(channel.receives, 6);
    EXPECT_EQ(channel.sent.size(), 1u);  // never sent again
    EXPECT_TRUE(cKeyClient::progressShown());
}

// Nothing is queued, so every receive fails and the fourth ends the exchange.
TEST_F(KeyClientTest, SilentDaemonUsesFourReceives) {
    EXPECT_EQ(run(info), kTimeout);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(channel.receives, 4);
}

// The console shows nothing for them; the log says why, one error line each.
TEST_F(KeyClientTest, UnreadableOrForeignDatagramEndsSilently) {
    // An empty log marks the one readable row, the control: there the bar is completed and the
    // result printed. In the others the bar stays at 50% and the log line is the only trace.
    const struct {
        std::string bytes;
        std::string log;
    } cases[] = {
        {"garbage!", "ERROR cKeyClient: Unreadable reply: not a message (8 bytes)\n"},
        {Reply(MSG_REQUEST).result("x", "green").bytes(),
         "ERROR cKeyClient: Unreadable reply: message type 1, not a reply\n"},
        {Reply(MSG_RECORD).progress(50).bytes(), "ERROR cKeyClient: Unreadable reply: message type 4, not a reply\n"},
        // Longer than the buffer: the channel cuts it, as a socket does.
        {std::string(2000, 'x'),
         "ERROR cKeyClient: Unreadable reply: not a message (1024 bytes or more, perhaps cut)\n"},
        {Reply().result("Lock opened", nullptr).bytes(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        FakeChannel ch;
        ch.datagram(Reply().progress(50).bytes());
        ch.datagram(c.bytes);
        // The rows with a bad datagram leave their 50% bar unfinished, which would otherwise
        // change the first line of the next row.
        cKeyClient::resetProgress();
        cKeyClient client(&ch);
        int r = -1;
        std::string out;
        const std::string log =
            captureLog(cKlog::KLOG_INFO, [&] { out = captureStdout([&] { r = client.requestInfo(); }); });
        EXPECT_EQ(out,
                  c.log.empty() ? "========== 50%\n\033[1F" + kBar10 + " 100%\nLock opened\n" : "========== 50%\n");
        EXPECT_EQ(log, c.log);
        // The return value is 1 for an unreadable datagram as well as for a result; 0 means that
        // no reply ended the exchange. Only outcome() tells a caller which of the two it was.
        EXPECT_EQ(r, 1);
        EXPECT_EQ(ch.receives, 2);
    }
}

// The outcome a caller reports: red is a refusal, every other result and
// the key details a success; each exchange starts without one.
TEST_F(KeyClientTest, OutcomeOfTheLastExchange) {
    // "Red" counts as done because only the exact name "red" is a refusal. Progress alone ends
    // nothing, so that row runs into the timeout and reports no reply.
    const struct {
        const char* name;
        std::string datagram;
        RequestOutcome outcome;
    } cases[] = {
        {"green", Reply().result("Lock opened", "green").bytes(), OUTCOME_DONE},
        {"red", Reply().result("Lock refused: expired", "red").bytes(), OUTCOME_REFUSED},
        {"uncoloured", Reply().result("done", nullptr).bytes(), OUTCOME_DONE},
        {"Red is no colour", Reply().result("done", "Red").bytes(), OUTCOME_DONE},
        {"key details", Reply().text(TAG_SERVER, "srv").u16(TAG_PORT, 1).bytes(), OUTCOME_DONE},
        {"progress only", Reply().progress(50).bytes(), OUTCOME_NO_REPLY},
        {"not a message", "garbage!", OUTCOME_UNREADABLE},
        {"a request", Reply(MSG_REQUEST).result("x", "green").bytes(), OUTCOME_UNREADABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel ch;
        // A refusal first: the outcome must be the second exchange's own.
        ch.datagram(Reply().result("no", "red").bytes());
        ch.datagram(c.datagram);
        cKeyClient client(&ch);
        // Before its first exchange a client already reports no reply.
        EXPECT_EQ(client.outcome(), OUTCOME_NO_REPLY);
        // Keeps the error lines of the unreadable rows out of the test's own output.
        captureLog(cKlog::KLOG_INFO, [&] {
            captureStdout([&] {
                client.openLock(LockTag{});
                client.openLock(LockTag{});
            });
        });
        EXPECT_EQ(client.outcome(), c.outcome);
    }
}

// NO_COLOR drops the colour sequences and nothing else; set but empty, it
// changes nothing.
TEST_F(KeyClientTest, NoColorDropsOnlyTheColours) {
    // The cursor-up sequence moves the bar and is no colour, so it stays in both rows. The space
    // after each line feed stays as well, which is why one stands before "UDP" in the first row.
    const struct {
        const char* noColor;
        std::string out;
    } cases[] = {
        {"1", "==== 20%\n\033[1F" + kBar10 + " 100%\nok\n UDP timed out...\n "},
        {"", "==== 20%\n\033[1F" + kBar10 + " 100%\n\033[32mok\n \033[0m" + kTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noColor);
        setenv("NO_COLOR", c.noColor, 1);
        // The colours are set up from the environment by this call, so it has to follow setenv.
        initColours();
        cKeyClient::resetProgress();
        FakeChannel ch;
        ch.datagram(Reply().progress(20).bytes());
        ch.datagram(Reply().result("ok", "green").bytes());
        cKeyClient client(&ch);
        std::string out = captureStdout([&] {
            client.openLock(LockTag{});
            // No datagram is left for this request, so it times out and shows the second coloured
            // text.
            client.requestInfo();
        });
        // The variable and the colours are restored before the comparison, so that even a failing
        // row leaves the later tests with colours.
        unsetenv("NO_COLOR");
        initColours();
        EXPECT_EQ(out, c.out);
    }
}

// Key details end an exchange without any result, and then no bar is drawn. The serial is padded
// to eight hex digits, the port to four decimal ones (80 becomes 0080), and each lock byte to two,
// so leading zeros survive.
TEST_F(KeyClientTest, KeyDetailsBlock) {
    Reply r;
    r.u32(TAG_SERIAL, 0x4B455931).text(TAG_KEYNAME, "SIM-KEY").text(TAG_SERVER, "127.0.0.1");
    r.u16(TAG_PORT, 80).u32(TAG_TXCOUNT, 6);
    r.lock(LockTag{{0x10, 0x2D, 0xF2, 0x2A, 0x22}}).lock(LockTag{{0, 0x0A, 0, 0x0B, 0x0C}});
    r.lock(LockTag{{0, 0, 0, 0, 0x22}});
    channel.datagram(r.bytes());
    EXPECT_EQ(run(info),
              "Key SIM-KEY - Serial 0x4B455931\n"
              " - Server 127.0.0.1:0080\n"
              " - 6 Transactions\n"
              " - 3 locks connected\n"
              "    102DF22A22\n"
              "    000A000B0C\n"
              "    0000000022\n");
    EXPECT_EQ(result, 1);
}

// The count line gives the locks kept, 10, not the 50 sent.
TEST_F(KeyClientTest, MoreThanTenLocksKeepsTheFirstTen) {
    Reply r;
    r.text(TAG_SERVER, "s");
    for (unsigned char i = 0; i < 50; ++i) r.lock(LockTag{{0, 0, 0, 0, i}});
    channel.datagram(r.bytes());
    std::string expected =
        "Key  - Serial 0x00000000\n - Server s:0000\n - 0 Transactions\n"
        " - 10 locks connected\n";
    // The client prints lock bytes in hex and this loop in decimal; the two agree for 0 to 9, the
    // only ones kept.
    for (int i = 0; i < 10; ++i) expected += "    00000000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    EXPECT_EQ(run(info), expected);
}

// Lock tag values of other lengths than 5: the first 5 bytes, zeros after a
// shorter one. The first reply leaves lock bytes behind on the stack, where
// the second reply's entries lie.
TEST_F(KeyClientTest, ShortLockTagsAreZeroFilled) {
    Reply full;
    full.text(TAG_SERVER, "s");
    for (int i = 0; i < 3; ++i) full.lock(LockTag{{0xEE, 0xEE, 0xEE, 0xEE, 0xEE}});
    channel.datagram(full.bytes());
    // Only run to leave its lock bytes behind; its output is not looked at.
    run(info);
    Reply shortTags;
    shortTags.text(TAG_SERVER, "s");
    const unsigned char bytes[7] = {0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33};
    // A LockTag always has five bytes, so these tags are made by the factory with their own
    // lengths. Length 3 gives AABBCC0000, 0 gives all zeros, and 7 loses its last two bytes, 22
    // and 33.
    for (unsigned short length : {3, 0, 1, 7}) {
        shortTags.add(KTagFactory::createKTag(TAG_LOCKTAG, const_cast<unsigned char*>(bytes), length));
    }
    channel.datagram(shortTags.bytes());
    EXPECT_EQ(run(info),
              "Key  - Serial 0x00000000\n - Server s:0000\n - 0 Transactions\n - 4 locks connected\n"
              "    AABBCC0000\n"
              "    0000000000\n"
              "    AA00000000\n"
              "    AABBCCDD11\n");
}

// Read as signed, 0x80000000 would print as -2147483648 and 0xFFFFFFFF as -1.
TEST_F(KeyClientTest, TransactionCountIsUnsigned) {
    const struct {
        uint32_t count;
        const char* shown;
    } cases[] = {{0x7FFFFFFF, "2147483647"}, {0x80000000, "2147483648"}, {0xFFFFFFFF, "4294967295"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        FakeChannel ch;
        ch.datagram(Reply().text(TAG_SERVER, "s").u32(TAG_TXCOUNT, c.count).bytes());
        cKeyClient client(&ch);
        EXPECT_EQ(captureStdout([&] { client.requestInfo(); }),
                  std::string("Key  - Serial 0x00000000\n - Server s:0000\n - ") + c.shown +
                      " Transactions\n - 0 locks connected\n");
    }
}

// The result and the server are cut to 127 characters, the key name to 31: "%n%n" and 123 x,
// "%s%n%s" and 25 x. The percent signs come out as sent, so received text must never serve as a
// format. The result is printed before the details although its tag comes last.
TEST_F(KeyClientTest, LongTextsArriveCutAndPrintAsData) {
    Reply r;
    const std::string longText(300, 'x');  // three of them still fit one datagram
    r.text(TAG_KEYNAME, "%s%n%s" + longText).text(TAG_SERVER, longText).result("%n%n" + longText, "green");
    channel.datagram(r.bytes());
    std::string out = run(info);
    EXPECT_EQ(out, kBar10 + " 100%\n\033[32m%n%n" + std::string(123, 'x') + "\n \033[0m" + "Key %s%n%s" +
                       std::string(25, 'x') + " - Serial 0x00000000\n - Server " + std::string(127, 'x') +
                       ":0000\n - 0 Transactions\n - 0 locks connected\n");
}

// A null message and a request are turned down with 0. A reply counts as handled with 1 even when
// it has no tags.
TEST_F(KeyClientTest, OnMessageRendersRepliesOnly) {
    cKeyClient client(&channel);
    EXPECT_EQ(client.onMessage(nullptr), 0);
    KMsg request(MSG_REQUEST);
    EXPECT_EQ(client.onMessage(&request), 0);
    KMsg reply(MSG_REPLY);
    EXPECT_EQ(client.onMessage(&reply), 1);
}

}  // namespace

// A refused port (ECONNREFUSED) is one more failed receive, unless the
// caller asks the client to stop on it: then the exchange ends at once.
TEST_F(KeyClientTest, RefusedPortEndsTheExchangeWhenAsked) {
    // Without the stop, the refusal is the first of the usual four failures and the timeout text
    // is printed. With it, one receive ends the exchange silently, and the outcome tells a missing
    // daemon from a silent one, as both return 0.
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        FakeChannel ch;
        ch.refuse();
        cKeyClient client(&ch);
        client.setStopWhenRefused(stop);
        int r = -1;
        const std::string out = captureStdout([&] { r = client.requestInfo(); });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(ch.sent.size(), 1u);
        EXPECT_EQ(ch.receives, stop ? 1 : 4);
        EXPECT_EQ(client.outcome(), stop ? OUTCOME_NO_DAEMON : OUTCOME_NO_REPLY);
        EXPECT_EQ(out, stop ? "" : kTimeout);
    }
}

// With the console off nothing is printed, and the summary holds the
// daemon's own bytes, not the terminal's replacements.
TEST_F(KeyClientTest, SummaryWithoutConsole) {
    channel.datagram(Reply().progress(40).bytes());
    // One reply may carry a result and key details together, and the summary keeps both.
    channel.datagram(Reply().result("ok\x1b", "green").text(TAG_SERVER, "srv").u16(TAG_PORT, 7).bytes());
    cKeyClient client(&channel);
    client.setConsole(false);
    const std::string out = captureStdout([&] { client.requestInfo(); });
    EXPECT_EQ(out, "");
    const ExchangeSummary& s = client.summary();
    // The last progress sent was 40; the result raises it to 100, as it completes the bar on the
    // console.
    EXPECT_EQ(s.progress, 100);
    EXPECT_TRUE(s.haveResult);
    EXPECT_STREQ(s.result, "ok\x1b");
    EXPECT_STREQ(s.colour, "green");
    EXPECT_TRUE(s.haveDetails);
    EXPECT_STREQ(s.details.server, "srv");
    EXPECT_EQ(s.details.port, 7);
    EXPECT_EQ(client.outcome(), OUTCOME_DONE);
}
