// Record files: the buffered writer's exact bytes, its failures, the size split with its names,
// and a recording stopped while data arrives.
#include "RecordFile.h"
#include "SysSetting.h"
#include "video_fixture.h"
#include <reelkit/spoolr.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <thread>

using namespace videotest;

namespace {

// Exposes the write position so that a file past 4 GB can be made sparse.
class PositionedBufferFile : public CBufferFile {
public:
    void SetWritePosition(quint64 pos) { m_nWritePos = pos; }
    DWORD Fill() const { return m_dwFill; }
};

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setting = CSysSetting::GetInstance();
        ASSERT_NE(setting, nullptr);
        savedBuffer = setting->m_nRecordBufferSize;
        savedMax = setting->m_nMaxRecFileSize;
        setting->m_nRecordBufferSize = 512; // KB
        setting->m_nMaxRecFileSize = 1;     // MB
    }
    void TearDown() override
    {
        setting->m_nRecordBufferSize = savedBuffer;
        setting->m_nMaxRecFileSize = savedMax;
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    static std::vector<BYTE> Bytes(std::size_t n, BYTE seed = 1)
    {
        std::vector<BYTE> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = BYTE(seed + i * 7);
        return v;
    }

    QTemporaryDir dir;
    CSysSetting* setting = nullptr;
    int savedBuffer = 0;
    int savedMax = 0;
};

} // namespace

TEST_F(RecordTest, BufferWritesOnlyWhenDataOverflowsAndCloseLeavesExactBytes)
{
    CBufferFile file;
    const QString path = Path(QStringLiteral("a.mp4"));
    ASSERT_TRUE(file.OpenFile(path));
    const DWORD size = file.GetBufferSize();
    ASSERT_EQ(size, 512u * 1024u);

    const auto data = Bytes(size + 1);
    ASSERT_TRUE(file.WriteData(data.data(), size)); // exactly the free space: still in memory
    EXPECT_EQ(QFileInfo(path).size(), 0);
    ASSERT_TRUE(file.WriteData(data.data() + size, 1)); // any more writes the full buffer
    EXPECT_EQ(QFileInfo(path).size(), qint64(size));
    EXPECT_EQ(file.GetWritePosition(), quint64(size));
    ASSERT_TRUE(file.CloseFile());
    const QByteArray onDisk = ReadFile(path);
    ASSERT_EQ(onDisk.size(), qint64(size) + 1);
    EXPECT_EQ(0, std::memcmp(onDisk.constData(), data.data(), data.size()));
    EXPECT_TRUE(file.CloseFile()); // nothing open: nothing to do
    EXPECT_FALSE(file.WriteData(data.data(), 1));
}

