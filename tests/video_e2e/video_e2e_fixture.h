// Shared set-up of the end-to-end video tests: a camera and a recorder in the in-process emulator,
// both in the device list, record and capture folders in a temporary folder, and helpers.
#pragma once
#include "emulated_device.h"
#include "DbRecords.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "test_stores.h"
#include "emulator_devices.h"
#include "telvane.h"
#include "video.h"
#include "video_fixture.h"

#include <gtest/gtest.h>
#include <reelkit/reelview.h>
#include <reelkit/stream.h>
#include <vplat/msgwindow.h>
#include <vplat/paths.h>
#include <vplat/text.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <vector>

namespace ve2e {

// The emulated devices are created with this name and password and the helpers log in with them,
// so both sides change together.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "video-pass-7";
// Indexes of the devices in the emulator, given by the order in which SetUp adds them.
constexpr int kCamera = 0;
constexpr int kRecorder = 1;

// The recorder's recorded parts of channel 1 (local time).
inline std::int64_t SpanAStart() { return vemu::ParseLocalTime("2026-03-14 11:59:50"); }
// The first part lasts 20 s and the second 10 s, with a gap of 50 s between them. Several tests
// count frames and positions from these times, so a change here changes their expected numbers.
inline std::int64_t SpanAStop() { return vemu::ParseLocalTime("2026-03-14 12:00:10"); }
inline std::int64_t SpanBStart() { return vemu::ParseLocalTime("2026-03-14 12:01:00"); }
inline std::int64_t SpanBStop() { return vemu::ParseLocalTime("2026-03-14 12:01:10"); }

// A text in another format is not reported: it gives an invalid time, with 0 in the date fields
// and -1 in the clock fields.
inline ZOLT_TIME SdkTime(const char* text)
{
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return ZOLT_TIME{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                     t.time().second()};
}

// Runs the UI loop for ms (lets paint events and posted messages run).
inline void Pump(int ms)
{
    // The condition is never true, so the wait runs its full time.
    videotest::WaitFor([] { return false; }, ms);
}

// A view that also records the window messages it gets.
class CTestView : public CReelView {
public:
    // Shown at once, because a hidden widget gets no paint events and PaintedFrames would stay at
    // 0.
    CTestView()
    {
        resize(352, 288);
        show();
    }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Noted before the base class handles it; the view still behaves as usual and its result
        // is passed on.
        m_messages.push_back(msg);
        return CReelView::OnMessage(msg, wParam, lParam);
    }
    int Count(UINT msg) const { return int(std::count(m_messages.begin(), m_messages.end(), msg)); }
    std::vector<UINT> m_messages;
};

// A plain window that records its messages (the main window, a file-end receiver).
class CMessageSink : public QObject, public CMsgReceiver {
public:
    // QObject is the first base, so it is already built when its pointer is handed to
    // CMsgReceiver.
    CMessageSink() : CMsgReceiver(this) {}
    // Messages end here: they are noted and answered with 0.
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        m_messages.push_back(msg);
        return 0;
    }
    int Count(UINT msg) const { return int(std::count(m_messages.begin(), m_messages.end(), msg)); }
    std::vector<UINT> m_messages;
};

