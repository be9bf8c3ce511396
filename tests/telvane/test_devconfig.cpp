// Configuration blocks, abilities, analytics parameters and configuration files through the device
// library against the in-process emulator, and malformed device replies.
#include "blockstore.h"
#include "device_bounds.h"
#include "emulator_devices.h"
#include "telvane.h"
#include "telvane_wire.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Every emulated device in these tests gets this one account, so a single Login helper serves them
// all.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "cfg-pass-1";

// Runs three emulated devices per test and keeps a library session to the first two. The emulator
// index is the order of adding: 0 the two-channel camera (cam_), 1 the server with IP channels
// (srv_), 2 the joint server, which only the matrix test logs in to.
class DevConfigTest : public ::testing::Test {
protected:
    // A failed ASSERT only leaves the function it stands in, so the helper that adds and starts
    // the devices is wrapped in ASSERT_NO_FATAL_FAILURE; without that, SetUp would go on to log in
    // to devices that never started.
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        vemu::CDeviceSpec cam = emutest::TwoChannelCamera(kUser, kPassword);
        cam.serial = "ZEV-8PK315-CFG0001";
        vemu::CDeviceSpec srv = emutest::IpChannelServer({0x00, 0x40, 0x48, 0x00, 0x00, 0x07}, kUser, kPassword);
        srv.serial = "ZFS-9000-CFG0002";
        srv.streamSources = {{33, "127.0.0.11", 8000, 2, 1, "admin", "cam"}};
        vemu::CDeviceSpec joint = emutest::Device("joint", 124, {0x00, 0x40, 0x48, 0, 0, 9}, kUser, kPassword, 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam, srv, joint}));
        cam_ = Login(0);
        srv_ = Login(1);
        ASSERT_GE(cam_, 0);
        ASSERT_GE(srv_, 0);
    }
    // The library is shut down before the emulator, so its sessions end while the devices still
    // answer.
    void TearDown() override
    {
        // Repeats until the call returns zero, so no initialisation is carried over into the next
        // test. Sessions a test opened itself, such as the one to the joint server, need no logout
        // of their own.
        while (ZOLT_Cleanup()) {
        }
        emu.Stop();
    }
    // Returns the session number, or a negative value on failure, which the callers check. The
    // device must have been started, as its address and port are asked of the running emulator.
    std::int32_t Login(int dev)
    {
        return ZOLT_Login_V30(emu.Address(dev).c_str(), emu.Port(dev), kUser, kPassword, nullptr);
    }
    // Reads a 32-bit word in the host's byte order. It copies the bytes because the offset need
    // not be aligned; off + 4 must lie within the block, as nothing checks it here.
    static std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t off)
    {
        std::uint32_t v;
        std::memcpy(&v, b.data() + off, 4);
        return v;
    }

    vemu::CEmulator emu;
    // A negative number means no session; SetUp replaces both or fails.
    std::int32_t cam_ = -1, srv_ = -1;
};

// Every block kind: the first read is a default with the size word, a write of other bytes (unknown ones
// too) reads back unchanged with the exact size, through the other command of the pair.
TEST_F(DevConfigTest, EveryBlockReadsItsDefaultAndReadsBackWhatWasWritten)
{
    // Goes through the emulator's own table, so a block kind added there is tested without a
    // change here. A kind may have a read command, a write command or both; zero stands for a
    // missing one.
    for (const vemu::CBlockKind& k : vemu::BlockKinds()) {
        SCOPED_TRACE(testing::Message() << "block " << k.get << "/" << k.set);
        // Blocks of the whole device are addressed with channel -1, the others are tried on
        // channel 1.
        const std::int32_t chan = k.scope == vemu::BlockScope::Device ? -1 : 1;
        // The fill is not zero, so a read that leaves the size word alone shows up as 0xEEEEEEEE
        // instead of the block's size.
        std::vector<std::uint8_t> block(k.size, 0xEE);
        std::uint32_t returned = 0;
        if (k.get) {
            ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, k.get, chan, block.data(), k.size, &returned))
                << ZOLT_GetLastError();
            EXPECT_EQ(returned, k.size);
            // The four kinds named here are left out because their blocks do not begin with a size
            // word.
            if (k.get != ZOLT_GET_TIMECFG && k.get != ZOLT_GET_VCA_DOMECORE && k.get != ZOLT_GET_PTZPOS &&
                k.get != ZOLT_GET_VCA_SIZEFILTER) { // the size filter starts with its on byte
                EXPECT_EQ(U32(block, 0), k.size);
            }
        }
        // Read-only kinds end here. So does the clock: the pattern below is no valid date, and
        // DeviceClockFollowsTheTimeSet covers it with real times.
        if (!k.set || k.set == ZOLT_SET_TIMECFG)
            continue;
        // Starts at byte 4 to keep the size word just read. Neighbouring bytes differ by 7, so a
        // block stored with its bytes shifted would not compare equal. In a block of 148 bytes,
        // byte 4 becomes 4 * 7 + 148 = 176.
        for (std::size_t i = 4; i < block.size(); ++i)
            block[i] = std::uint8_t(i * 7 + k.size);
        // The pattern would switch on entries for more channels than the camera analyses, and the
        // device would refuse the block with ZOLT_ERR_MAX_NUM. The 16 entries are 8 bytes each
        // from byte 4, so their on bytes are 4, 12 and so on up to 124.
        if (k.set == ZOLT_SET_VCA_CTRLCFG) // every channel's analytics off: within any limits
            for (std::size_t e = 4; e < 132; e += 8)
                block[e] = 0;
        ASSERT_TRUE(ZOLT_SetDVRConfig(cam_, k.set, chan, block.data(), k.size)) << ZOLT_GetLastError();
        if (!k.get)
            continue;
        // A fresh buffer of zeros, so that a read which writes nothing cannot pass for the block
        // just sent.
        std::vector<std::uint8_t> back(k.size, 0);
        ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, k.get, chan, back.data(), k.size, &returned));
        EXPECT_EQ(returned, k.size);
        EXPECT_EQ(back, block);
    }
}