TEST_F(RecordTest, OneByteAndEmptyFilesAndRecreation)
{
    const QString path = Path(QStringLiteral("b.mp4"));
    const QString fresh = Path(QStringLiteral("c.mp4"));
    const mode_t oldMask = ::umask(022);
    ASSERT_TRUE(WriteFile(path, std::vector<std::uint8_t>(100, 'o'))); // an old file is truncated
    CBufferFile file;
    ASSERT_TRUE(file.OpenFile(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // A recording is the user's alone, a new file and an old one alike.
    CBufferFile other;
    ASSERT_TRUE(other.OpenFile(fresh));
    ASSERT_TRUE(other.CloseFile());
    ::umask(oldMask);
    for (const QString& p : {path, fresh}) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p.toStdString();
    }
    const BYTE one = 0x5A;
    ASSERT_TRUE(file.WriteData(&one, 1));
    ASSERT_TRUE(file.CloseFile());
    EXPECT_EQ(ReadFile(path), QByteArray(1, char(0x5A)));
    ASSERT_TRUE(file.OpenFile(path));
    ASSERT_TRUE(file.CloseFile());
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(RecordTest, OpenWhileOpenFailsAndLeavesTheOpenFileAlone)
{
    CBufferFile file;
    const QString first = Path(QStringLiteral("first.mp4"));
    const QString second = Path(QStringLiteral("second.mp4"));
    ASSERT_TRUE(file.OpenFile(first));
    const auto data = Bytes(1000);
    ASSERT_TRUE(file.WriteData(data.data(), 500));
    EXPECT_FALSE(file.OpenFile(second));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_EQ(file.GetFilePath(), first);
    ASSERT_TRUE(file.WriteData(data.data() + 500, 500));
    ASSERT_TRUE(file.CloseFile());
    EXPECT_EQ(ReadFile(first), QByteArray(reinterpret_cast<const char*>(data.data()), 1000));
}

TEST_F(RecordTest, OpenFailureIsReportedWithTheSystemError)
{
    CBufferFile file;
    EXPECT_FALSE(file.OpenFile(Path(QStringLiteral("no/such/folder/x.mp4"))));
    EXPECT_EQ(file.GetErrorCode(), ENOENT);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(RecordTest, FullDiskFailsTheWriteAndTheWriterStaysFailed)
{
    // /dev/full refuses every write with ENOSPC.
    CBufferFile file;
    ASSERT_TRUE(file.OpenFile(QStringLiteral("/dev/full")));
    const auto data = Bytes(file.GetBufferSize() + 10);
    EXPECT_FALSE(file.WriteData(data.data(), DWORD(data.size())));
    EXPECT_TRUE(file.HasFailed());
    EXPECT_EQ(file.GetErrorCode(), ENOSPC);
    EXPECT_FALSE(file.WriteData(data.data(), 1)); // nothing more is taken
    EXPECT_FALSE(file.CloseFile());                // and the close says the data is not all there
    EXPECT_FALSE(file.IsOpen());

    // The rest written at close fails the same way.
    ASSERT_TRUE(file.OpenFile(QStringLiteral("/dev/full")));
    EXPECT_TRUE(file.WriteData(data.data(), 10));
    EXPECT_FALSE(file.CloseFile());
}

TEST_F(RecordTest, WritesPastFourGigabytesLandAtTheirOffset)
{
    PositionedBufferFile file;
    const QString path = Path(QStringLiteral("big.mp4"));
    ASSERT_TRUE(file.OpenFile(path));
    const quint64 start = (quint64(1) << 32) - 100; // the buffer write crosses 4 GB
    file.SetWritePosition(start);
    const auto data = Bytes(file.GetBufferSize() + 300, 9);
    ASSERT_TRUE(file.WriteData(data.data(), DWORD(data.size())));
    ASSERT_TRUE(file.CloseFile());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(quint64(f.size()), start + data.size());
    ASSERT_TRUE(f.seek(qint64(start)));
    const QByteArray back = f.read(qint64(data.size()));
    EXPECT_EQ(0, std::memcmp(back.constData(), data.data(), data.size()));
}

TEST(RecordNames, DeviceAddressIsReducedToSafeCharacters)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"192.0.2.64", "192.0.2.64"},
        {"cam-1.example.org", "cam-1.example.org"},
        {"../../etc", "_._.._etc"},
        {"..", "_."},
        {"a/b\\c:d e", "a_b_c_d_e"},
        {"fe80::1%eth0", "fe80__1_eth0"},
        {"", "_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRecordFile::SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    const QDateTime t(QDate(2026, 3, 14), QTime(9, 5, 7));
    EXPECT_EQ(CRecordFile::RecordFolder(QStringLiteral("/rec/"), QStringLiteral("192.0.2.64"), 1, t),
              QStringLiteral("/rec/2026-03-14/192.0.2.64_1"));
    EXPECT_EQ(CRecordFile::RecordBasePath(QStringLiteral("/rec"), QStringLiteral("../x"), 2, t),
              QStringLiteral("/rec/2026-03-14/_._x_2/_._x_2_20260314 090507"));
}

TEST_F(RecordTest, RecordingWithoutSplitLeavesOneFileThatPlays)
{
    const QString base = Path(QStringLiteral("r_1_20260314 090507"));
    CRecordFile rec;
    ASSERT_TRUE(rec.Start(base));
    EXPECT_FALSE(rec.Start(base)); // already recording
    const auto stream = MakeStream(64, 48, 10, 40);
    ASSERT_TRUE(rec.OnRecordData(1, stream.data(), DWORD(reelkit::kHeaderBytes)));
    ASSERT_TRUE(rec.OnRecordData(1, stream.data(), DWORD(reelkit::kHeaderBytes))); // same header: no split
    ASSERT_TRUE(rec.OnRecordData(2, stream.data() + reelkit::kHeaderBytes,
                                 DWORD(stream.size() - reelkit::kHeaderBytes)));
    ASSERT_TRUE(rec.Stop());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("r_1_20260314 090507.mp4")});

    LONG port = -1;
    ASSERT_TRUE(Spoolr_GetPort(&port));
    ASSERT_TRUE(Spoolr_OpenFile(port, (base + QStringLiteral(".mp4")).toUtf8().constData()));
    EXPECT_EQ(Spoolr_GetFileFrames(port), 10u);
    Spoolr_FreePort(port);
}

