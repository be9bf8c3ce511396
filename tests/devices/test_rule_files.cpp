// Rule files of face analysis devices: export from one emulated device and import into another
// with the blocks read back equal, the dialog's progress and closing, the reader's bounds on
// outside input, the sealed stream password and the closing lines of failed operations.
#include "IntelRuleDlg.h"
#include "IntelRuleManager.h"
#include "PwdCrypto.h"
#include "SysSetting.h"
#include "dev_fixture.h"
#include "file_mode.h"
#include "log_text.h"
#include <tinyxml.h>
#include <vplat/text.h>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace devtest;

namespace {

using Block = std::vector<std::uint8_t>;

// Copies through memcpy because the block offsets need not be aligned for the type. The bytes land
// in the machine's own order.
void PutU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void PutF(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// A value a rule file holds exactly: three decimals.
float D3(double v)
{
    // The export and import are compared byte by byte, so a float that the text form rounds would
    // come back different. Rounding first, for example 0.48 * 1000 to 480 and back, gives a value
    // that three decimals reproduce.
    return float(std::round(v * 1000.0) / 1000.0);
}

// Writes 84 bytes: a four-byte count, then ten slots of x and y at 8 bytes each. The ten slots are
// filled even when the count is smaller, so a copy that stops at the count would show up in the
// comparison.
void Polygon(std::uint8_t* p, int points, double seed)
{
    PutU32(p, std::uint32_t(points));
    for (int i = 0; i < 10; ++i) {
        PutF(p + 4 + 8 * i, D3(seed + 0.01 * i));
        PutF(p + 8 + 8 * i, D3(0.5 - 0.02 * i));
    }
}

// The parts of one channel as a test device holds them: every byte the file covers set, the rest
// zero, floats with three decimals.
struct ChannelParts {
    Block stream = Block(492, 0), mask = Block(360, 0), face = Block(1108, 0);
    std::uint8_t draw[4] = {};
    int score = 0, similarity = 0;
};

// The channel number is worked into several fields, so that blocks written to the wrong channel
// differ. The structures begin with their own size in the first four bytes.
ChannelParts MakeParts(int channel)
{
    ChannelParts c;
    PutU32(c.stream.data(), 492);
    std::uint8_t* media = c.stream.data() + 4;
    media[0] = 1;
    std::strcpy(reinterpret_cast<char*>(media + 4), "10.1.1.9");
    // Low byte first: 0x5c and 0x21 make 0x215c, which is 8540. The port at dev[144] works the
    // same way, 0x1f40 being 8000.
    media[148] = 0x5c;
    media[149] = 0x21;   // port 8540
    media[150] = 2;
    std::uint8_t* dev = c.stream.data() + 224;
    std::strcpy(reinterpret_cast<char*>(dev), "127.0.0.11");
    dev[144] = 0x40;
    dev[145] = 0x1f;   // 8000
    dev[146] = std::uint8_t(channel);
    dev[147] = 1;
    dev[148] = 0;
    dev[149] = 3;
    std::strcpy(reinterpret_cast<char*>(dev + 156), "cam.example");
    // Three characters become six GBK bytes. No terminator is copied; the zeroed block supplies
    // it.
    const std::string user = vtext::ToGbk(QStringLiteral("操作员"));
    std::memcpy(dev + 220, user.data(), user.size());
    // Stored in clear in the device block, so the export test can search the file for it and the
    // comparison can tell whether the import recovered it.
    std::strcpy(reinterpret_cast<char*>(dev + 252), "s3cret-pw");
    c.draw[0] = 1;
    c.draw[2] = 1;
    c.draw[3] = std::uint8_t(channel);
    PutU32(c.mask.data(), 360);
    // A region takes 88 bytes, the enable byte's four plus an 84-byte polygon, so four of them
    // after the 8-byte head fill the 360. Enable alternates 0, 1, 0, 1 and the point counts run
    // from 3 to 6.
    for (int r = 0; r < 4; ++r) {
        c.mask[size_t(8 + 88 * r)] = std::uint8_t(r % 2);
        Polygon(c.mask.data() + 8 + 88 * r + 4, 3 + r, 0.125 * r);
    }
    PutU32(c.face.data(), 1108);
    // Five neighbouring bytes get different values, 13, 16, 19, 22 and 25 for channel 1, so two
    // fields swapped in the file cannot cancel out.
    for (int i = 4; i <= 8; ++i)
        c.face[size_t(i)] = std::uint8_t(i * 3 + channel);
    c.face[12] = 2;
    c.face[14] = 1;
    // Eight rules of 124 bytes, a 40-byte head and an 84-byte polygon. The first alone is switched
    // on, and the mode byte cycles through 0, 1 and 2, so that rules stored under a wrong index
    // are noticed.
    for (int r = 0; r < 8; ++r) {
        std::uint8_t* rule = c.face.data() + 16 + 124 * r;
        rule[0] = std::uint8_t(r == 0);
        rule[4] = 1;
        rule[5] = std::uint8_t(r % 3);
        PutF(rule + 4 + 4, 0.1f);
        PutF(rule + 4 + 8, 0.2f);
        PutF(rule + 4 + 12, 0.05f);
        PutF(rule + 4 + 16, 0.075f);
        PutF(rule + 4 + 20, 0.25f);
        PutF(rule + 4 + 24, 0.375f);
        PutF(rule + 4 + 28, 0.5f);
        PutF(rule + 4 + 32, 0.625f);
        Polygon(rule + 40, 4, 0.25);
    }
    c.score = 30 + channel;
    c.similarity = 70 + channel;
    return c;
}

// The first and third of the server's three channels on (a device takes no more than it analyses);
// the bytes of the other entries are kept all the same.
Block MakeCtrl()
{
    Block b(148, 0);
    PutU32(b.data(), 148);
    for (int i = 0; i < 16; ++i) {
        // Indexes count from zero, so 0 and 2 are the first and third channel. The entries reach
        // up to byte 132, and the rest of the 148 stays zero.
        b[size_t(4 + 8 * i)] = std::uint8_t(i == 0 || i == 2);
        b[size_t(5 + 8 * i)] = 9;
        b[size_t(6 + 8 * i)] = 1;
        b[size_t(7 + 8 * i)] = std::uint8_t(i % 3);
    }
    return b;
}

// Collects what the rule manager reports during a run. The three lists grow together, so one index
// names the text, status and percentage of the same report.
struct Lines {
    std::mutex mu;
    QStringList texts;
    QList<int> status, percent;
    // A static function, since the manager takes a plain callback and a user pointer; the pointer
    // brings back the object. The lock covers the three appends, so a report from another thread
    // cannot tear the lists apart.
    static void Cb(int, int pct, int st, QString text, void* user)
    {
        auto* self = static_cast<Lines*>(user);
        std::lock_guard<std::mutex> l(self->mu);
        self->texts << text;
        self->status << st;
        self->percent << pct;
    }
};

// Works with two devices of equal size: rules are put into m_a, exported from there and imported
// into m_b. FillSource and Snapshot talk to the device library directly, so the rule manager is
// not checked against itself.
class RuleFiles : public DevPageTest {
protected:
    static constexpr int kChannels = 3;
    void StartServers()
    {
        // Device 0 becomes the source and device 1 the target. The emulator commands in the tests
        // use these indexes.
        ASSERT_NO_FATAL_FAILURE(Start({FaceServer("127.0.0.81", 0x21, kChannels), FaceServer("127.0.0.82", 0x22, kChannels)}));
        m_a = Listed(0, QStringLiteral("源"));
        m_b = Listed(1, QStringLiteral("目标"));
        ASSERT_TRUE(m_a && m_b);
        // Points the rule folder into the temporary directory. The folder is not created here; the
        // dialog test checks that the dialog does it.
        CSysSetting::GetInstance()->SetIntelCfgPath(m_dir.filePath(QStringLiteral("IntelCfg")));
    }
    // Puts the parts of every channel into device a through the device library.
    void FillSource()
    {
        const std::int32_t login = m_a->GetLoginID();
        Block ctrl = MakeCtrl();
        // The control block belongs to the whole device, hence channel -1. It goes in before the
        // channels, which it switches on.
        ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_CTRLCFG, -1, ctrl.data(), 148));
        for (int c = 1; c <= kChannels; ++c) {
            ChannelParts p = MakeParts(c);
            ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_STREAMSRC, c, p.stream.data(), 492));
            ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_MASKREGION, c, p.mask.data(), 360));
            ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_FACESNAPCFG, c, p.face.data(), 1108));
            ZOLT_VCA_DRAW_MODE dm{};
            dm.dwSize = 12;
            // Copies the four draw bytes into the fields starting at byDspAddTarget, so these have
            // to stay adjacent in the structure.
            std::memcpy(&dm.byDspAddTarget, p.draw, 4);
            ASSERT_TRUE(ZOLT_SetVCADrawMode(login, c, &dm));
            ASSERT_TRUE(ZOLT_SetBehaviorParamKey(login, c, 101, p.score));
            ASSERT_TRUE(ZOLT_SetBehaviorParamKey(login, c, 102, p.similarity));
        }
    }
    // Every part the file covers, as a device holds it.
    QStringList Snapshot(const CDevicePtr& dev)
    {
        // Yields one entry for the control block and five for each channel, 16 for three channels.
        // The labels in front of the hex text tell a failed comparison's channel and part. A
        // refused read is reported by its EXPECT.
        const std::int32_t login = dev->GetLoginID();
        QStringList out;
        Block ctrl(148);
        std::uint32_t n = 0;
        EXPECT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_CTRLCFG, -1, ctrl.data(), 148, &n));
        out << QByteArray(reinterpret_cast<char*>(ctrl.data()), 148).toHex();
        for (int c = 1; c <= kChannels; ++c) {
            Block s(492), m(360), f(1108);
            EXPECT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_STREAMSRC, c, s.data(), 492, &n));
            EXPECT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_MASKREGION, c, m.data(), 360, &n));
            EXPECT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_FACESNAPCFG, c, f.data(), 1108, &n));
            ZOLT_VCA_DRAW_MODE dm{};
            EXPECT_TRUE(ZOLT_GetVCADrawMode(login, c, &dm));
            int score = 0, sim = 0;
            EXPECT_TRUE(ZOLT_GetBehaviorParamKey(login, c, 101, &score));
            EXPECT_TRUE(ZOLT_GetBehaviorParamKey(login, c, 102, &sim));
            out << QStringLiteral("ch%1 stream %2").arg(c).arg(QString::fromLatin1(QByteArray(reinterpret_cast<char*>(s.data()), 492).toHex()))
                << QStringLiteral("ch%1 mask %2").arg(c).arg(QString::fromLatin1(QByteArray(reinterpret_cast<char*>(m.data()), 360).toHex()))
                << QStringLiteral("ch%1 face %2").arg(c).arg(QString::fromLatin1(QByteArray(reinterpret_cast<char*>(f.data()), 1108).toHex()))
                << QStringLiteral("ch%1 draw %2 %3 %4 %5").arg(c).arg(dm.byDspAddTarget).arg(dm.byDspAddRule)
                       .arg(dm.byDspPicAddTarget).arg(dm.byDspPicAddRule)
                << QStringLiteral("ch%1 keys %2 %3").arg(c).arg(score).arg(sim);
        }
        return out;
    }
    BOOL Run(const CDevicePtr& dev, int mode, const QString& path, Lines& lines)
    {
        // The manager lives for this one call and works on the calling thread's time, so the lines
        // can be read once Run returns. The caller's Lines object must outlive the call, because
        // the manager holds its address.
        CIntelRuleManager mgr;
        mgr.SetDevID(dev->GetDevID());
        mgr.SetCallBack(&Lines::Cb, &lines);
        // Shortens the pause between attempts at a refused key, so that the restarted-analysis
        // case does not slow the tests.
        mgr.m_nKeyRetryWaitMs = 10;
        return mode == CIntelRuleManager::MODE_EXPORT ? mgr.ExportIntelRule(path) : mgr.ImportIntelRule(path);
    }
    QByteArray ReadAll(const QString& path)
    {
        // A file that cannot be opened gives an empty array, which the content checks of the
        // caller then reject.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    CDevicePtr m_a, m_b;
    QTemporaryDir m_dir;
};