// Each row breaks one rule and expects the error of that rule. The camera has two channels, so
// channel 9 does not exist, and -1 is refused for a block that belongs to a channel.
TEST_F(DevConfigTest, SizesChannelsAndCommandsAreChecked)
{
    // Larger than every size in the table, so a row that claims too many bytes still points at
    // real memory.
    std::vector<std::uint8_t> buf(60000, 0);
    std::uint32_t returned = 7;
    // The face capture block has 1108 bytes. A read with 1107 is told that the buffer is too
    // small, while a read with 1109 or a write with 1100 is a wrong parameter.
    struct Case {
        std::uint32_t cmd;
        std::int32_t chan;
        std::uint32_t size;
        bool set;
        std::uint32_t error;
    } cases[] = {
        {ZOLT_GET_FACESNAPCFG, 1, 1107, false, ZOLT_ERR_NOENOUGH_BUF},
        {ZOLT_GET_FACESNAPCFG, 1, 1109, false, ZOLT_ERR_PARAMETER_ERROR},
        {ZOLT_SET_FACESNAPCFG, 1, 1100, true, ZOLT_ERR_PARAMETER_ERROR},
        {ZOLT_GET_FACESNAPCFG, 9, 1108, false, ZOLT_ERR_CHANNEL_ERROR},
        {ZOLT_GET_VCA_RULECFG, -1, 3148, false, ZOLT_ERR_CHANNEL_ERROR},
        {4242, 1, 64, false, ZOLT_ERR_NOSUPPORT},
        {ZOLT_SET_FACESNAPCFG, 1, 1108, false, ZOLT_ERR_NOSUPPORT}, // a writing command read
        {ZOLT_GET_VCA_DOMECORE, 1, 44, true, ZOLT_ERR_NOSUPPORT},   // read only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.cmd << " size " << c.size);
        // The direction comes from the row and not from the command, which is how a writing
        // command gets into a read and a read-only one into a write.
        const int ok = c.set ? ZOLT_SetDVRConfig(cam_, c.cmd, c.chan, buf.data(), c.size)
                             : ZOLT_GetDVRConfig(cam_, c.cmd, c.chan, buf.data(), c.size, &returned);
        EXPECT_FALSE(ok);
        EXPECT_EQ(ZOLT_GetLastError(), c.error);
    }
}

TEST_F(DevConfigTest, DefaultsDescribeTheDevice)
{
    std::vector<std::uint8_t> b(1956);
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_NETCFG, -1, b.data(), 1956, &n));
    // The hardware address takes bytes 300 to 305 and the port the next two, low byte first: port
    // 8000 (0x1F40) would be 0x40 at 306 and 0x1F at 307.
    EXPECT_EQ(0, std::memcmp(b.data() + 300, emu.Spec(0).mac.data(), 6));
    EXPECT_EQ(b[306] | b[307] << 8, emu.Port(0));

    ZOLT_DEVICECFG dev{};
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_DEVICECFG, -1, &dev, sizeof dev, &n));
    EXPECT_STREQ(dev.sDVRName, "cam");
    EXPECT_EQ(dev.byDVRType, 70);
    ZOLT_PICCFG pic{};
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_PICCFG, 2, &pic, sizeof pic, &n));
    EXPECT_STREQ(pic.sChanName, "Camera 2");

    // The server analyses its channels with type 9; channel 33 takes its video from the camera named.
    std::vector<std::uint8_t> ctrl(148);
    // Channel 0 and channel -1 have to give the same block. Each read has its own buffer, so the
    // second cannot pass on bytes left by the first.
    ASSERT_TRUE(ZOLT_GetDVRConfig(srv_, ZOLT_GET_VCA_CTRLCFG, 0, ctrl.data(), 148, &n));
    std::vector<std::uint8_t> ctrlAgain(148);
    ASSERT_TRUE(ZOLT_GetDVRConfig(srv_, ZOLT_GET_VCA_CTRLCFG, -1, ctrlAgain.data(), 148, &n));
    EXPECT_EQ(ctrl, ctrlAgain); // one record for the whole device
    // An entry is 8 bytes after the size word, its on byte first and its analytics type second.
    // The server has three channels, so entry 2 (byte 20) is on and entry 3 (byte 28) is off.
    EXPECT_EQ(ctrl[4], 1);
    EXPECT_EQ(ctrl[4 + 1], 9);
    EXPECT_EQ(ctrl[4 + 8 * 2], 1);
    EXPECT_EQ(ctrl[4 + 8 * 3], 0);
    std::vector<std::uint8_t> src(492);
    ASSERT_TRUE(ZOLT_GetDVRConfig(srv_, ZOLT_GET_VCA_STREAMSRC, 33, src.data(), 492, &n));
    EXPECT_STREQ(reinterpret_cast<char*>(src.data() + 224), "127.0.0.11");
    EXPECT_EQ(src[370], 2);
    // The buffer still holds the source of channel 33, so this also shows that the reply for a
    // channel without a source overwrites the old address.
    ASSERT_TRUE(ZOLT_GetDVRConfig(srv_, ZOLT_GET_VCA_STREAMSRC, 34, src.data(), 492, &n));
    EXPECT_STREQ(reinterpret_cast<char*>(src.data() + 224), "0.0.0.0");
}