TEST_F(RecordTest, SplitsAtTheConfiguredSizeAndOnAChangedHeader)
{
    const QString base = Path(QStringLiteral("s"));
    CRecordFile rec;
    ASSERT_TRUE(rec.Start(base));
    const auto header = Header(64, 48);
    const auto frame = MakeStream(64, 48, 1, 40);
    const std::vector<BYTE> frameRec(frame.begin() + reelkit::kHeaderBytes, frame.end());
    ASSERT_TRUE(rec.OnRecordData(1, header.data(), DWORD(header.size())));
    // Write frames until 1 MB has gone into part 0 and some into part 1.
    const qint64 limit = 1048576;
    qint64 written = qint64(header.size());
    while (written < limit + 3000) {
        ASSERT_TRUE(rec.OnRecordData(2, frameRec.data(), DWORD(frameRec.size())));
        written += qint64(frameRec.size());
    }
    EXPECT_EQ(rec.GetPartNumber(), 1);
    EXPECT_EQ(rec.GetFilePath(), base + QStringLiteral("(1).mp4"));
    // A changed header starts part 2 and is its first bytes.
    const auto other = Header(32, 24);
    ASSERT_TRUE(rec.OnRecordData(1, other.data(), DWORD(other.size())));
    EXPECT_EQ(rec.GetPartNumber(), 2);
    ASSERT_TRUE(rec.OnRecordData(2, frameRec.data(), DWORD(frameRec.size())));
    ASSERT_TRUE(rec.Stop());

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("s(0).mp4"), QStringLiteral("s(1).mp4"), QStringLiteral("s(2).mp4")}));
    const QByteArray part0 = ReadFile(base + QStringLiteral("(0).mp4"));
    const QByteArray part1 = ReadFile(base + QStringLiteral("(1).mp4"));
    const QByteArray part2 = ReadFile(base + QStringLiteral("(2).mp4"));
    EXPECT_GE(part0.size(), limit);
    EXPECT_LT(part0.size(), limit + qint64(frameRec.size()));
    // Every part starts with the header kept at that time; the total is every byte given.
    EXPECT_TRUE(part1.startsWith(QByteArray(reinterpret_cast<const char*>(header.data()), int(header.size()))));
    EXPECT_EQ(part1.size() - qint64(header.size()) + part0.size(), written + qint64(other.size()));
    EXPECT_TRUE(part2.startsWith(QByteArray(reinterpret_cast<const char*>(other.data()), int(other.size()))));
    EXPECT_EQ(part2.size(), qint64(other.size() + frameRec.size()));
}