// A small rule file with one channel, for the reader's cases.
const char kOneChannel[] = R"(<?xml version="1.0" encoding="utf-8" standalone="yes" ?>
<Device IP="1.2.3.4" Port="8000">
  <VcaCtrlCfg><VcaCtrlInfo Index="0"><Enable>300</Enable><VcaType>2</VcaType><StreamWithVCA>1</StreamWithVCA><Mode>0</Mode></VcaCtrlInfo></VcaCtrlCfg>
  <Channel ChanIndex="1">
    <StreamCfg><DevChanInfo><DvrIP><IpV4>10.0.0.1</IpV4></DvrIP><DvrPort>8000</DvrPort><Channel>1</Channel><TransProtocol>0</TransProtocol><TransMode>0</TransMode><FactoryType>0</FactoryType><Domain></Domain><UserName>USER</UserName><Password>PASSWORD</Password></DevChanInfo></StreamCfg>
    <VcaDrawMode><DspAddTarget>300</DspAddTarget></VcaDrawMode>
    <FaceSnapCfg><SnapTime>1</SnapTime><SnapInterval>2</SnapInterval><SnapThreshold>3</SnapThreshold><GenerateRate>4</GenerateRate><Sensitive>5</Sensitive><PictureParam><PicSize>1</PicSize><PicQuality>2</PicQuality></PictureParam>
