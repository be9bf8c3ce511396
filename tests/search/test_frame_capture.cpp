// A frame taken from a record file or from a device's live video becomes the picture the face
// search finds faces in; the stream settings are checked, proved by a login and offered again with
// the password kept only in its protected form.
#include "CapVideoPicDlg.h"
#include "CtrlId.h"
#include "ImageArea.h"
#include "Player.h"
#include "StreamCfgDlg.h"
#include "VideoPlayerDlg.h"
#include "search_fixture.h"
#include <reelkit/reelview.h>
#include <reelkit/stream.h>
#include <vplat/paths.h>
#include <vplat/picture.h>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

using namespace livetest;
using namespace searchtest;

namespace {

// Catches what the desktop would be asked to open, so no viewer starts.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    Q_INVOKABLE void Open(const QUrl& url) { urls << url; }
    QList<QUrl> urls;
};

// A record file of a few frames, each showing the face of the person.
QString RecordFileOf(int person)
{
    QImage frame(704, 576, QImage::Format_RGB32);
    frame.fill(QColor(40, 60, 80));
    QPainter p(&frame);
    p.drawImage(QPoint(400, 200), vemu::SynthFaceImage(person, 0));
    p.end();
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    frame.save(&b, "JPG", 85);
    reelkit::StreamHeader hd;
    hd.width = 704;
    hd.height = 576;
    hd.frameRate = 5;
    hd.startTimeMs = 1700000000000;
    std::vector<std::uint8_t> out = reelkit::EncodeHeader(hd);
    for (int i = 0; i < 50; ++i)
        reelkit::AppendFrame(out, 1700000000000 + i * 200, std::uint32_t(i), jpeg.constData(), std::size_t(jpeg.size()));
    const QString path = vpaths::Join(vpaths::DataDir(), QStringLiteral("record.mp4"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(out.data()), qint64(out.size()));
    return path;
}

class FrameCapture : public FaceSearch {
protected:
    std::vector<vemu::CDeviceSpec> Devices() override
    {
        vemu::CDeviceSpec s = Camera("server", 0x71, 1, 177);
        s.videoFacePerson = 5;
        return {s};
    }
    void SetUp() override
    {
        CStreamCfgDlg::ResetRemembered();
        FaceSearch::SetUp();
    }
    void TearDown() override
    {
        CCapVideoPicDlg::SetFileChooser({});
        CStreamCfgDlg::ResetRemembered();
        FaceSearch::TearDown();
    }
    // Takes the frame shown once the player painted one, and chooses it.
    static void TakeFrame(CCapVideoPicDlg* dlg)
    {
        EXPECT_FALSE(FindCtrl<QPushButton>(dlg, IDOK)->isEnabled());
        ASSERT_TRUE(WaitFor([dlg] { return dlg->m_pPlayer->GetVideoView()->PaintedFrames() >= 1; }, 15000));
        dlg->m_pPlayer->OnBnClickedBtnCapture();
        EXPECT_TRUE(FindCtrl<QPushButton>(dlg, IDOK)->isEnabled());
        EXPECT_EQ(dlg->m_pWidth->text(), QStringLiteral("704"));
        EXPECT_EQ(dlg->m_pHeight->text(), QStringLiteral("576"));
        Shot(dlg, "frame-capture");
        dlg->EndDialog(IDOK);
    }
    void FillStream(CStreamCfgDlg* dlg, const char* password)
    {
        const QStringList ip = QString::fromStdString(m_emu.Address(0)).split(QLatin1Char('.'));
        for (int i = 0; i < 4; ++i)
            dlg->m_pIP[i]->setText(ip[i]);
        dlg->m_pUser->setText(QStringLiteral("admin"));
        dlg->m_pPassword->setText(QString::fromLatin1(password));
        dlg->m_pPort->setText(QString::number(m_emu.Port(0)));
        dlg->m_pChannel->setText(QStringLiteral("1"));
    }
    int Faces()
    {
        std::vector<int> used;
        m_page.m_pFaceStrip->GetUsedIndexes(used);
        return int(used.size());
    }
};

TEST_F(FrameCapture, AFrameOfARecordingYieldsItsFace)
{
    const QString file = RecordFileOf(9);
    SelectPoint();
    // Cancelling the file choice closes the capture at once, and nothing changes.
    CCapVideoPicDlg::SetFileChooser([](QWidget*) { return QString(); });
    m_page.CapturePicFromVideo(0);
    EXPECT_EQ(Faces(), 0);

    CCapVideoPicDlg::SetFileChooser([file](QWidget*) { return file; });
    bool ran = false;
    WhenShown<CCapVideoPicDlg>(&m_page, [&](CCapVideoPicDlg* dlg) {
        ran = true;
        EXPECT_EQ(FindCtrl<QPushButton>(dlg, CCapVideoPicDlg::IDC_BTN_SOURCE)->text(), QStringLiteral("录像文件选择..."));
        TakeFrame(dlg);
    });
    m_page.CapturePicFromVideo(0);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    EXPECT_EQ(Faces(), 1);
    EXPECT_FALSE(m_page.m_pSrcPicture->IsEmpty());
}

TEST_F(FrameCapture, AFrameOfLiveVideoYieldsItsFaceAndTheSettingsAreKeptProtected)
{
    SelectPoint();
    bool asked = false, ran = false;
    WhenShown<CStreamCfgDlg>(&m_page, [&](CStreamCfgDlg* dlg) {
        asked = true;
        EXPECT_EQ(dlg->m_pUser->text(), QStringLiteral("admin")); // the first opening of the run
        EXPECT_EQ(dlg->m_pPort->text(), QStringLiteral("8000"));
        FillStream(dlg, "cam-pw");
        dlg->OnOK();
    });
    WhenShown<CCapVideoPicDlg>(&m_page, [&](CCapVideoPicDlg* dlg) {
        ran = true;
        EXPECT_EQ(FindCtrl<QPushButton>(dlg, CCapVideoPicDlg::IDC_BTN_SOURCE)->text(), QStringLiteral("实时流配置..."));
        TakeFrame(dlg);
    });
    m_page.CapturePicFromVideo(1);
    ASSERT_TRUE(asked && ran);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    EXPECT_EQ(Faces(), 1);
    // The face is the live video's person: a search by it ranks that person's captures first.
    Fill(vemu::kSynthPersons * vemu::kSynthVariants);
    m_page.OnFacePicSelected(0);
    m_page.m_pFaceStrip->OnFacePicSelect(0);
    m_page.OnBnClickedBtnCompare();
    ASSERT_GT(m_page.GetRowCount(), 0);
    EXPECT_EQ(PersonOf(m_page.ItemAt(0)->dwFacePicID), 5);

    // The next opening offers what was accepted; the password is kept only protected.
    EXPECT_EQ(CStreamCfgDlg::RememberedIP(), QString::fromStdString(m_emu.Address(0)));
    const QString record = CStreamCfgDlg::RememberedPasswordRecord();
    EXPECT_TRUE(record.startsWith(QStringLiteral("vpwd1:"))) << record.toStdString();
    EXPECT_FALSE(record.contains(QStringLiteral("cam-pw")));
    CStreamCfgDlg again;
    again.EnsureInitDialog();
    EXPECT_EQ(again.m_pPassword->text(), QStringLiteral("cam-pw"));
    EXPECT_EQ(again.m_pPort->text(), QString::number(m_emu.Port(0)));
    EXPECT_EQ(again.m_pIP[3]->text(), QString::fromStdString(m_emu.Address(0)).section(QLatin1Char('.'), 3));

    // A wrong password is refused with the login's reason and changes nothing kept.
    FillStream(&again, "wrong");
    m_boxes.Clear();
    again.OnOK();
    ASSERT_EQ(Texts(m_boxes).size(), 1);
    EXPECT_TRUE(Texts(m_boxes).front().startsWith(QStringLiteral("播放实时流失败(失败原因:")));
    EXPECT_EQ(CStreamCfgDlg::RememberedPasswordRecord(), record);
}

TEST_F(FrameCapture, TheStreamSettingsAreCheckedInOrder)
{
    CStreamCfgDlg dlg;
    dlg.EnsureInitDialog();
    struct Case {
        const char* what;
        const char* ip;
        const char* user;
        const char* port;
        const char* channel;
        const char* box; // null: accepted
    };
    const Case cases[] = {
        {"a blank field", "127.0..1", "", "0", "0", "设备IP不完整"},
        {"all zero", "0.0.0.0", "admin", "8000", "1", "设备IP不合法"},
        {"no user", "127.0.0.1", "  ", "8000", "1", "设备用户名不能为空"},
        {"port 0", "127.0.0.1", "admin", "0", "1", "设备端口号应在1 - 65535之间"},
        {"port 65536", "127.0.0.1", "admin", "65536", "1", "设备端口号应在1 - 65535之间"},
        {"channel 0", "127.0.0.1", "admin", "8000", "0", "设备通道号应在1 - 64之间"},
        {"channel 65", "127.0.0.1", "admin", "8000", "65", "设备通道号应在1 - 64之间"},
        {"the highest values", "127.0.0.1", "admin", "65535", "64", nullptr},
    };
    for (const Case& c : cases) {
        const QStringList ip = QString::fromLatin1(c.ip).split(QLatin1Char('.'));
        for (int i = 0; i < 4; ++i)
            dlg.m_pIP[i]->setText(ip.value(i));
        dlg.m_pUser->setText(QString::fromLatin1(c.user));
        dlg.m_pPort->setText(QString::fromLatin1(c.port));
        dlg.m_pChannel->setText(QString::fromLatin1(c.channel));
        m_boxes.Clear();
        EXPECT_EQ(dlg.ValidateParams(), c.box == nullptr) << c.what;
        EXPECT_EQ(Texts(m_boxes), c.box ? QStringList({QString::fromUtf8(c.box)}) : QStringList()) << c.what;
    }
}

TEST_F(FrameCapture, TheCaptureDialogKeepsTheLastFrameAndShowsItFromThePrivateFolder)
{
    CCapVideoPicDlg::SetFileChooser([](QWidget*) { return RecordFileOf(2); });
    CCapVideoPicDlg dlg;
    dlg.EnsureInitDialog();
    dlg.show();
    ASSERT_TRUE(WaitFor([&dlg] { return dlg.m_pPlayer->GetVideoView()->PaintedFrames() >= 1; }, 15000));
    EXPECT_FALSE(dlg.m_pBtnOK->isEnabled());
    EXPECT_EQ(dlg.OnVideoPicCaptured(nullptr, 10), 0);
    EXPECT_FALSE(dlg.m_pBtnOK->isEnabled());
    dlg.m_pPlayer->OnBnClickedBtnCapture();
    const QByteArray first = dlg.GetPicture();
    ASSERT_FALSE(first.isEmpty());
    // A second, smaller frame replaces the first.
    const QByteArray small = vpic::EncodeJpeg(QImage(64, 48, QImage::Format_RGB32));
    EXPECT_EQ(dlg.OnVideoPicCaptured(reinterpret_cast<const BYTE*>(small.constData()), DWORD(small.size())), 0);
    EXPECT_EQ(dlg.GetPicture(), small);
    EXPECT_EQ(dlg.GetPicWidth(), 64);
    // Bytes that are no picture keep the size of the last one.
    const QByteArray junk("junk");
    dlg.OnVideoPicCaptured(reinterpret_cast<const BYTE*>(junk.constData()), DWORD(junk.size()));
    EXPECT_EQ(dlg.GetPicWidth(), 64);
    dlg.OnVideoPicCaptured(reinterpret_cast<const BYTE*>(small.constData()), DWORD(small.size()));

    OpenedUrls opened;
    dlg.OnShowPicture();
    ASSERT_EQ(opened.urls.size(), 1);
    const QString path = opened.urls.front().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("CaptureImage.jpg"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(vpaths::TempDir()).absoluteFilePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), small);

    // The player: play pauses and resumes; faster while paused resumes first.
    CVideoPlayerDlg* player = dlg.m_pPlayer;
    ASSERT_TRUE(player->GetPlayer()->IsPlaying());
    player->OnBnClickedBtnPlay();
    EXPECT_TRUE(player->GetPlayer()->IsPaused());
    EXPECT_EQ(player->PlayButtonText(), QStringLiteral("播放"));
    player->OnBnClickedBtnFast();
    EXPECT_FALSE(player->GetPlayer()->IsPaused());
    EXPECT_EQ(player->GetPlayer()->GetSpeedText(), CPlayVideo::SpeedText(1));
    EXPECT_EQ(player->PlayButtonText(), QStringLiteral("暂停"));
    CPlayVideo* before = player->GetPlayer();
    player->SetPlayFile(RecordFileOf(3));
    EXPECT_EQ(player->GetPlayer(), before); // a second file keeps the player
}

} // namespace

#include "test_frame_capture.moc"