TEST_F(RecordTest, SplitFailuresAreReported)
{
    const auto header = Header(64, 48);
    // Rename fails (a folder holds the numbered name): recording goes on, the old part keeps its name.
    {
        const QString base = Path(QStringLiteral("rn"));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("(0).mp4/inside")));
        CRecordFile rec;
        ASSERT_TRUE(rec.Start(base));
        ASSERT_TRUE(rec.OnRecordData(1, header.data(), DWORD(header.size())));
        ASSERT_TRUE(rec.OnRecordData(1, Header(1, 1).data(), DWORD(header.size())));
        EXPECT_TRUE(rec.IsRecording());
        EXPECT_TRUE(rec.GetFailureText().contains(QStringLiteral("(0).mp4")));
        EXPECT_TRUE(QFileInfo(base + QStringLiteral(".mp4")).isFile());
        ASSERT_TRUE(rec.Stop());
    }
    // Opening the next part fails: the recording stops and says so; later data is refused.
    {
        const QString base = Path(QStringLiteral("op"));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("(1).mp4")));
        CRecordFile rec;
        ASSERT_TRUE(rec.Start(base));
        ASSERT_TRUE(rec.OnRecordData(1, header.data(), DWORD(header.size())));
        EXPECT_FALSE(rec.OnRecordData(1, Header(1, 1).data(), DWORD(header.size())));
        EXPECT_FALSE(rec.IsRecording());
        EXPECT_FALSE(rec.GetFailureText().isEmpty());
        EXPECT_FALSE(rec.OnRecordData(2, header.data(), 4));
        // The changed header went into the closed part before the split, as every header does.
        const auto changed = Header(1, 1);
        QByteArray expected(reinterpret_cast<const char*>(header.data()), int(header.size()));
        expected.append(reinterpret_cast<const char*>(changed.data()), int(changed.size()));
        EXPECT_EQ(ReadFile(base + QStringLiteral("(0).mp4")), expected);
    }
    // A full disk stops the recording at the first failed write.
    {
        // The record file is a link to /dev/full, which refuses every write with ENOSPC.
        const QString base = Path(QStringLiteral("full"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), base + QStringLiteral(".mp4")));
        CRecordFile rec;
        setting->m_nMaxRecFileSize = 500;
        ASSERT_TRUE(rec.Start(base));
        const auto block = Bytes(600 * 1024);
        EXPECT_FALSE(rec.OnRecordData(2, block.data(), DWORD(block.size())));
        EXPECT_FALSE(rec.IsRecording());
        EXPECT_TRUE(rec.GetFailureText().contains(QString::number(ENOSPC)));
    }
}

TEST_F(RecordTest, OnlyAFailureTheRecordingWentOnAfterIsANotice)
{
    const auto header = Header(64, 48);
    const auto changed = Header(1, 1);
    struct Case {
        const char* what;
        const char* blocked; // a folder at this name below the base path, or empty
        bool recording;      // after the split
        bool notice;
    };
    const Case cases[] = {
        {"split without trouble", "", true, false},
        {"rename of the closed part fails", "(0).mp4/inside", true, true},
        {"the next part cannot be created", "(1).mp4", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString base = Path(QStringLiteral("notice%1").arg(n++));
        if (*c.blocked) {
            ASSERT_TRUE(QDir().mkpath(base + QString::fromUtf8(c.blocked))) << c.what;
        }
        CRecordFile rec;
        ASSERT_TRUE(rec.Start(base)) << c.what;
        QString text = QStringLiteral("untouched");
        EXPECT_FALSE(rec.TakeNotice(&text)) << c.what;
        ASSERT_TRUE(rec.OnRecordData(1, header.data(), DWORD(header.size()))) << c.what;
        EXPECT_EQ(bool(rec.OnRecordData(1, changed.data(), DWORD(changed.size()))), c.recording) << c.what;
        EXPECT_EQ(bool(rec.IsRecording()), c.recording) << c.what;
        EXPECT_EQ(bool(rec.TakeNotice(&text)), c.notice) << c.what;
        if (c.notice) {
            EXPECT_EQ(text, rec.GetFailureText()) << c.what;
            EXPECT_TRUE(text.contains(QStringLiteral("(0).mp4"))) << c.what;
        } else {
            EXPECT_EQ(text, QStringLiteral("untouched")) << c.what;
        }
        EXPECT_FALSE(rec.TakeNotice(&text)) << c.what << ": a notice is taken once";
        rec.Stop();
    }
}

TEST_F(RecordTest, StartWhileRecordingFailsWithTheOpenFailureTextAndTheRecordingGoesOn)
{
    const auto header = Header(64, 48);
    const QString base = Path(QStringLiteral("busy"));
    CRecordFile rec;
    ASSERT_TRUE(rec.Start(base));
    EXPECT_TRUE(rec.GetFailureText().isEmpty());
    EXPECT_FALSE(rec.Start(Path(QStringLiteral("other"))));
    EXPECT_EQ(rec.GetFailureText(), QString::fromUtf8("创建录像文件失败(%1)").arg(EBUSY));
    EXPECT_TRUE(rec.IsRecording());
    EXPECT_EQ(rec.GetFilePath(), base + QStringLiteral(".mp4"));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("other.mp4"))));
    ASSERT_TRUE(rec.OnRecordData(1, header.data(), DWORD(header.size())));
    ASSERT_TRUE(rec.Stop());
    EXPECT_EQ(ReadFile(base + QStringLiteral(".mp4")).size(), qint64(header.size()));

    // The same text as a file that cannot be created, with that error.
    QFile blocker(Path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(rec.Start(Path(QStringLiteral("file/below"))));
    EXPECT_EQ(rec.GetFailureText(), QString::fromUtf8("创建录像文件失败(%1)").arg(ENOTDIR));
}