RULES
    </FaceSnapCfg>
    <MaskRegionList><MaskRegion Index="0"><Enable>1</Enable><Polygon PointNum="POINTS"><Point Index="0"><fX>0.5</fX><fY>0.25</fY></Point></Polygon></MaskRegion></MaskRegionList>
    <KeyParam><FaceScore>40</FaceScore><FaceSimilarity>80</FaceSimilarity></KeyParam>
  </Channel>
</Device>
)";

// Fills the template's upper-case placeholders. Replacement is case-sensitive, so UserName and
// Password as element names stay intact, and the inserted values must not contain a placeholder
// that is replaced later. Fewer than 8 rules leaves out the highest indexes: 7 omits Index 7.
QByteArray OneChannel(const QByteArray& user, const QByteArray& password, const QByteArray& points, int rules = 8)
{
    QByteArray rulesText;
    for (int i = rules - 1; i >= 0; --i)   // in reverse: the order does not matter
        rulesText += QByteArray("<SingleFaceSnapCfg Index=\"") + QByteArray::number(i)
                     + "\"><Active>1</Active><SizeFilter><Active>1</Active><Mode>0</Mode>"
                       "<MaxRect><fX>0.1</fX><fY>0.1</fY><fWidth>0.5</fWidth><fHeight>0.5</fHeight></MaxRect>"
                       "<MinRect><fX>0</fX><fY>0</fY><fWidth>0.1</fWidth><fHeight>0.1</fHeight></MinRect>"
                       "</SizeFilter></SingleFaceSnapCfg>\n";
    QByteArray text(kOneChannel);
    text.replace("USER", user).replace("PASSWORD", password).replace("POINTS", points).replace("RULES", rulesText);
    return text;
}

} // namespace