// Reads and writes of these blocks may name the device as channel 0 or as -1. The upload block is
// read with 0 and written with -1, the FTP block the other way round; if the two numbers led to
// separate records, the changed byte would be missing from the second read.
TEST_F(DevConfigTest, CameraPairsOnDifferentChannelsShareOneRecord)
{
    std::vector<std::uint8_t> up(76, 0), back(76, 0);
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_CAMERA_UPLOAD, 0, up.data(), 76, &n));
    up[14] = 1;
    ASSERT_TRUE(ZOLT_SetDVRConfig(cam_, ZOLT_SET_CAMERA_UPLOAD, -1, up.data(), 76));
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_CAMERA_UPLOAD, 0, back.data(), 76, &n));
    EXPECT_EQ(back[14], 1);
    std::vector<std::uint8_t> ftp(108, 0);
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_FTPCFG, -1, ftp.data(), 108, &n));
    ftp[4] = 1;
    ASSERT_TRUE(ZOLT_SetDVRConfig(cam_, ZOLT_SET_FTPCFG, 0, ftp.data(), 108));
    std::vector<std::uint8_t> ftpBack(108, 0);
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_FTPCFG, -1, ftpBack.data(), 108, &n));
    EXPECT_EQ(ftpBack[4], 1);
}

// A registered function fills in a block's default from the device and the channel. Channel 2
// gives 0x50 + 2 = 0x52, and the size word is there although the function does not set it.
TEST_F(DevConfigTest, RegisteredDefaultFillsTheFirstRead)
{
    // The registration names no device, so the function checks the type itself and leaves other
    // devices' blocks alone. It has to come before the block is first read, since the default is
    // what a first read returns.
    vemu::RegisterBlockDefault(ZOLT_GET_VCA_SCENECRUISE, [](const vemu::CDeviceSpec& s, int ch, std::vector<std::uint8_t>& b) {
        if (s.type == 70)
            b[4] = std::uint8_t(0x50 + ch);
    });
    std::vector<std::uint8_t> b(96);
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_VCA_SCENECRUISE, 2, b.data(), 96, &n));
    EXPECT_EQ(b[4], 0x52);
    EXPECT_EQ(U32(b, 0), 96u);
}

// Only the year and the day are compared, so the seconds that pass between setting and reading
// cannot fail the test.
TEST_F(DevConfigTest, DeviceClockFollowsTheTimeSet)
{
    ZOLT_TIME t{2030, 1, 2, 3, 4, 5}, now{};
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_SetDVRConfig(cam_, ZOLT_SET_TIMECFG, -1, &t, sizeof t));
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_TIMECFG, -1, &now, sizeof now, &n));
    EXPECT_EQ(now.dwYear, 2030);
    EXPECT_EQ(now.dwDay, 2);
    // Month 13 and day 40 do not exist; the device must refuse the time and not wrap it into a
    // later date.
    ZOLT_TIME bad{2030, 13, 40, 0, 0, 0};
    EXPECT_FALSE(ZOLT_SetDVRConfig(cam_, ZOLT_SET_TIMECFG, -1, &bad, sizeof bad));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_PARAMETER_ERROR);
}

TEST_F(DevConfigTest, AbilitiesAnswerWithinTheCallersBuffer)
{
    std::uint8_t dev[44] = {};
    ASSERT_TRUE(ZOLT_GetDeviceAbility(srv_, ZOLT_ABILITY_VCA_DEV, nullptr, 0, dev, sizeof dev));
    EXPECT_EQ(dev[4], 3);  // analysing channels: its IP channels (it has no analog one)
    EXPECT_EQ(dev[13], 3); // face capture channels
    std::uint8_t in[4] = {9, 0, 0, 0}, chan[20] = {};
    ASSERT_TRUE(ZOLT_GetDeviceAbility(cam_, ZOLT_ABILITY_VCA_CHAN, in, 4, chan, sizeof chan));
    EXPECT_EQ(chan[10] & 1, 1); // calibration
    // Filled with letters instead of zeros, so the element searched for below can only come from
    // the device's reply.
    std::vector<char> doc(512 * 1024, 'x');
    ASSERT_TRUE(ZOLT_GetDeviceAbility(cam_, ZOLT_ABILITY_CAMERA_DOC, nullptr, 0, doc.data(), std::uint32_t(doc.size())));
    EXPECT_NE(std::strstr(doc.data(), "<WhiteBalance>"), nullptr);

    // Ten bytes where the reply needs 44. The fill value shows whether part of the reply was
    // copied before the size was found too small.
    std::uint8_t small[10];
    std::memset(small, 0xAB, sizeof small);
    EXPECT_FALSE(ZOLT_GetDeviceAbility(srv_, ZOLT_ABILITY_VCA_DEV, nullptr, 0, small, sizeof small));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_NOENOUGH_BUF);
    EXPECT_EQ(small[0], 0xAB); // nothing written
    // The buffer behind this pointer is larger than the size passed, so the refusal is about what
    // the camera supports and not about room.
    EXPECT_FALSE(ZOLT_GetDeviceAbility(cam_, ZOLT_ABILITY_MATRIX, nullptr, 0, doc.data(), 25624));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_NOSUPPORT);
}

