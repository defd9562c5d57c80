// config_test.cpp -- the settings loader, its getters and degreesToAngle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "config/config.h"
#include "config/data_dir.h"
#include "tests/test_support.h"

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { clearDataDir(); }
    // Loads a file with this content; returns load's result.
    bool loadText(const std::string& text) {
        path = configPath();
        writeFile(path, text);
        return config.load(path.c_str());
    }
    std::string str(const char* key) { return config.getString(key, "<default>"); }

    cConfig config;
    std::string path;
};

// Fixed before main: a second directory would leave code that has asked
// for the first one looking at another place.
TEST(DataDir, FixedOnceWithTheSettingsFileInIt) {
    EXPECT_EQ(std::string(dataDir()), testDataDir());
    EXPECT_EQ(std::string(configPath()), testDataDir() + "keyd.conf");
    EXPECT_FALSE(setDataDir("/tmp/elsewhere"));
    EXPECT_EQ(std::string(dataDir()), testDataDir());
}

struct LineCase {
    const char* content;
    const char* key;
    const char* value;  // "<default>" when the key must be absent
};

TEST_F(ConfigTest, SplitsCommentsAndKeepsFirstOccurrence) {
    const LineCase cases[] = {
        {"vornkey.box=North # main box\n", "vornkey.box", "North "},
        {"a=b=c\n", "a", "b=c"},
        {"=x\n", "", "x"},
        {"# a=b\n", "a", "<default>"},
        {"#\na=1\n", "a", "1"},
        {"server.port = 6000\n", "server.port ", " 6000"},
        {" k=v\n", " k", "v"},
        {"vornkey.box=North\r\n", "vornkey.box", "North\r"},
        {"k=1\nk=2\n", "k", "1"},
        {"k=\n", "k", ""},
        {"no equals sign\nk=v", "k", "v"},  // last line without a line feed
        {"\n\nk=v\n", "k", "v"},
        {"k=v#c=d\n", "c", "<default>"},
        {"Key=v\n", "key", "<default>"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(loadText(c.content));
        EXPECT_EQ(str(c.key), c.value);
    }
}

TEST_F(ConfigTest, NulByteCutsTheLine) {
    ASSERT_TRUE(loadText(std::string("k=ab\0cd\nm=1\n", 12)));
    EXPECT_EQ(str("k"), "ab");
    EXPECT_EQ(str("m"), "1");
}

TEST_F(ConfigTest, LineOf255BytesIsUsedAndLongerEndsTheReading) {
    const std::string value255(255 - 2, 'v');  // "a=" + 253 bytes
    ASSERT_TRUE(loadText("a=" + value255 + "\nb=2\n"));
    EXPECT_EQ(str("a"), value255);
    EXPECT_EQ(str("b"), "2");

    ASSERT_TRUE(loadText("a=1\nc=" + std::string(254, 'x') + "\nb=2\n"));
    EXPECT_EQ(str("a"), "1");
    EXPECT_EQ(str("c"), "<default>");
    EXPECT_EQ(str("b"), "<default>");

    // 255 bytes at the end of the file, without a line feed, still count.
    ASSERT_TRUE(loadText("a=" + value255));
    EXPECT_EQ(str("a"), value255);
}

TEST_F(ConfigTest, EmptyFileLoadsEmpty) {
    ASSERT_TRUE(loadText("k=v\n"));
    ASSERT_TRUE(loadText(""));
    EXPECT_EQ(str("k"), "<default>");
}

TEST_F(ConfigTest, MissingFilePrintsAndKeepsContent) {
    ASSERT_TRUE(loadText("k=v\n"));
    const std::string missing = testDataDir() + "absent.conf";
    std::string out = captureStdout([&] { EXPECT_FALSE(config.load(missing.c_str())); });
    EXPECT_EQ(out, "Failed to load input file " + missing + "\n");
    EXPECT_EQ(str("k"), "v");

    // A second successful load leaves only the new file's settings.
    ASSERT_TRUE(loadText("m=1\n"));
    EXPECT_EQ(str("k"), "<default>");
    EXPECT_EQ(str("m"), "1");
}

// A file that is there but cannot be opened or read gives the defaults and
// one line that names it, for the caller's log; a missing one, a directory
// or a file read whole give none.
TEST_F(ConfigTest, AFailedOpenOrReadIsNamed) {
    ASSERT_TRUE(loadText("k=v\n"));
    EXPECT_EQ(config.loadProblem(), "");
    const std::string throughFile = std::string(configPath()) + "/keyd.conf";
    const std::string loop = testDataDir() + "loop.conf";
    ASSERT_EQ(symlink("loop.conf", loop.c_str()), 0);
    const struct {
        std::string path;
        bool opened;
        std::string problem;
    } cases[] = {
        {testDataDir() + "absent.conf", false, ""},
        {testDataDir(), true, ""},
        {throughFile, false, "Cannot open the settings file " + throughFile + ": Not a directory"},
        {loop, false, "Cannot open the settings file " + loop + ": Too many levels of symbolic links"},
        // A regular file whose first read fails (EIO: nothing is mapped at 0).
        {"/proc/self/mem", true, "Cannot read the settings file /proc/self/mem: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(loadText("k=v\n"));
        const std::string out = captureStdout([&] { EXPECT_EQ(config.load(c.path.c_str()), c.opened); });
        EXPECT_EQ(out, c.opened ? "" : "Failed to load input file " + c.path + "\n");
        EXPECT_EQ(config.loadProblem(), c.problem);
        EXPECT_EQ(str("k"), c.opened ? "<default>" : "v");
    }
    unlink(loop.c_str());
}

TEST_F(ConfigTest, DirectoryAsFileLoadsNothing) {
    ASSERT_TRUE(loadText("k=v\n"));
    EXPECT_TRUE(config.load(testDataDir().c_str()));
    EXPECT_EQ(str("k"), "<default>");
}

TEST_F(ConfigTest, GetStringReturnsTheDefaultPointer) {
    const char* def = "COMMS";
    EXPECT_EQ(config.getString("vornkey.box", def), def);
}

TEST_F(ConfigTest, GetIntConvertsLikeStrtolClampedTo32Bits) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"6000", 6000},
        {"6000\r", 6000},
        {"  -12x", -12},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(loadText(std::string("server.port=") + c.value + "\n"));
        EXPECT_EQ(config.getInt("server.port", 5555), c.expected);
    }
    ASSERT_TRUE(loadText("other=1\n"));
    EXPECT_EQ(config.getInt("server.port", 5555), 5555);
}