TEST_F(RuleFiles, ExportThenImportIntoAnotherDeviceGivesEqualBlocks)
{
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(FillSource());
    const QString path = m_dir.filePath(QStringLiteral("rules.xml"));
    Lines out;
    // Under a mask of 022 a file created with default permissions would be readable by others, so
    // the mode checked below has to come from the export. The mask belongs to the whole process
    // and is restored before the first assertion that could leave the test.
    const mode_t oldMask = ::umask(022);
    const BOOL bExported = Run(m_a, CIntelRuleManager::MODE_EXPORT, path, out);
    ::umask(oldMask);
    ASSERT_TRUE(bExported);
    // Device addresses and accounts: the file is the user's alone.
    EXPECT_EQ(vtest::FileMode(path), 0600);
    EXPECT_EQ(out.texts.last(), QStringLiteral("智能配置导出结束,导出文件为:%1").arg(path));
    // A status of 0 marks a report of failure; a clean export contains none.
    EXPECT_FALSE(out.status.contains(0)) << out.texts.join('\n').toStdString();
    // 3 channels from 1: 20 after the control block, then 46, 72, 100.
    EXPECT_TRUE(out.percent.contains(46));
    // The figures fit a whole-number share of 80 / 3 = 26 per channel: 20 + 26 is 46 and 20 + 52
    // is 72. The last step is reported as 100 and not as 98.
    EXPECT_TRUE(out.percent.contains(72));
    EXPECT_EQ(out.percent.last(), 100);
    const QByteArray file = ReadAll(path);
    EXPECT_TRUE(file.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n"));
    EXPECT_FALSE(file.contains("s3cret"));   // the stream password is sealed
    // The account name stands in the file as its GBK bytes, whatever the declaration says about
    // encoding. The import has to hand the same bytes to the other device.
    EXPECT_TRUE(file.contains(QByteArray::fromStdString(vtext::ToGbk(QStringLiteral("操作员")))));

    // The target's analysis library restarted: key 101 is refused until a stream source arrives.
    ASSERT_EQ(m_emu.ExecuteControl("analysis 1 restart").substr(0, 2), "ok");
    Lines in;
    // Success here depends on the stream source reaching the device before key 101 finally goes
    // through, with the shortened retry wait bridging a refusal in between.
    ASSERT_TRUE(Run(m_b, CIntelRuleManager::MODE_IMPORT, path, in));
    EXPECT_EQ(in.texts.last(), QStringLiteral("智能配置导入结束"));
    EXPECT_FALSE(in.status.contains(0)) << in.texts.join('\n').toStdString();
    for (int c = 1; c <= kChannels; ++c)
        EXPECT_TRUE(in.texts.contains(QStringLiteral("导入通道%1 参数成功").arg(c)));
    // Both devices are read afresh. Equal stream blocks also mean that the sealed password was
    // opened again during the import, since the device holds it in clear.
    const QStringList a = Snapshot(m_a), b = Snapshot(m_b);
    ASSERT_EQ(a.size(), b.size());
    // Compared entry by entry, after the size check has made the indexes valid, so a difference
    // names its channel and part instead of printing the complete lists.
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(b[i].toStdString(), a[i].toStdString());
}

TEST_F(RuleFiles, TheDialogRunsTheWorkAndClosesOnceItEnded)
{
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(FillSource());
    vfilechooser::CScript files;
    const QString path = m_dir.filePath(QStringLiteral("IntelCfg/dialog.xml"));
    // The file chooser opens while the dialog initialises, so both the answer and the dialog's
    // parameters must be in place before EnsureInitDialog.
    files.Queue(path);
    CIntelRuleDlg dlg;
    dlg.SetIntelRuleParam(CIntelRuleDlg::MODE_EXPORT, m_a->GetDevID());
    dlg.EnsureInitDialog();
    ASSERT_EQ(files.Requests().size(), 1);
    // The default name in the rule folder, which now exists.
    EXPECT_EQ(files.Requests()[0].initialPath,
              m_dir.filePath(QStringLiteral("IntelCfg/智能规则配置_127.0.0.81_%1.xml").arg(m_emu.Port(0))));
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("IntelCfg"))).exists());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("智能规则导出"));
    // The work runs on a worker thread and its lines reach the list through the event loop. A
    // finished worker therefore does not mean a complete list, and progress and rows are waited
    // for as well.
    EXPECT_TRUE(WaitFor([&] { return dlg.IsWorkDone() && dlg.m_progress->value() == 100 && dlg.m_listProgress->rowCount() >= 8; }));
    // The end line is the last line to come.
    const QString endLine = QStringLiteral("智能配置导出结束,导出文件为:%1").arg(path);
    // The result of this wait is not checked, as the expectation on the last row below reports a
    // missing line with its text. The null test covers a row that exists before its text cell is
    // set.
    WaitFor([&] {
        const int n = dlg.m_listProgress->rowCount();
        return dlg.m_listProgress->item(n - 1, 1) && dlg.m_listProgress->item(n - 1, 1)->text() == endLine;
    });
    // Delivers what is still queued before the rows are counted again, so a line arriving after
    // the end line would be caught.
    vtest::DeliverQueued();
    const int rows = dlg.m_listProgress->rowCount();
    EXPECT_EQ(dlg.m_listProgress->item(rows - 1, 1)->text(), endLine);
    EXPECT_EQ(dlg.m_listProgress->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_TRUE(QFile::exists(path));
    // The worker's procedure left its end line.
    EXPECT_TRUE(testlog::LogText().contains(QStringLiteral("智能配置导入导出处理线程结束")));
    // The button works as a toggle: the first press hides the list and changes the caption, the
    // second brings the list back.
    dlg.OnBnClickedShowDetail();
    EXPECT_TRUE(dlg.m_listProgress->isHidden());
    EXPECT_EQ(dlg.m_btnShowDetail->text(), QStringLiteral("显示详情>>"));
    dlg.OnBnClickedShowDetail();
    EXPECT_FALSE(dlg.m_listProgress->isHidden());
    // With the work finished, closing goes through without the warning that a running export would
    // raise.
    dlg.reject();
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

// The counterpart to the dialog test above: the device is silenced before the dialog starts, so
// the export cannot finish before the attempt to close it.
TEST_F(RuleFiles, ClosingWhileTheWorkRunsIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartServers());
    // A device that never answers keeps the worker busy until it goes offline.
    m_emu.SetMute(0, true);
    vfilechooser::CScript files;
    files.Queue(m_dir.filePath(QStringLiteral("busy.xml")));
    CIntelRuleDlg dlg;
    dlg.SetIntelRuleParam(CIntelRuleDlg::MODE_EXPORT, m_a->GetDevID());
    dlg.EnsureInitDialog();
    EXPECT_FALSE(dlg.IsWorkDone());
    dlg.reject();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("智能配置参数导出操作正在进行中,请稍候...")});
    // Going offline ends the wait for an answer. The dialog is a local object, so the worker has
    // to be finished before the test leaves its scope.
    ASSERT_TRUE(m_emu.SetOnline(0, false));
    EXPECT_TRUE(WaitFor([&] { return dlg.IsWorkDone(); }));
    // Puts the device back into its normal state, answering and online, before the remaining steps
    // and the fixture's cleanup.
    m_emu.SetMute(0, false);
    ASSERT_TRUE(m_emu.SetOnline(0, true));
    // Lets the worker's last queued reports arrive, then clears the refusal box, so the final
    // check sees just what the second attempt to close produces.
    vtest::DeliverQueued();
    m_boxes.Clear();
    dlg.reject();
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