TEST_F(DevConfigTest, AnalyticsVersionDrawModeAndKeys)
{
    ZOLT_VCA_VERSION v{};
    ASSERT_TRUE(ZOLT_GetVCAVersion(srv_, 33, &v));
    EXPECT_EQ(v.wMajorVersion, 3);
    EXPECT_EQ(v.wMinorVersion, 0);
    // The server has no analog channels and its IP channels are numbered from 33, so channel 1
    // does not exist on it.
    EXPECT_FALSE(ZOLT_GetVCAVersion(srv_, 1, &v));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_CHANNEL_ERROR);

    ZOLT_VCA_DRAW_MODE dm{};
    ASSERT_TRUE(ZOLT_GetVCADrawMode(srv_, 34, &dm));
    EXPECT_EQ(dm.dwSize, 12u);
    dm.byDspPicAddRule = 1;
    // A reserved byte is set to a value of its own, and the comparison below covers the whole
    // structure, so a device that kept only the fields it knows would fail.
    dm.byRes[3] = 0x77; // kept as written
    ASSERT_TRUE(ZOLT_SetVCADrawMode(srv_, 34, &dm));
    ZOLT_VCA_DRAW_MODE back{};
    ASSERT_TRUE(ZOLT_GetVCADrawMode(srv_, 34, &back));
    EXPECT_EQ(0, std::memcmp(&dm, &back, sizeof dm));

    // Starts at a value no key is expected to have, so a call that succeeds without storing a
    // result is noticed.
    int value = -1;
    ASSERT_TRUE(ZOLT_GetBehaviorParamKey(srv_, 33, 101, &value));
    EXPECT_EQ(value, 10);
    ASSERT_TRUE(ZOLT_GetBehaviorParamKey(srv_, 33, 102, &value));
    EXPECT_EQ(value, 80);
    ASSERT_TRUE(ZOLT_SetBehaviorParamKey(srv_, 33, 102, 91));
    ASSERT_TRUE(ZOLT_GetBehaviorParamKey(srv_, 33, 102, &value));
    EXPECT_EQ(value, 91);
    // Parameter keys belong to one channel: the 91 written on channel 33 must leave channel 34 at
    // its default of 80.
    ASSERT_TRUE(ZOLT_GetBehaviorParamKey(srv_, 34, 102, &value));
    EXPECT_EQ(value, 80);
}

// After the analysis restarts, key 101 is refused until a stream source is written.
TEST_F(DevConfigTest, KeyOneHundredOneWaitsForAStreamSourceAfterARestart)
{
    // The 1 is the server's index in the emulator, the device srv_ is logged in to.
    EXPECT_EQ(emu.ExecuteControl("analysis 1 restart"), "ok");
    EXPECT_FALSE(ZOLT_SetBehaviorParamKey(srv_, 33, 101, 20));
    std::vector<std::uint8_t> src(492);
    std::uint32_t n = 0;
    // The source is written back just as it was read: the write itself lifts the refusal, whether
    // or not the source changes.
    ASSERT_TRUE(ZOLT_GetDVRConfig(srv_, ZOLT_GET_VCA_STREAMSRC, 33, src.data(), 492, &n));
    ASSERT_TRUE(ZOLT_SetDVRConfig(srv_, ZOLT_SET_VCA_STREAMSRC, 33, src.data(), 492));
    EXPECT_TRUE(ZOLT_SetBehaviorParamKey(srv_, 33, 101, 20));
}

// Saves a channel name and a parameter key to a file, changes both on the device and loads the
// file again. Both must return to their saved values, which shows that the file carries keys as
// well as blocks.
TEST_F(DevConfigTest, ConfigurationFileRoundTripAndForeignFiles)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("DevCfg_cam_1.bin").toStdString();
    ZOLT_PICCFG pic{};
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_PICCFG, 1, &pic, sizeof pic, &n));
    std::strcpy(pic.sChanName, "Gate");
    ASSERT_TRUE(ZOLT_SetDVRConfig(cam_, ZOLT_SET_PICCFG, 1, &pic, sizeof pic));
    ASSERT_TRUE(ZOLT_SetBehaviorParamKey(cam_, 1, 7, 33));
    ASSERT_TRUE(ZOLT_GetConfigFile(cam_, file.c_str()));

    // Without these changes the device would hold the saved values anyway, and loading the file
    // would prove nothing.
    std::strcpy(pic.sChanName, "Changed");
    ASSERT_TRUE(ZOLT_SetDVRConfig(cam_, ZOLT_SET_PICCFG, 1, &pic, sizeof pic));
    ASSERT_TRUE(ZOLT_SetBehaviorParamKey(cam_, 1, 7, 1));
    ASSERT_TRUE(ZOLT_SetConfigFile(cam_, file.c_str()));
    ASSERT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_PICCFG, 1, &pic, sizeof pic, &n));
    EXPECT_STREQ(pic.sChanName, "Gate");
    int v = 0;
    ASSERT_TRUE(ZOLT_GetBehaviorParamKey(cam_, 1, 7, &v));
    EXPECT_EQ(v, 33);

    // Another model's file, and a damaged one.
    EXPECT_FALSE(ZOLT_SetConfigFile(srv_, file.c_str()));
    // The file was saved from a camera, so the server refuses it with an error of its own kind,
    // which a caller can tell from a damaged file.
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_CONFIG_MODEL);
    const std::string broken = dir.filePath("broken.bin").toStdString();
    FILE* f = std::fopen(broken.c_str(), "wb");
    // Twenty-five bytes of text and no blocks. The test asks for some error here, not for a
    // particular one.
    std::fputs("DevCfg01 but nothing more", f);
    std::fclose(f);
    EXPECT_FALSE(ZOLT_SetConfigFile(cam_, broken.c_str()));
    EXPECT_NE(ZOLT_GetLastError(), 0u);
    EXPECT_FALSE(ZOLT_SetConfigFile(cam_, dir.filePath("missing.bin").toStdString().c_str()));
    // The folder does not exist and the library is not expected to create it, so the file cannot
    // be opened for writing.
    EXPECT_FALSE(ZOLT_GetConfigFile(cam_, dir.filePath("no/such/folder.bin").toStdString().c_str()));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_CREATEFILE_ERROR);
}

