// Frames taken from video: the stream source dialog, the small player, the frame capture dialog,
// and a person registered with a face from a paused recording.
#include "AddBlacklistDlg.h"
#include "CapVideoPicDlg.h"
#include "Channel.h"
#include "IPAddressCtrl.h"
#include "ImageArea.h"
#include "Player.h"
#include "RgnUnit.h"
#include "StreamCfgDlg.h"
#include "VideoPlayerDlg.h"
#include "address_keys.h"
#include "blacklist_fixture.h"
#include "live_fixture.h"
#include <reelkit/reelview.h>
#include <reelkit/spoolr.h>
#include <reelkit/stream.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using livetest::WaitFor;

namespace {

// A record file of count frames of a synthetic person's photo, intervalMs apart.
bool WriteRecording(const QString& path, int person, int count, int intervalMs, int width = 480, int height = 360)
{
    reelkit::StreamHeader hd;
    hd.width = std::uint16_t(width);
    hd.height = std::uint16_t(height);
    hd.frameRate = std::uint16_t(1000 / intervalMs);
    hd.startTimeMs = 1700000000000;
    std::vector<std::uint8_t> out = reelkit::EncodeHeader(hd);
    const QByteArray jpeg = bltest::PhotoOf(person);
    for (int i = 0; i < count; ++i)
        reelkit::AppendFrame(out, 1700000000000 + std::int64_t(i) * intervalMs, std::uint32_t(i), jpeg.constData(),
                             std::size_t(jpeg.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(out.data()), qint64(out.size())) == qint64(out.size());
}

class CaptureVideo : public livetest::LiveTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveTest::SetUp());
        ASSERT_TRUE(m_dir.isValid());
        CStreamCfgDlg::ResetKeptValues();
        vemu::CDeviceSpec server = livetest::Camera("server", 0x31, 0, 177);
        server.ipChannels = 1;
        server.startIpChannel = 33;
        ASSERT_NO_FATAL_FAILURE(StartDevices({server, livetest::Camera("camera", 0x32, 1)}));
    }
    void TearDown() override
    {
        CStreamCfgDlg::ResetKeptValues();
        LiveTest::TearDown();
    }
    QString Recording(const char* name, int person, int count, int intervalMs)
    {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(WriteRecording(path, person, count, intervalMs));
        return path;
    }
    void Fill(CStreamCfgDlg& dlg, const QString& address, const char* user, const char* password, int port, int channel)
    {
        dlg.m_ipAddress->SetAddress(address);
        dlg.m_editUser->setText(QString::fromUtf8(user));
        dlg.m_editPassword->setText(QString::fromUtf8(password));
        dlg.m_editPort->setText(QString::number(port));
        dlg.m_editChannel->setText(QString::number(channel));
    }
    // Types into the address as the keyboard gives it, each key to the field that has the focus.
    static void TypeAddress(CStreamCfgDlg& dlg, const QString& typed)
    {
        dlg.m_ipAddress->ClearAddress();
        dlg.m_ipAddress->Field(0)->setFocus();
        for (QChar ch : typed)
            QTest::keyClick(dlg.focusWidget(), ch.toLatin1());
    }
    QTemporaryDir m_dir;
};