TEST_F(ConfigTest, GetFloatConvertsLikeStrtod) {
    ASSERT_TRUE(loadText("a=1.5\nb=north\nc=1e300\nd=-1e300\ne=nan\n"));
    EXPECT_EQ(config.getFloat("a", 9.0f), 1.5f);
    EXPECT_EQ(config.getFloat("b", 9.0f), 0.0f);
    EXPECT_EQ(config.getFloat("c", 9.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(config.getFloat("d", 9.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(config.getFloat("e", 9.0f)));
    EXPECT_EQ(config.getFloat("absent", 9.0f), 9.0f);
}

// Rounded to the nearest float: up to half a step beyond FLT_MAX that is
// FLT_MAX, from the tie on (ties go to even, 2^128) an infinity.
TEST_F(ConfigTest, GetFloatRoundsAtTheEdgeOfTheFloatRange) {
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* value;
        float expected;
    } cases[] = {
        {"0x1.fffffep+127", max},          {"3.4028235e38", max},
        {"0x1.fffffe8p+127", max},         {"0x1.fffffefffffffp+127", max},
        {"0x1.ffffffp+127", inf},          {"1e39", inf},
        {"-0x1.fffffefffffffp+127", -max}, {"-0x1.ffffffp+127", -inf},
        {"0x1.fffffd8p+127", max},         {"0x1.fffffcp+127", std::nextafter(max, 0.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(loadText(std::string("f=") + c.value + "\n"));
        EXPECT_EQ(config.getFloat("f", 9.0f), c.expected);
    }
}

// A FIFO or a device under the name opens at once and gives no lines, as a
// directory does: true, nothing printed, and the earlier settings are gone.
TEST_F(ConfigTest, NonRegularFileLoadsNothing) {
    const std::string fifo = testDataDir() + "fifo.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& other : {fifo, std::string("/dev/null"), testDataDir()}) {
        SCOPED_TRACE(other);
        ASSERT_TRUE(loadText("a=1\n"));
        alarm(10);  // a load that blocks fails the test
        std::string out = captureStdout([&] { EXPECT_TRUE(config.load(other.c_str())); });
        alarm(0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(str("a"), "<default>");
    }
    // Not even when a writer has put lines into the FIFO.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "a=2\n", 4), 4);
    alarm(10);
    EXPECT_TRUE(config.load(fifo.c_str()));
    alarm(0);
    close(writer);
    EXPECT_EQ(str("a"), "<default>");
}

TEST_F(ConfigTest, GetLocation) {
    const struct {
        const char* content;
        Angle lat, lon;
    } cases[] = {
        {"", -1, -1},
        {"vornkey.lat=0\nvornkey.lon=-0.0\n", -1, -1},
        {"vornkey.lon=10.0\n", 0, 119304647},
        {"vornkey.lat=90\nvornkey.lon=-0.5\n", 1073741824, -5965232},
        {"vornkey.lat=inf\nvornkey.lon=10.0\n", -1, 119304647},
        {"vornkey.lat=1.5\nvornkey.lon=nan\n", 17895696, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(loadText(c.content));
        Angle lat = 7, lon = 7;
        config.getLocation(lat, lon);
        EXPECT_EQ(lat, c.lat);
        EXPECT_EQ(lon, c.lon);
    }
}

TEST(DegreesToAngle, WorkedTable) {
    const struct {
        float degrees;
        Angle angle;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.5f, 17895696},
        {-0.5f, -5965232},
        {10.0f, 119304647},
        {-33.75f, -402653183},
        {90.0f, 1073741824},
        {180.0f, static_cast<Angle>(0x80000000u)},
        {-180.0f, static_cast<Angle>(0x80000000u)},
        {200.0f, -1908874354},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(cConfig::degreesToAngle(c.degrees), c.angle);
    }
}

TEST(DegreesToAngle, DefinedForEveryFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(cConfig::degreesToAngle(std::nanf("")), 0);
    EXPECT_EQ(cConfig::degreesToAngle(inf), 0);
    EXPECT_EQ(cConfig::degreesToAngle(-inf), 0);
    EXPECT_EQ(cConfig::degreesToAngle(std::numeric_limits<float>::max()), 0);
    EXPECT_EQ(cConfig::degreesToAngle(1.8446744e19f), 0);  // 2^64
    // Whole numbers beyond 2^32 keep the wrap-around of the sum: 360 * 2^24
    // degrees is a whole number of turns.
    EXPECT_EQ(cConfig::degreesToAngle(360.0f * 16777216.0f), 0);
    EXPECT_EQ(cConfig::degreesToAngle(540.0f), static_cast<Angle>(0x80000000u));
    // Every magnitude class runs without undefined behaviour.
    for (float x = 1e-30f; x < 1e30f; x *= 7.3f) {
        EXPECT_EQ(cConfig::degreesToAngle(-x),
                  static_cast<Angle>(0u - static_cast<uint32_t>(cConfig::degreesToAngle(x))));
    }
}

}  // namespace