// The camera refuses the matrix calls altogether. The joint server answers the one about joined
// encoding and still refuses those about subsystems, decoding channels and displays.
TEST_F(DevConfigTest, MatrixCallsOnlyForDecoderAndAnalysisServers)
{
    std::vector<std::uint8_t> buf(ZOLT_MATRIX_SUBSYSTEM_SIZE, 0xCC);
    EXPECT_FALSE(ZOLT_MatrixGetEncodeJoint(cam_, 1, buf.data()));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_NOSUPPORT);
    const std::int32_t joint = Login(2);
    ASSERT_GE(joint, 0);
    ASSERT_TRUE(ZOLT_MatrixGetEncodeJoint(joint, 1, buf.data()));
    // Both bytes at 1 would mean a joined pair; any other combination counts as not joined.
    EXPECT_FALSE(buf[4] == 1 && buf[5] == 1); // not joined
    EXPECT_FALSE(ZOLT_MatrixGetSubSystemInfo_V40(joint, buf.data()));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_NOSUPPORT);
    EXPECT_FALSE(ZOLT_MatrixGetDecChanInfo_V30(joint, 1, buf.data()));
    EXPECT_FALSE(ZOLT_MatrixGetDisplayCfg_V40(joint, 1, buf.data()));
}

TEST_F(DevConfigTest, ErrorTextsAndOlderLogin)
{
    // With a code of zero or more the call only looks up its text. With -1 it takes the last error
    // and stores that code back, which is why a read into a buffer of 4 bytes is made to fail
    // first.
    std::int32_t code = ZOLT_ERR_NOENOUGH_BUF;
    EXPECT_STREQ(ZOLT_GetErrorMsg(&code), "buffer too small");
    std::uint8_t b[4];
    EXPECT_FALSE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_NETCFG, -1, b, sizeof b, nullptr));
    code = -1;
    EXPECT_STREQ(ZOLT_GetErrorMsg(&code), "buffer too small");
    EXPECT_EQ(code, ZOLT_ERR_NOENOUGH_BUF);
    // A code without a text still gives a string and not a null pointer.
    code = 9999;
    EXPECT_STREQ(ZOLT_GetErrorMsg(&code), "unknown error");

    ZOLT_DEVICEINFO info{};
    // The older login fills its own, smaller device record and opens a session besides the
    // fixture's; logging out of it must succeed on its own.
    const std::int32_t id = ZOLT_Login(emu.Address(0).c_str(), emu.Port(0), kUser, kPassword, &info);
    ASSERT_GE(id, 0);
    EXPECT_EQ(info.byDVRType, 70);
    EXPECT_EQ(info.byChanNum, 2);
    EXPECT_TRUE(ZOLT_Logout(id));
}

// Malformed replies of a device: each is an error, never a success or a write past the buffer.
TEST_F(DevConfigTest, MalformedRepliesAreErrors)
{
    // Command numbers as sent on the connection, not the library's block commands. Each case is
    // answered for its own number, and the switch below makes the library call that sends it.
    const std::uint32_t kGet = 0x0010, kAbility = 0x0040, kVersion = 0x0041, kKey = 0x0044, kDraw = 0x0042;
    struct Case {
        const char* name;
        vemu::CRawReply raw;
        std::uint32_t wire;
    };
    auto bytes = [](std::size_t n) { return std::vector<std::uint8_t>(n, 0x41); };
    // The sizes sit around what each call accepts: the network block has 1956 bytes, so 100 is
    // short and 1957 is one too many; the ability is asked for with 44 bytes and answered with 45.
    std::vector<Case> cases = {
        {"short block", {kGet, bytes(100)}, kGet},
        {"empty block", {kGet, {}}, kGet},
        {"block larger than the buffer", {kGet, bytes(1957)}, kGet},
        {"ability larger than the buffer", {kAbility, bytes(45)}, kAbility},
        {"short version record", {kVersion, bytes(19)}, kVersion},
        {"empty key value", {kKey, {}}, kKey},
        {"draw mode of another size", {kDraw, bytes(16)}, kDraw},
        {"success status with an error's place", {kGet, bytes(3)}, kGet},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw reply has to serve one call only: the last case answers a block read, and the
        // same read must succeed after the loop.
        emu.SetRawReply(0, c.raw);
        // The 64 bytes after the block are a guard. An unchecked copy of the 1957-byte reply would
        // turn byte 1956 from 0x5A into 0x41.
        std::vector<std::uint8_t> buf(1956 + 64, 0x5A);
        int ok = 0;
        switch (c.wire) {
        case 0x0010: ok = ZOLT_GetDVRConfig(cam_, ZOLT_GET_NETCFG, -1, buf.data(), 1956, nullptr); break;
        case 0x0040: ok = ZOLT_GetDeviceAbility(cam_, ZOLT_ABILITY_VCA_DEV, nullptr, 0, buf.data(), 44); break;
        case 0x0041: ok = ZOLT_GetVCAVersion(cam_, 1, reinterpret_cast<ZOLT_VCA_VERSION*>(buf.data())); break;
        case 0x0042: ok = ZOLT_GetVCADrawMode(cam_, 1, reinterpret_cast<ZOLT_VCA_DRAW_MODE*>(buf.data())); break;
        case 0x0044: {
            int v = 0;
            ok = ZOLT_GetBehaviorParamKey(cam_, 1, 1, &v);
            break;
        }
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(ZOLT_GetLastError(), 0u);
        EXPECT_EQ(buf[1956], 0x5A); // nothing past the buffer
    }
    // The session is still usable.
    std::vector<std::uint8_t> net(1956);
    EXPECT_TRUE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_NETCFG, -1, net.data(), 1956, nullptr));
}