TEST_F(CaptureVideo, StreamSourceDialogRefusesBadValuesAndKeepsTheAcceptedOnes)
{
    const QString camera = QString::fromStdString(m_emu.Address(1));
    const int port = m_emu.Port(1);
    {
        CStreamCfgDlg dlg;
        dlg.EnsureInitDialog();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("取流配置"));
        EXPECT_EQ(dlg.m_editUser->text(), QStringLiteral("admin"));
        EXPECT_EQ(dlg.m_editPort->text(), QStringLiteral("8000"));
        EXPECT_EQ(dlg.m_editChannel->text(), QStringLiteral("1"));
        EXPECT_TRUE(dlg.m_ipAddress->IsBlank());
        EXPECT_EQ(dlg.m_editPassword->echoMode(), QLineEdit::Password);

        struct Case {
            QString address;
            const char* user;
            int port, channel;
            const char* box;
        };
        const Case cases[] = {
            {QStringLiteral("127.0..1"), "", 0, 0, "设备IP不完整"}, // before any other check
            {QStringLiteral("0.0.0.0"), "admin", 8000, 1, "设备IP不合法"},
            {camera, "  ", 8000, 1, "设备用户名不能为空"},
            {camera, "admin", 0, 1, "设备端口号应在1 - 65535之间"},
            {camera, "admin", 65536, 1, "设备端口号应在1 - 65535之间"},
            {camera, "admin", 65535, 0, "设备通道号应在1 - 64之间"},
            {camera, "admin", 65535, 65, "设备通道号应在1 - 64之间"},
        };
        for (const Case& c : cases) {
            m_boxes.Clear();
            Fill(dlg, c.address, c.user, "cam-pw", c.port, c.channel);
            EXPECT_FALSE(dlg.ValidateParams()) << c.box;
            EXPECT_EQ(livetest::Texts(m_boxes), QStringList({QString::fromUtf8(c.box)}));
        }
        m_boxes.Clear();
        Fill(dlg, camera, "admin", "cam-pw", 65535, 64); // the highest values pass the checks
        EXPECT_TRUE(dlg.ValidateParams());
        EXPECT_TRUE(m_boxes.Boxes().isEmpty());

        // Typed: a dot or a third digit goes on to the next field.
        const struct {
            const char* typed;
            const char* address; // empty: refused as incomplete
        } typedCases[] = {
            {"127.0.60.11", "127.0.60.11"},
            {"192168001010", "192.168.1.10"},
            {"10..1.2", ""}, // a dot in an empty field stays there: three fields
            {"127.0.60", ""},
        };
        for (const auto& t : typedCases) {
            m_boxes.Clear();
            TypeAddress(dlg, QString::fromLatin1(t.typed));
            if (*t.address) {
                EXPECT_TRUE(dlg.ValidateParams()) << t.typed;
                EXPECT_EQ(dlg.GetAddress().toStdString(), t.address);
            } else {
                EXPECT_FALSE(dlg.ValidateParams()) << t.typed;
                EXPECT_EQ(livetest::Texts(m_boxes), QStringList({QStringLiteral("设备IP不完整")})) << t.typed;
            }
        }
        m_boxes.Clear();

        // A wrong password: the login's error text, the dialog stays, nothing is kept.
        Fill(dlg, camera, "admin", "wrong", port, 1);
        dlg.OnOK();
        ASSERT_EQ(m_boxes.Boxes().size(), 1);
        EXPECT_TRUE(m_boxes.Boxes()[0].text.startsWith(QStringLiteral("播放实时流失败(失败原因:")));
        EXPECT_NE(dlg.result(), int(IDOK));
    }
    {
        CStreamCfgDlg dlg;
        dlg.EnsureInitDialog();
        EXPECT_TRUE(dlg.m_ipAddress->IsBlank());
        Fill(dlg, QString(), "admin", "cam-pw", port, 1);
        TypeAddress(dlg, camera);
        QTest::mouseClick(dlg.m_btnOK, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), int(IDOK)) << livetest::Texts(m_boxes).join('|').toStdString();
    }
    CStreamCfgDlg again;
    again.EnsureInitDialog();
    QString kept;
    EXPECT_EQ(again.m_ipAddress->GetAddress(kept), 4);
    EXPECT_EQ(kept, camera);
    EXPECT_EQ(again.m_editPort->text(), QString::number(port));
    EXPECT_EQ(again.m_editPassword->text(), QStringLiteral("cam-pw"));
}

// The address is one stop of the dialog, between 取消 (the stops wrap around) and 用户名: typed over
// the old one after a Shift+Tab from 用户名, and again after a Tab into it, it is the address the
// stream is checked at.
TEST_F(CaptureVideo, StreamSourceAddressTypedOverAnOldOneByTabAndShiftTabIsTheOneChecked)
{
    const QString camera = QString::fromStdString(m_emu.Address(1));
    CStreamCfgDlg dlg;
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(WaitFor([&dlg] { return dlg.isActiveWindow(); }));
    Fill(dlg, QStringLiteral("127.0.60.12"), "admin", "cam-pw", m_emu.Port(1), 1);
    vtest::TypeThroughAddressStop(dlg.m_btnCancel, dlg.m_ipAddress, dlg.m_editUser, true, QStringLiteral("127.0.60.13"));
    QString typed;
    EXPECT_EQ(dlg.m_ipAddress->GetAddress(typed), 4);
    EXPECT_EQ(typed.toStdString(), "127.0.60.13");
    vtest::TypeThroughAddressStop(dlg.m_btnCancel, dlg.m_ipAddress, dlg.m_editUser, false, camera);
    QTest::mouseClick(dlg.m_btnOK, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), int(IDOK)) << livetest::Texts(m_boxes).join('|').toStdString();
    EXPECT_EQ(CStreamCfgDlg::KeptAddress().toStdString(), camera.toStdString());
}