TEST_F(RuleFiles, FailedExportAndPartialImportSayWhatHappened)
{
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(FillSource());
    // A folder that does not exist: no file, and no success line.
    const QString nowhere = m_dir.filePath(QStringLiteral("no/such/folder/rules.xml"));
    Lines out;
    // The export must neither create the missing folders nor report success; the last line names
    // the path and carries status 0.
    EXPECT_FALSE(Run(m_a, CIntelRuleManager::MODE_EXPORT, nowhere, out));
    EXPECT_EQ(out.texts.last(), QStringLiteral("智能配置导出失败,未能生成导出文件:%1").arg(nowhere));
    EXPECT_EQ(out.status.last(), 0);
    EXPECT_FALSE(QFile::exists(nowhere));

    // A file with channel 1 only: channels 2 and 3 are not found, and the end line counts.
    const QString path = m_dir.filePath(QStringLiteral("one.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(OneChannel("u", "pw", "3"));
    // Closing flushes the text to disk; the import opens the file by its path and would otherwise
    // find it incomplete.
    f.close();
    Lines in;
    // One imported channel is enough for the return value to be true. The shortfall is told by the
    // end line, its count and its status of 0, so callers cannot rely on the return value alone.
    EXPECT_TRUE(Run(m_b, CIntelRuleManager::MODE_IMPORT, path, in));
    EXPECT_TRUE(in.texts.contains(QStringLiteral("读取通道2智能配置信息失败,停止导入(失败原因:未找到通道配置信息项)")));
    EXPECT_TRUE(in.texts.contains(QStringLiteral("导入通道1 参数成功")));
    EXPECT_EQ(in.texts.last(), QStringLiteral("智能配置导入结束,3个通道中1个导入成功"));
    EXPECT_EQ(in.status.last(), 0);
    // Progress still reaches 100 although two channels were skipped, because it measures how far
    // the run got and not its success.
    EXPECT_EQ(in.percent.last(), 100);
}

// Each case varies one part of the template and looks at the raw block ReadChannel filled, at
// fixed offsets. Result 0 means the channel was accepted; the refusals have their own numbers.
TEST_F(RuleFiles, TheReaderBoundsWhatTheFileSays)
{
    bool sealed = false;
    const QString protectedPwd = vpwd::ProtectRuleFileField("pw-1", &sealed);
    // The "sealed password" case needs a value that really was sealed, so the test stops if
    // protection was not applied.
    ASSERT_TRUE(sealed);
    const std::string longUser = vtext::ToGbk(QStringLiteral("用户名称很长很长很长很长很长很长很长很长"));   // 40 bytes
    struct Case {
        const char* what;
        QByteArray file;
        int result;
        // Empty for the refused files: after a failure the block's content is not examined.
        std::function<void(const std::uint8_t*)> check;
    };
    auto dword = [](const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    const std::uint8_t* userField = nullptr;
    (void)userField;
    // Offsets into the block: the stream part starts at 12 and the mask part at 1612, which is 12
    // + 492 + 1108. Adding 8 for the head and 4 for the enable bytes gives the first point count.
    // A 300 from the template is cut to a byte, 300 - 256 = 44.
    const Case cases[] = {
        {"point count above the ten slots", OneChannel("u", "pw", "12"), 0,
         [&](const std::uint8_t* b) { EXPECT_EQ(dword(b + 1612 + 8 + 4), 10u); }},
        {"negative point count", OneChannel("u", "pw", "-5"), 0,
         [&](const std::uint8_t* b) { EXPECT_EQ(dword(b + 1612 + 8 + 4), 0u); }},
        {"byte field keeps its low bits", OneChannel("u", "pw", "1"), 0, [](const std::uint8_t* b) { EXPECT_EQ(b[4], 44); }},
        {"long user name cut at a character", OneChannel(QByteArray::fromStdString(longUser), "pw", "1"), 0,
         [&](const std::uint8_t* b) {
             // Twelve bytes in front of the stream part, then the same 224 and 220 that MakeParts
             // uses for the account name.
             const char* u = reinterpret_cast<const char*>(b + 12 + 224 + 220);
             // The name field is 32 bytes, from 220 to 252, which leaves 31 beside the terminator.
             // GBK takes two bytes for each of these characters, so 15 of them, 30 bytes, fit.
             EXPECT_EQ(std::strlen(u), 30u);   // 31 would split a character
             EXPECT_EQ(std::string(u), longUser.substr(0, 30));
         }},
        {"clear password", OneChannel("u", "plain-pw", "1"), 0,
         [](const std::uint8_t* b) { EXPECT_STREQ(reinterpret_cast<const char*>(b + 12 + 224 + 252), "plain-pw"); }},
        {"clear password too long", OneChannel("u", "0123456789abcdefXYZ", "1"), 0,
         [](const std::uint8_t* b) {
             // Nineteen characters are cut to fifteen, and the string still ends in a zero inside
             // the field.
             EXPECT_STREQ(reinterpret_cast<const char*>(b + 12 + 224 + 252), "0123456789abcde");
         }},
        {"sealed password", OneChannel("u", protectedPwd.toLatin1(), "1"), 0,
         [](const std::uint8_t* b) { EXPECT_STREQ(reinterpret_cast<const char*>(b + 12 + 224 + 252), "pw-1"); }},
        {"sealed elsewhere", OneChannel("u", "vrp1:" + QByteArray(60, 'A'), "1"), 6, nullptr},
        {"a face rule missing", OneChannel("u", "pw", "1", 7), 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TiXmlDocument> doc = CIntelRuleManager::ParseRuleFile(c.file);
        ASSERT_TRUE(doc);
        // A new zeroed block for each case, so no value from the previous file can satisfy a
        // check.
        Block block(CIntelRuleManager::CHAN_BLOCK_SIZE, 0);
        int score = 0, sim = 0;
        // The document owns the element passed in and stays alive through the call. A password
        // sealed elsewhere gives 6 and is not passed on as if it were clear text; seven face rules
        // instead of eight give 4.
        EXPECT_EQ(CIntelRuleManager::ReadChannel(doc->RootElement(), 1, block.data(), score, sim), c.result);
        if (c.check)
            c.check(block.data());
        if (c.result == 0) {
            EXPECT_EQ(score, 40);
            EXPECT_EQ(sim, 80);
        }
    }
    // Refused before parsing: too large, too deep, a document type.
    QByteArray deep = "<a>";
    // Opens a hundred elements inside the first without closing them. Nesting like this would
    // drive a recursive parser deeper with each level, so it is turned away beforehand.
    for (int i = 0; i < 100; ++i)
        deep += "<b>";
    // A declaration's quoted value may hold '>' and end tags: the parser reads past them.
    QByteArray hidden = "<Device>";
    // The end tags here sit inside a quoted value and close nothing. A depth check that counted
    // them would see the nesting stay level while the parser goes deeper with each round.
    for (int i = 0; i < 20000; ++i)
        hidden += "<a><a><a><a><a><a><a><a><?xml version=\"</a></a></a></a></a></a></a></a></a>\"?>";
    // The first entry is one byte over the limit, so it tests the boundary itself. The last one is
    // short and shallow and fails for being no XML.
    const QByteArray refused[] = {
        QByteArray(int(CIntelRuleManager::kMaxFileBytes) + 1, ' '),
        deep,
        hidden,
        QByteArray("<!DOCTYPE d [<!ENTITY x \"y\">]><Device/>"),
        QByteArray("not xml at all <"),
    };
    // A refusal is a null pointer, so callers have to test the result before asking for the root
    // element.
    for (const QByteArray& r : refused)
        EXPECT_FALSE(CIntelRuleManager::ParseRuleFile(r));
}