// A reply whose header promises more than comes: the call times out with an error and the library
// reconnects; a frame with a wrong magic breaks the connection.
TEST_F(DevConfigTest, LyingFrameLengthsEndTheCallWithAnError)
{
    // The library's own bounds on an answer and on the rest of a frame.
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) {
        // Default-constructed bounds replace the long ones of the test process, which are 60
        // seconds or more. The first call below waits for bytes that never come, so it lasts as
        // long as these bounds allow.
        b.replyMs = telvane::CBounds{}.replyMs;
        b.frameMs = telvane::CBounds{}.frameMs;
    });
    vemu::CRawReply lying;
    lying.onlyCommand = 0x0010;
    lying.payload.assign(100, 1);
    // The header promises 1956 bytes and 100 follow, so the library is left waiting for 1856 more.
    lying.declaredLength = 1956;
    emu.SetRawReply(0, lying);
    std::vector<std::uint8_t> buf(1956);
    EXPECT_FALSE(ZOLT_GetDVRConfig(cam_, ZOLT_GET_NETCFG, -1, buf.data(), 1956, nullptr));
    EXPECT_NE(ZOLT_GetLastError(), 0u);

    // Sent by the server and not the camera, so this case starts from a session that the first
    // reply has not disturbed.
    vemu::CRawReply huge;
    huge.onlyCommand = 0x0010;
    huge.declaredLength = 0x7FFFFFFF; // beyond any frame the library accepts
    huge.headerOnly = true;
    emu.SetRawReply(1, huge);
    EXPECT_FALSE(ZOLT_GetDVRConfig(srv_, ZOLT_GET_NETCFG, -1, buf.data(), 1956, nullptr));
    EXPECT_NE(ZOLT_GetLastError(), 0u);
}

// Collects the alarms handed to the message callback. The callback runs on a thread of the library
// while the test waits on its own, so got is touched only with mu held, and cv wakes the waiting
// test.
struct AlarmLog {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::int32_t, std::uint32_t>> got; // command, length
    // A plain function pointer is needed, so the log itself comes in through the user pointer
    // given at registration. It must outlive the registration.
    static int On(std::int32_t cmd, ZOLT_ALARMER*, char*, std::uint32_t len, void* user)
    {
        auto* self = static_cast<AlarmLog*>(user);
        std::lock_guard<std::mutex> l(self->mu);
        self->got.push_back({cmd, len});
        self->cv.notify_all();
        return 1;
    }
};

// Alarm frames of unknown commands or with lying lengths never reach the message callback; the channel
// stays up for the next good alarm.
TEST_F(DevConfigTest, MalformedAlarmPushesAreDropped)
{
    AlarmLog log;
    // The callback is set before the alarm channel is opened, so no push can arrive without a
    // receiver.
    ASSERT_TRUE(ZOLT_SetDVRMessageCallBack_V30(&AlarmLog::On, &log));
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(cam_), 0);
    // Builds an alarm frame: the command, the record size it claims, then the record, which
    // repeats that size in its first word. The claimed size and the bytes really sent are separate
    // arguments, so a frame can promise 100000 bytes and carry 50.
    auto push = [](std::uint32_t cmd, std::uint32_t recSize, std::size_t bytes) {
        std::vector<std::uint8_t> pl(8 + bytes, 0);
        std::memcpy(pl.data(), &cmd, 4);
        std::memcpy(pl.data() + 4, &recSize, 4);
        if (bytes >= 4 && recSize >= 4)
            std::memcpy(pl.data() + 8, &recSize, 4);
        return tvwire::MakeFrame(tvwire::kAlarmPush, 0, 0, pl.data(), pl.size());
    };
    const std::uint32_t faceSize = sizeof(ZOLT_FACESNAP_RESULT);
    // The sizes of the frame and the record agree here, with 10 bytes left for pictures. Only the
    // picture length inside the record, overwritten with 5000, is wrong.
    auto lyingPictures = push(ZOLT_ALARM_FACE_SNAP, faceSize, faceSize + 10);
    const std::uint32_t claimed = 5000;
    std::memcpy(lyingPictures.data() + tvwire::kHeaderSize + 8 + 0xD0, &claimed, 4);
    const std::vector<std::vector<std::uint8_t>> frames = {
        push(0x4000, 16, 16),                          // unknown command
        push(ZOLT_ALARM_FACE_SNAP, faceSize - 8, faceSize - 8), // record too short
        push(ZOLT_ALARM_SNAP_MATCH, 100000, 50),       // record larger than the frame
        lyingPictures,                                 // picture lengths beyond the frame
        tvwire::MakeFrame(tvwire::kAlarmPush, 0, 0, "abc", 3),
    };
    // Each push must still find one receiver, so a bad frame may not make the library close the
    // alarm channel.
    for (const auto& f : frames)
        EXPECT_EQ(emu.PushRaw(0, "alarm", f), 1);
    // The good alarm goes last on the same channel. Once it has arrived the bad frames before it
    // have been dealt with, so exactly one entry in the log means that none of them got through.
    ASSERT_EQ(emu.InjectFaceSnap(0).delivered, 1);
    std::unique_lock<std::mutex> l(log.mu);
    // The condition is checked before waiting, so an alarm that arrived earlier is not missed.
    ASSERT_TRUE(log.cv.wait_for(l, std::chrono::seconds(10), [&] { return !log.got.empty(); }));
    ASSERT_EQ(log.got.size(), 1u);
    EXPECT_EQ(log.got[0].first, ZOLT_ALARM_FACE_SNAP);
    // Released before the callback is removed, because a callback still running needs this mutex
    // to finish. The removal comes before log goes out of scope.
    l.unlock();
    ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
}