TEST_F(CaptureVideo, PlayerPausesResumesSpeedsUpAndStopsAtTheEnd)
{
    QWidget host;
    host.resize(400, 320);
    CVideoPlayerDlg player(&host);
    player.setGeometry(0, 0, 400, 320);
    host.show();
    EXPECT_EQ(player.GetPlayer(), nullptr);
    player.OnBnClickedBtnPlay(); // without a source nothing happens

    player.SetPlayFile(Recording("a.mp4", 1, 6, 300));
    CPlayVideo* file = player.GetPlayer();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->IsLiveStream());
    player.StartPlay();
    ASSERT_TRUE(file->IsPlaying());
    EXPECT_EQ(player.PlayButtonText(), QStringLiteral("暂停"));
    player.OnBnClickedBtnPlay();
    EXPECT_TRUE(file->IsPaused());
    EXPECT_EQ(player.PlayButtonText(), QStringLiteral("播放"));
    player.OnBnClickedBtnFast(); // resumes normal play first, then one level faster
    EXPECT_FALSE(file->IsPaused());
    EXPECT_EQ(player.m_btnSpeed->text(), QString::fromUtf8("×2"));
    player.OnBnClickedBtnSpeed();
    EXPECT_EQ(player.m_btnSpeed->text(), QString::fromUtf8("×1"));
    player.OnBnClickedBtnStep();
    EXPECT_TRUE(file->IsStepping());
    EXPECT_EQ(player.PlayButtonText(), QStringLiteral("播放"));
    player.OnBnClickedBtnPlay(); // back from stepping
    EXPECT_FALSE(file->IsStepping());
    for (int i = 0; i < 3; ++i)
        player.OnBnClickedBtnFast();
    ASSERT_TRUE(WaitFor([&] { return !file->IsPlaying(); })); // the end of the file
    EXPECT_EQ(player.PlayButtonText(), QStringLiteral("播放"));

    // A second file keeps the player; a stream replaces it; a file after that replaces it again.
    player.SetPlayFile(Recording("b.mp4", 2, 2, 40));
    EXPECT_EQ(player.GetPlayer(), file);
    player.SetPlayStream(QString::fromStdString(m_emu.Address(1)), m_emu.Port(1), 1, QStringLiteral("admin"),
                         QStringLiteral("cam-pw"));
    ASSERT_NE(player.GetPlayer(), nullptr);
    EXPECT_TRUE(player.GetPlayer()->IsLiveStream());
    player.StartPlay();
    EXPECT_TRUE(player.GetPlayer()->IsPlaying());
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
    player.SetPlayFile(m_dir.filePath(QStringLiteral("missing.mp4")));
    EXPECT_FALSE(player.GetPlayer()->IsLiveStream());
    player.StartPlay();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"播放录像文件失败,请确定录像文件格式是否正确"}));
    EXPECT_FALSE(player.GetPlayer()->IsPlaying());
}

TEST_F(CaptureVideo, CaptureDialogTakesFramesAndKeepsTheLast)
{
    {
        CCapVideoPicDlg cancelled;
        cancelled.m_fnChooseFile = [] { return QString(); };
        EXPECT_EQ(cancelled.DoModal(), int(IDCANCEL));
        EXPECT_EQ(cancelled.m_dwPicLen, 0u);
    }
    CCapVideoPicDlg dlg;
    const QString path = Recording("c.mp4", 4, 200, 40);
    dlg.m_fnChooseFile = [&] { return path; };
    dlg.EnsureInitDialog();
    dlg.show();
    EXPECT_EQ(dlg.m_btnSource->text(), QStringLiteral("录像文件选择..."));
    EXPECT_FALSE(dlg.m_btnOK->isEnabled());
    EXPECT_FALSE(dlg.m_btnView->isEnabled());
    CPlayVideo* file = dlg.m_pPlayer->GetPlayer();
    ASSERT_TRUE(file && file->IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return dlg.m_pPlayer->m_pVideo->PaintedFrames() >= 1; }));
    dlg.m_pPlayer->OnBnClickedBtnPlay(); // pause
    dlg.m_pPlayer->OnBnClickedBtnCapture();
    ASSERT_GT(dlg.m_dwPicLen, 0u);
    EXPECT_EQ(dlg.m_nPicWidth, 480);
    EXPECT_EQ(dlg.m_nPicHeight, 360);
    EXPECT_EQ(dlg.m_editWidth->text(), QStringLiteral("480"));
    EXPECT_TRUE(dlg.m_btnOK->isEnabled());
    EXPECT_TRUE(dlg.m_btnView->isEnabled());
    bltest::Shot(&dlg, "capture-video-frame");

    // A larger frame grows the buffer to its size; a smaller one reuses it and replaces the picture.
    const QByteArray big(int(dlg.m_dwBufSize) + 100, 'x'), small(10, 'y');
    EXPECT_EQ(dlg.OnVideoPicCaptured(reinterpret_cast<const BYTE*>(big.constData()), DWORD(big.size())), 0);
    EXPECT_EQ(dlg.m_dwBufSize, DWORD(big.size()));
    EXPECT_EQ(dlg.OnVideoPicCaptured(reinterpret_cast<const BYTE*>(small.constData()), DWORD(small.size())), 0);
    EXPECT_EQ(dlg.m_dwBufSize, DWORD(big.size()));
    EXPECT_EQ(dlg.m_dwPicLen, DWORD(small.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dlg.GetPicture()), int(dlg.m_dwPicLen)), small);
    EXPECT_EQ(dlg.m_nPicWidth, 480); // a picture that does not decode keeps the last size
    EXPECT_EQ(dlg.OnVideoPicCaptured(nullptr, 5), 0);
    EXPECT_EQ(dlg.m_dwPicLen, DWORD(small.size()));

    // A live source: the stream source dialog; cancelling it changes nothing.
    CCapVideoPicDlg live;
    live.m_nSource = 1;
    int asked = 0;
    live.m_fnRunStreamCfg = [&](CStreamCfgDlg&) {
        ++asked;
        return int(IDCANCEL);
    };
    EXPECT_EQ(live.DoModal(), int(IDCANCEL));
    EXPECT_EQ(asked, 1);
}