// Builds the whole set-up anew for each test, so that counters, logins and settings start from the
// same state. The parts that outlive a test, namely the stores and the singletons, are cleared in
// TearDown or set again in SetUp.
class VideoE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const bool opened = TestStores().m_ResStore.OpenConnection() != FALSE;
        ASSERT_TRUE(opened);
        ASSERT_TRUE(TestStores().m_ResStore.CreateTable());
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(ZOLT_Init());

        vemu::CDeviceSpec cam = emutest::Device("门口摄像机", 70, {0x00, 0x40, 0x48, 0x5a, 0x00, 0x01}, kUser, kPassword, 2);
        vemu::CDeviceSpec rec = emutest::Device("录像机", 1, {0x00, 0x40, 0x48, 0x5a, 0x00, 0x02}, kUser, kPassword, 2);
        cam.address = rec.address = "127.0.0.1";
        // The live test expects this rate in the stream header, and the playback test counts its
        // 200 frames by it.
        cam.frameRate = rec.frameRate = 25;
        // Recordings exist on the recorder's channel 1 only; tests use channel 2 as the one
        // without any.
        rec.recordings = {{1, SpanAStart(), SpanAStop()}, {1, SpanBStart(), SpanBStop()}};
        static_assert(kCamera == 0 && kRecorder == 1, "devices are added in this order");
        // A fatal failure inside the helper would only leave the helper. The macro ends SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam, rec}));

        // The settings object is shared by the whole process, so every value that a test may
        // depend on is set again here.
        CSysSetting* s = CSysSetting::GetInstance();
        s->SetRecordPath(dir.filePath(QStringLiteral("Record")));
        s->SetCapPicPath(dir.filePath(QStringLiteral("Capture")));
        s->m_nReserveSize = 0;
        s->m_nMaxRecFileSize = 1;
        s->m_nRecordBufferSize = 512;
        s->m_nCapPicType = 1;
        s->m_nCapPicResolution = 0;
        s->m_nCapPicQuality = 0;

        // Must come after the emulator has started, because AddToList logs in to the device.
        camera = AddToList(kCamera, QStringLiteral("门口"));
        recorder = AddToList(kRecorder, QStringLiteral("录像机"));
        ASSERT_TRUE(camera && recorder);
        g_nRecordChanCount = 0;
    }

    // References go first, then the managers, the stored devices and the library. The emulator
    // stops last, so the devices can still be reached while the others shut down.
    void TearDown() override
    {
        vmsg::SetMainWindow(0);
        camera = nullptr;
        recorder = nullptr;
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        std::vector<CDeviceRecord> devices;
        // The store is shared between tests, so devices left in it would turn up in the next
        // test's list.
        TestStores().m_ResStore.GetAllDevices(devices);
        for (const CDeviceRecord& d : devices)
            TestStores().m_ResStore.DelDeviceByID(d.m_strDevID);
        ZOLT_Cleanup();
        emu.Stop();
    }

    // Logs in before adding, and returns the object that the list gives for the ID, so that tests
    // work on the listed one. Any failure gives null, which SetUp asserts against.
    CDevicePtr AddToList(int dev, const QString& name)
    {
        CDevicePtr p = CDevicePtr::Adopt(new CDevice);
        p->SetDevParams(emutest::DeviceParam(emu, dev, kUser, kPassword, name));
        if (!p->Login() || !CDeviceManager::GetInstance()->AddDevice(p))
            return nullptr;
        return CDeviceManager::GetInstance()->GetDeviceByID(p->GetDevID());
    }

    // The channel knows its device only by ID and is not added to any list here.
    CChannelPtr MakeChannel(const CDevicePtr& dev, int index)
    {
        CChannelPtr c = CChannelPtr::Adopt(new CChannel);
        c->SetDevID(dev->GetDevID());
        c->SetChanIndex(index);
        c->SetName(QStringLiteral("通道%1").arg(index));
        return c;
    }

    // Opens a login of its own, apart from the one that the listed device holds. A result of -1
    // means failure.
    LONG Login(int dev)
    {
        return ZOLT_Login_V30(emu.Address(dev).c_str(), emu.Port(dev), kUser, kPassword, nullptr);
    }

    // Members are destroyed in reverse order, so the folder is removed only after the devices and
    // the emulator are gone.
    QTemporaryDir dir;
    vemu::CEmulator emu;
    CDevicePtr camera;
    CDevicePtr recorder;
};

// Every record of a stream file, and whether the bytes were whole records only.
struct ParsedStream {
    // Headers and frames each keep their order in the file, but how they were mixed is not
    // recorded.
    std::vector<reelkit::StreamHeader> headers;
    std::vector<reelkit::FrameRecord> frames;
    bool startsWithHeader = false;
    bool clean = false; // no skipped or left-over bytes
};

// Pushes all bytes at once and takes records out until none is left.
inline ParsedStream ParseStream(const QByteArray& bytes)
{
    ParsedStream out;
    // Checked on the raw bytes, because the parser can skip bytes before a header and would then
    // still report one.
    out.startsWithHeader = bytes.startsWith("VRKH");
    reelkit::StreamParser parser;
    parser.Push(bytes.constData(), std::size_t(bytes.size()));
    reelkit::StreamHeader h;
    reelkit::FrameRecord f;
    for (;;) {
        const auto item = parser.Next(&h, &f);
        if (item == reelkit::StreamParser::Item::None)
            break;
        if (item == reelkit::StreamParser::Item::Header)
            out.headers.push_back(h);
        else
            out.frames.push_back(f);
    }
    // A file cut off inside its last frame leaves bytes in the parser and is not clean, though its
    // earlier frames are still returned.
    out.clean = parser.SkippedBytes() == 0 && parser.Buffered() == 0;
    return out;
}

} // namespace ve2e