// What each kind of device analyses and how much of it: the channels ability 256 counts, its limits
// (each kind it runs up to those channels, the others none), the control block entries on at first
// with the analytics type of the device; the device takes its own block back and refuses one more
// channel (error 46), keeping what it had.
TEST(DeviceAnalytics, LimitsAndControlBlockByDeviceType)
{
    struct Case {
        const char* what;
        int type, analog, ip;
        std::uint8_t channels;       // ability byte 4
        std::vector<int> limitBytes; // the limits that equal it; every other byte from 5 to 13 is 0
        std::vector<int> entries;    // control block entries on at first
        std::uint8_t kind;           // their analytics type
    };
    const std::vector<int> sixteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Channels do not always mean the first entries or the sum of analog and IP channels. The ATM
    // recorder with four channels analyses the first and third, so it reports 2 with entries 0 and
    // 2 on; the recorder of 20 channels stops at the 16 entries a control block has.
    const Case cases[] = {
        {"face camera", 70, 2, 0, 2, {6, 7, 8, 13}, {0, 1}, 9},
        {"face analysis server", 177, 0, 3, 3, {6, 7, 8, 13}, {0, 1, 2}, 9},
        {"face analysis server without channels", 177, 0, 0, 0, {}, {}, 9},
        {"hybrid recorder (its IP channels off)", 63, 4, 4, 4, {6, 7, 8}, {0, 1, 2, 3}, 3},
        {"recorder of 20 channels", 1, 20, 0, 16, {6, 7, 8}, sixteen, 3},
        {"ATM recorder: channels 1 and 3", 66, 4, 0, 2, {9}, {0, 2}, 5},
        {"ATM recorder of two channels", 66, 2, 0, 1, {9}, {0}, 5},
        {"ATM analyser", 61, 1, 2, 1, {9}, {0}, 5},
        {"people counter", 110, 2, 0, 2, {10}, {0, 1}, 6},
        {"judicial analysis server", 115, 0, 2, 2, {12}, {0, 1}, 8},
        {"stream analysis server", 124, 0, 2, 2, {6, 7, 8}, {0, 1}, 3},
    };
    ASSERT_TRUE(ZOLT_Init());
    vemu::CEmulator emu;
    std::string err;
    int index = 0;
    for (const Case& c : cases) {
        // The last byte of the hardware address follows the index, so no two devices share an
        // address.
        vemu::CDeviceSpec s = emutest::Device(c.what, c.type, {0x00, 0x40, 0x48, 0x6c, 0x00, std::uint8_t(index + 1)},
                                              kUser, kPassword, c.analog);
        s.ipChannels = c.ip;
        // The device's index must equal its place in cases, since the loop below uses one number
        // for both. After the loop index is the number of devices.
        ASSERT_EQ(emu.AddDevice(s, &err), index++) << err;
    }
    ASSERT_TRUE(emu.Start(&err)) << err;
    for (int dev = 0; dev < index; ++dev) {
        const Case& c = cases[dev];
        SCOPED_TRACE(c.what);
        const std::int32_t login = ZOLT_Login_V30(emu.Address(dev).c_str(), emu.Port(dev), kUser, kPassword, nullptr);
        ASSERT_GE(login, 0);
        std::uint8_t ability[44] = {};
        ASSERT_TRUE(ZOLT_GetDeviceAbility(login, ZOLT_ABILITY_VCA_DEV, nullptr, 0, ability, sizeof ability));
        EXPECT_EQ(ability[4], c.channels);
        // Bytes not listed must be zero, so a device that reports a limit for a kind it does not
        // run fails here.
        for (int b = 5; b <= 13; ++b) {
            const bool limited = std::find(c.limitBytes.begin(), c.limitBytes.end(), b) != c.limitBytes.end();
            EXPECT_EQ(ability[b], limited ? c.channels : 0) << "byte " << b;
        }

        std::vector<std::uint8_t> ctrl(148);
        std::uint32_t n = 0;
        ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_CTRLCFG, 0, ctrl.data(), 148, &n));
        for (int e = 0; e < 16; ++e) {
            const std::uint8_t* entry = ctrl.data() + 4 + 8 * e;
            const bool on = std::find(c.entries.begin(), c.entries.end(), e) != c.entries.end();
            EXPECT_EQ(entry[0], on ? 1 : 0) << "entry " << e;
            if (on) {
                EXPECT_EQ(entry[1], c.kind) << "entry " << e;
            }
        }
        EXPECT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_CTRLCFG, 0, ctrl.data(), 148)) << ZOLT_GetLastError();

        // One channel more, of the same kind.
        int spare = 0;
        // Finds the first entry that is off, which need not follow the last one on: for the
        // four-channel ATM recorder it is entry 1. The device without channels gives entry 0, so
        // even a first channel is one too many.
        while (spare < 16 && ctrl[std::size_t(4 + 8 * spare)])
            ++spare;
        // With all 16 entries on, as on the recorder of 20 channels, the block has no room to ask
        // for another channel, and the refusal cannot be tried.
        if (spare < 16) {
            std::vector<std::uint8_t> more = ctrl;
            more[std::size_t(4 + 8 * spare)] = 1;
            more[std::size_t(5 + 8 * spare)] = c.kind;
            EXPECT_FALSE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_CTRLCFG, 0, more.data(), 148));
            EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_MAX_NUM);
            std::vector<std::uint8_t> kept(148);
            // The refused block must not be applied in part; the device still returns the block it
            // accepted before.
            ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_CTRLCFG, 0, kept.data(), 148, &n));
            EXPECT_EQ(kept, ctrl);
        }
        ZOLT_Logout_V30(login);
    }
    emu.Stop();
    ZOLT_Cleanup();
}