TEST_F(RecordTest, StoppingWhileDataArrivesNeverTearsAFile)
{
    // The library's thread delivers whole frame records at full rate while the UI thread starts
    // and stops recordings; every file must hold the header and whole frames only. The files lie in
    // memory where the system has it (/dev/shm): each stop syncs its file, and beside other work
    // syncing large files on the disk each of the 200 syncs could wait seconds for their data.
    const QString shmRoot = QStringLiteral("/dev/shm");
    QTemporaryDir files(QFileInfo(shmRoot).isDir() && QFileInfo(shmRoot).isWritable()
                            ? shmRoot + QStringLiteral("/visagio-record-XXXXXX")
                            : dir.filePath(QStringLiteral("race-XXXXXX")));
    ASSERT_TRUE(files.isValid());
    const auto stream = MakeStream(32, 24, 1, 40);
    const std::vector<BYTE> header(stream.begin(), stream.begin() + reelkit::kHeaderBytes);
    const std::vector<BYTE> frameRec(stream.begin() + reelkit::kHeaderBytes, stream.end());
    auto rec = std::make_unique<CRecordFile>();
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread data([&] {
        while (!stop) {
            rec->OnRecordData(2, frameRec.data(), DWORD(frameRec.size()));
            ++delivered;
        }
    });
    // Under load the data thread may fill 1 MB before a stop: the split then runs on that thread
    // while the UI thread stops, which is part of what this covers.
    for (int i = 0; i < 200; ++i) {
        const QString base = files.filePath(QStringLiteral("x%1").arg(i));
        ASSERT_TRUE(rec->Start(base));
        rec->OnRecordData(1, header.data(), DWORD(header.size())); // as the channel does at start
        const int until = delivered + 5;
        while (delivered < until)
            std::this_thread::yield();
        ASSERT_TRUE(rec->Stop());
    }
    stop = true;
    data.join();
    for (int i = 0; i < 200; ++i) {
        const QStringList parts = QDir(files.path()).entryList(
            {QStringLiteral("x%1.mp4").arg(i), QStringLiteral("x%1(*).mp4").arg(i)}, QDir::Files);
        ASSERT_FALSE(parts.isEmpty()) << i;
        int frames = 0;
        for (const QString& f : parts) {
            const QByteArray bytes = ReadFile(files.filePath(f));
            reelkit::StreamParser parser;
            parser.Push(bytes.constData(), std::size_t(bytes.size()));
            reelkit::FrameRecord fr;
            for (auto item = parser.Next(nullptr, &fr); item != reelkit::StreamParser::Item::None;
                 item = parser.Next(nullptr, &fr))
                frames += item == reelkit::StreamParser::Item::Frame;
            EXPECT_EQ(parser.Buffered(), 0u) << f.toStdString();
            EXPECT_EQ(parser.SkippedBytes(), 0u) << f.toStdString();
        }
        EXPECT_GE(frames, 4) << i;
    }
}