TEST_F(CaptureVideo, RegistersAPersonWithAFaceFromAPausedRecording)
{
    int unit = -1;
    for (int id : ChanIDs()) {
        CRgnUnitPtr u = CRgnUnitManager::GetInstance()->GetRgnUnitByID(id);
        if (u && u->GetChannel() && u->GetChannel()->GetChanIndex() == 33)
            unit = id;
    }
    ASSERT_GE(unit, 0);
    CAddBlacklistDlg dlg;
    dlg.m_nUnitID = unit;
    dlg.EnsureInitDialog();
    dlg.show();
    ASSERT_NE(dlg.m_pPlayer, nullptr);
    dlg.OnRecordVideo(Recording("d.mp4", 9, 200, 40));
    CPlayVideo* file = dlg.m_pPlayer->GetPlayer();
    ASSERT_TRUE(file && file->IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return dlg.m_pPlayer->m_pVideo->PaintedFrames() >= 1; }));
    dlg.m_pPlayer->OnBnClickedBtnPlay();
    ASSERT_TRUE(file->IsPaused());
    dlg.m_pPlayer->OnBnClickedBtnCapture();
    EXPECT_FALSE(dlg.m_pPicture->IsEmpty());
    std::vector<int> used;
    dlg.m_pCandidates->GetUsedIndexes(used);
    ASSERT_EQ(used.size(), 1u); // the face in the frame
    dlg.m_pCandidates->OnFacePicSelect(used[0]);
    dlg.OnBnClickedBtnSelFacePic();
    dlg.m_editName->setText(QStringLiteral("录像人"));
    dlg.m_cbCertType->setCurrentIndex(0);
    bltest::Shot(&dlg, "register-from-recording");
    dlg.OnOK();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"注册黑名单成功"}));

    const std::int32_t login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "cam-pw", nullptr);
    ASSERT_GE(login, 0);
    ZOLT_BLIST_FIND_COND c{};
    c.lChannel = 33;
    const std::int32_t h = ZOLT_FindBlackList(login, &c);
    ZOLT_BLIST_RECORD r{};
    ASSERT_EQ(ZOLT_FindNextBlackList(h, &r), ZOLT_FIND_SUCCESS);
    ZOLT_FindBlackListClose(h);
    EXPECT_EQ(vtext::FromGbkField(r.sName, sizeof r.sName), QStringLiteral("录像人"));
    ZOLT_BLIST_PICTURE pic{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(login, r.dwRegisterID, &pic));
    EXPECT_EQ(pic.dwPicNum, 1u);
    EXPECT_GT(pic.struPic[0].dwModelLen, 0u);
    ZOLT_Logout_V30(login);

    // The live video button asks for the stream source; cancelling it leaves the player as it is.
    int asked = 0;
    dlg.m_fnRunStreamCfg = [&](CStreamCfgDlg&) {
        ++asked;
        return int(IDCANCEL);
    };
    dlg.OnLiveVideo();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dlg.m_pPlayer->GetPlayer(), file);
}

} // namespace