// A device holds a written control block to the limits it reports, kind by kind and in all: here
// limits put in place of its own. A face-capture device counts its face captures against byte 13.
TEST(DeviceAnalytics, EachKindIsHeldToItsOwnLimit)
{
    struct Ability {
        int byte, value;
    };
    struct Case {
        const char* what;
        int dev;               // 0 the recorder, 1 the face camera
        std::uint8_t types[4]; // of channels 1-4, 0 off
        std::uint32_t error;
    };
    // Pairs of ability byte and limit; byte 4 is the limit over all kinds. For types 3, 3, 1, 2
    // each kind stays within its own limit, but four channels exceed the 3 of byte 4. For 3, 3, 3
    // the total fits, and the 2 of byte 8 is what refuses it.
    const std::vector<Ability> recorder = {{4, 3}, {6, 1}, {7, 1}, {8, 2}};
    const std::vector<Ability> camera = {{4, 4}, {6, 4}, {7, 1}, {13, 1}};
    const Case cases[] = {
        {"each kind at its limit", 0, {3, 3, 1, 0}, 0},
        {"each kind within its limit, more channels in all than the device analyses", 0, {3, 3, 1, 2},
         ZOLT_ERR_MAX_NUM},
        {"full behaviour above its limit", 0, {3, 3, 3, 0}, ZOLT_ERR_MAX_NUM},
        {"basic behaviour above its limit", 0, {1, 1, 0, 0}, ZOLT_ERR_MAX_NUM},
        {"advanced behaviour above its limit", 0, {0, 2, 2, 0}, ZOLT_ERR_MAX_NUM},
        {"a kind without a limit byte counts in all only", 0, {7, 7, 7, 0}, 0},
        {"a kind without a limit byte, more channels in all", 0, {7, 7, 7, 7}, ZOLT_ERR_MAX_NUM},
        {"face capture within byte 13", 1, {9, 10, 0, 0}, 0},
        {"face capture above byte 13 though byte 6 allows it", 1, {9, 9, 0, 0}, ZOLT_ERR_MAX_NUM},
        {"face recognition above its limit", 1, {10, 10, 0, 0}, ZOLT_ERR_MAX_NUM},
    };
    ASSERT_TRUE(ZOLT_Init());
    vemu::CEmulator emu;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(
        emu, {emutest::Device("recorder", 63, {0x00, 0x40, 0x48, 0x6d, 0x00, 1}, kUser, kPassword, 4),
              emutest::Device("camera", 70, {0x00, 0x40, 0x48, 0x6d, 0x00, 2}, kUser, kPassword, 4)}));
    std::int32_t logins[2];
    for (int dev = 0; dev < 2; ++dev) {
        std::vector<std::uint8_t> ability(44, 0);
        ability[0] = 44;
        for (const Ability& a : dev == 0 ? recorder : camera)
            ability[std::size_t(a.byte)] = std::uint8_t(a.value);
        // Puts the test's limits in place of the ability record the device would report. The
        // device checks control blocks against this same record, so it must be stored before the
        // first block is written.
        emu.Blocks(dev).PutRecord(vemu::kRecordAbilityBase + ZOLT_ABILITY_VCA_DEV, -1, 0, ability);
        logins[dev] = ZOLT_Login_V30(emu.Address(dev).c_str(), emu.Port(dev), kUser, kPassword, nullptr);
        ASSERT_GE(logins[dev], 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> ctrl(148, 0);
        ctrl[0] = 148;
        // Type 0 leaves the entry off, and entries from the fifth on stay zero. Each case writes a
        // complete block, so what an earlier case left on the device does not count towards the
        // limits.
        for (int k = 0; k < 4; ++k) {
            ctrl[std::size_t(4 + 8 * k)] = c.types[k] ? 1 : 0;
            ctrl[std::size_t(5 + 8 * k)] = c.types[k];
        }
        // A row with error 0 must be accepted, any other refused with exactly that error.
        const bool taken = ZOLT_SetDVRConfig(logins[c.dev], ZOLT_SET_VCA_CTRLCFG, 0, ctrl.data(), 148);
        EXPECT_EQ(taken, c.error == 0);
        if (!taken) {
            EXPECT_EQ(ZOLT_GetLastError(), c.error);
        }
    }
    emu.Stop();
    ZOLT_Cleanup();
}

TEST(DevConfigExit, ProcessEndsQuietlyWithoutCleanup)
{
    // The block runs in a child process, which ends with a session and an alarm channel still
    // open. std::exit does not destroy local objects, so neither the emulator nor the library is
    // shut down first. Exit code 3 tells a failed login from a crash or hang at exit.
    EXPECT_EXIT(
        {
            vemu::CEmulator emu;
            emutest::AddAndStart(emu, {emutest::TwoChannelCamera(kUser, kPassword)});
            ZOLT_Init();
            const std::int32_t id = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), kUser, kPassword, nullptr);
            ZOLT_SetupAlarmChan_V30(id);
            std::exit(id >= 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A scenario with a bad port is refused as a whole: the message names the port and no device is
// left behind.
TEST(EmulatorScenario, PortsOutsideTheRangeOrNotWholeAreRefused)
{
    // Each text is pasted into the JSON as it stands, so "8000.9" becomes a fraction and the one
    // with inner quotes a string. 65536 is one above the highest port, which the scenario at the
    // end must accept.
    for (const char* port : {"70000", "-1", "8000.9", "\"8000\"", "65536"}) {
        SCOPED_TRACE(port);
        vemu::CEmulator emu;
        std::string err;
        const std::string json = std::string(R"({"devices": [{"name": "cam", "address": "127.0.0.1", "port": )") +
                                 port + R"(, "accounts": [{"user": "a", "password": "b"}]}]})";
        EXPECT_FALSE(emu.LoadScenarioJson(json, &err));
        EXPECT_NE(err.find("port"), std::string::npos) << err;
        EXPECT_EQ(emu.DeviceCount(), 0);
    }
    vemu::CEmulator emu;
    EXPECT_TRUE(emu.LoadScenarioJson(
        R"({"devices": [{"address": "127.0.0.1", "port": 65535, "accounts": [{"user": "a", "password": "b"}]}]})"));
    EXPECT_EQ(emu.Spec(0).port, 65535);
}

} // namespace
