// The time bounds of the device library and of the emulated devices: the setting they are read
// from, and the long bounds every test process runs with.
#include "telvane_bounds.h"
#include "emulator.h"
#include "telvane_wire.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Bounds, ASettingGivesTheBoundsItNamesWithWholeNumbersInRange)
{
    struct Case {
        const char* text;
        int connect;
        int reply;
    };
    const Case cases[] = {
        {nullptr, 7, 8},
        {"", 7, 8},
        {"connect=100", 100, 8},
        {"reply=250,connect=100", 100, 250},
        {"connect=100,connect=200", 200, 8},           // the last one counts
        {"connection=100,reconnect=5,connect", 7, 8},  // other names, a name without a value
        {"connect=,reply=-5,connect=12ms,reply=1e3", 7, 8},
        {"connect=0", 7, 8},
        {"connect=86400000", 86400000, 8},             // a day
        {"connect=86400001,reply=99999999999999999999", 7, 8},
        {",,reply=9,,", 7, 9},
        {"connect=1 ,reply= 2", 7, 8},                 // no blanks
    };
    for (const Case& c : cases) {
        int connect = 7, reply = 8;
        tvwire::ReadBound(c.text, "connect", connect);
        tvwire::ReadBound(c.text, "reply", reply);
        EXPECT_EQ(connect, c.connect) << (c.text ? c.text : "(none)");
        EXPECT_EQ(reply, c.reply) << (c.text ? c.text : "(none)");
    }
}

// The common test main sets the bounds before the library or the emulator reads them: every test
// runs with them, and a test that shortens one puts it back (in a whole run a bound left short
// would show here).
TEST(Bounds, TestsRunWithTheLongBoundsOfTheirEnvironment)
{
    const char* library = std::getenv("TELVANE_BOUNDS");
    ASSERT_NE(library, nullptr);
    telvane::CBounds want;
    tvwire::ReadBound(library, "connect", want.connectMs);
    tvwire::ReadBound(library, "reply", want.replyMs);
    tvwire::ReadBound(library, "frame", want.frameMs);
    tvwire::ReadBound(library, "silence", want.silenceMs);
    tvwire::ReadBound(library, "hold", want.holdMs);
    const telvane::CBounds in = telvane::GetBounds();
    const int got[] = {in.connectMs, in.replyMs, in.frameMs, in.silenceMs, in.holdMs};
    const int wanted[] = {want.connectMs, want.replyMs, want.frameMs, want.silenceMs, want.holdMs};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i], wanted[i]) << i;
        EXPECT_GE(got[i], 60000) << i;
    }
    EXPECT_GE(vemu::CDeviceSpec{}.writeTimeoutMs, 60000);
    EXPECT_GE(vemu::CDeviceSpec{}.alarmWriteTimeoutMs, 60000);
}

} // namespace
