// A frame taken from a record file or from a device's live video becomes the picture the face
// search finds faces in; the stream settings are checked, proved by a login and offered again with
// the password kept only in its protected form.
#include "CapVideoPicDlg.h"
#include "CtrlId.h"
#include "ImageArea.h"
#include "Player.h"
#include "IPAddressCtrl.h"
#include "StreamCfgDlg.h"
#include "VideoPlayerDlg.h"
#include "xLog.h"
#include "log_text.h"
#include "picked_pictures.h"
#include "search_fixture.h"
#include <reelkit/reelview.h>
#include <reelkit/stream.h>
#include <vplat/paths.h>
#include <vplat/picture.h>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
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
        CStreamCfgDlg::ResetKeptValues();
        FaceSearch::SetUp();
    }
    void TearDown() override
    {
        CStreamCfgDlg::ResetKeptValues();
        FaceSearch::TearDown();
    }
    // Takes the frame shown once the player painted one, and chooses it.
    static void TakeFrame(CCapVideoPicDlg* dlg)
    {
        EXPECT_FALSE(dlg->m_btnOK->isEnabled());
        ASSERT_TRUE(WaitFor([dlg] { return dlg->m_pPlayer->m_pVideo->PaintedFrames() >= 1; }));
        dlg->m_pPlayer->OnBnClickedBtnCapture();
        EXPECT_TRUE(dlg->m_btnOK->isEnabled());
        EXPECT_EQ(dlg->m_nPicWidth, 704);
        EXPECT_EQ(dlg->m_nPicHeight, 576);
        Shot(dlg, "frame-capture");
        dlg->EndDialog(IDOK);
    }
    void FillStream(CStreamCfgDlg* dlg, const char* password)
    {
        dlg->m_ipAddress->SetAddress(QString::fromStdString(m_emu.Address(0)));
        dlg->m_editUser->setText(QStringLiteral("admin"));
        dlg->m_editPassword->setText(QString::fromLatin1(password));
        dlg->m_editPort->setText(QString::number(m_emu.Port(0)));
        dlg->m_editChannel->setText(QStringLiteral("1"));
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
    m_page.m_fnPrepareCapture = [](CCapVideoPicDlg& dlg) { dlg.m_fnChooseFile = [] { return QString(); }; };
    m_page.CapturePicFromVideo(0);
    EXPECT_EQ(Faces(), 0);

    m_page.m_fnPrepareCapture = [file](CCapVideoPicDlg& dlg) { dlg.m_fnChooseFile = [file] { return file; }; };
    bool ran = false;
    WhenShown<CCapVideoPicDlg>(&m_page, [&](CCapVideoPicDlg* dlg) {
        ran = true;
        TakeFrame(dlg);
    });
    m_page.CapturePicFromVideo(0);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    EXPECT_EQ(Faces(), 1);
    EXPECT_FALSE(m_page.m_pSrcPicture->IsEmpty());
}

// A capture cancelled while a picked picture is still being decoded leaves the page as it was:
// nothing of the picture comes up while the capture is open, and it comes, with its face, once the
// capture is closed.
TEST_F(FrameCapture, ACancelledCaptureLeavesAPictureStillBeingDecodedToCome)
{
    SelectPoint();
    const QByteArray photo = PhotoOf({3});
    pickedtest::CHeldDecode held(m_page.m_pSrcPicture);
    m_page.OnBnClickedBtnSelImage(WritePhoto(photo, QStringLiteral("photo.jpg")));
    ASSERT_TRUE(WaitFor([&] { return held.Reached(); }));
    bool looked = false, shown = true;
    m_page.m_fnPrepareCapture = [&](CCapVideoPicDlg& dlg) {
        dlg.m_fnChooseFile = [&] {
            held.LetGoAndDeliver();
            looked = true;
            shown = !m_page.m_pSrcPicture->IsEmpty();
            return QString();
        };
    };
    m_page.CapturePicFromVideo(0);
    ASSERT_TRUE(looked);
    EXPECT_FALSE(shown);
    EXPECT_EQ(Faces(), 0);
    ASSERT_TRUE(WaitFor([this] { return !m_page.m_pSrcPicture->IsDecoding(); }));
    EXPECT_EQ(m_page.m_pSrcPicture->CloneImage(), vpic::Decode(photo.constData(), std::size_t(photo.size())));
    EXPECT_EQ(Faces(), 1);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
}

TEST_F(FrameCapture, AFrameOfLiveVideoYieldsItsFaceAndThePasswordIsKeptProtected)
{
    SelectPoint();
    bool asked = false, ran = false;
    m_page.m_fnPrepareCapture = [&](CCapVideoPicDlg& cap) {
        cap.m_fnRunStreamCfg = [&](CStreamCfgDlg& dlg) {
            asked = true;
            dlg.EnsureInitDialog();
            FillStream(&dlg, "cam-pw");
            dlg.OnOK();
            return dlg.result();
        };
    };
    WhenShown<CCapVideoPicDlg>(&m_page, [&](CCapVideoPicDlg* dlg) {
        ran = true;
        TakeFrame(dlg);
    });
    m_page.CapturePicFromVideo(1);
    ASSERT_TRUE(asked && ran);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    EXPECT_EQ(Faces(), 1);
    // The face is the live video's person: a search by it ranks that person's captures first.
    Fill(vemu::kSynthPersons * vemu::kSynthVariants);
    m_page.m_pFaceStrip->OnFacePicSelect(0);
    m_page.OnBnClickedBtnCompare();
    ASSERT_GT(m_page.GetRowCount(), 0);
    EXPECT_EQ(PersonOf(m_page.ItemAt(0)->dwFacePicID), 5);

    // The next opening offers what was accepted; the password is kept only protected.
    EXPECT_EQ(CStreamCfgDlg::KeptAddress(), QString::fromStdString(m_emu.Address(0)));
    const QString record = CStreamCfgDlg::KeptPasswordRecord();
    EXPECT_TRUE(record.startsWith(QStringLiteral("vpwd1:"))) << record.toStdString();
    EXPECT_FALSE(record.contains(QStringLiteral("cam-pw")));
    CStreamCfgDlg again;
    again.EnsureInitDialog();
    EXPECT_EQ(again.m_editPassword->text(), QStringLiteral("cam-pw"));
    EXPECT_EQ(again.m_editPort->text(), QString::number(m_emu.Port(0)));

    // A wrong password is refused with the login's reason and changes nothing kept.
    FillStream(&again, "wrong");
    m_boxes.Clear();
    again.OnOK();
    ASSERT_EQ(Texts(m_boxes).size(), 1);
    EXPECT_TRUE(Texts(m_boxes).front().startsWith(QStringLiteral("播放实时流失败(失败原因:")));
    EXPECT_EQ(CStreamCfgDlg::KeptPasswordRecord(), record);
}

// The stream settings open over the capture dialog, at its first opening too: the capture dialog
// asks for its source before it is shown, from the place where it then shows (over the window it
// opens from), not from the corner the toolkit first gives a window.
TEST_F(FrameCapture, TheStreamSettingsOpenOverTheCaptureDialog)
{
    SelectPoint();
    QList<QRect> settings;   // where the stream settings stood, at each opening
    QRect captureAtFirst;    // where the capture dialog stood then
    m_page.m_fnPrepareCapture = [&](CCapVideoPicDlg& cap) {
        cap.m_fnRunStreamCfg = [&](CStreamCfgDlg& dlg) {
            if (settings.isEmpty())
                captureAtFirst = cap.frameGeometry();
            dlg.EnsureInitDialog();
            dlg.show();
            settings << dlg.frameGeometry();
            FillStream(&dlg, "cam-pw");
            dlg.OnOK();
            return dlg.result();
        };
    };
    QRect captureShown;
    WhenShown<CCapVideoPicDlg>(&m_page, [&](CCapVideoPicDlg* dlg) {
        captureShown = dlg->frameGeometry();
        QTest::mouseClick(dlg->m_btnSource, Qt::LeftButton);   // the second opening
        QTest::mouseClick(dlg->m_btnCancel, Qt::LeftButton);
    });
    m_page.CapturePicFromVideo(1);
    ASSERT_EQ(settings.size(), 2);
    EXPECT_EQ(captureAtFirst, captureShown);
    EXPECT_TRUE(captureShown.intersects(m_holder.frameGeometry()));
    for (int n = 0; n < settings.size(); ++n) {
        const QRect& s = settings[n];
        EXPECT_TRUE(captureShown.contains(s)) << "opening " << n << ": " << s.x() << "," << s.y() << " over "
                                              << captureShown.x() << "," << captureShown.y();
    }
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
}

// A frame shown large goes to a file of its own name in the private temporary folder, by URL.
TEST_F(FrameCapture, ALargeFrameIsShownFromThePrivateFolder)
{
    const QString file = RecordFileOf(2);
    CCapVideoPicDlg dlg;
    dlg.m_fnChooseFile = [file] { return file; };
    dlg.EnsureInitDialog();
    dlg.show();
    ASSERT_TRUE(WaitFor([&dlg] { return dlg.m_pPlayer->m_pVideo->PaintedFrames() >= 1; }));
    QTest::mouseClick(dlg.m_pPlayer->m_btnCapture, Qt::LeftButton);
    ASSERT_GT(dlg.m_dwPicLen, 0u);
    OpenedUrls opened;
    QTest::mouseClick(dlg.m_btnView, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    const QString path = opened.urls.front().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Capture Image.jpg"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(vpaths::TempDir()).absoluteFilePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(dlg.GetPicture()), int(dlg.m_dwPicLen)));
}

// Without a picture viewer (the offscreen platform opens nothing, and no launcher is on an empty
// search path) a frame of the live video shown large, by its button or by a double click on it, is
// reported in a box and in the log, and its file is not left behind.
TEST_F(FrameCapture, ALiveFrameNoViewerTakesIsReportedAndRemoved)
{
    SelectPoint();
    m_page.m_fnPrepareCapture = [&](CCapVideoPicDlg& cap) {
        cap.m_fnRunStreamCfg = [&](CStreamCfgDlg& dlg) {
            dlg.EnsureInitDialog();
            FillStream(&dlg, "cam-pw");
            dlg.OnOK();
            return dlg.result();
        };
    };
    const QDir temp(vpaths::TempDir());
    const QString path = temp.filePath(QStringLiteral("Capture Image.jpg"));
    const QString text = QStringLiteral("查看原始图片失败(失败原因:打开文件 %1 失败)").arg(path);
    const QByteArray searchPath = qgetenv("PATH");
    QTemporaryDir empty;
    bool ran = false;
    WhenShown<CCapVideoPicDlg>(&m_page, [&](CCapVideoPicDlg* dlg) {
        ran = true;
        ASSERT_TRUE(WaitFor([dlg] { return dlg->m_pPlayer->m_pVideo->PaintedFrames() >= 1; }));
        QTest::mouseClick(dlg->m_pPlayer->m_btnCapture, Qt::LeftButton);
        ASSERT_TRUE(dlg->m_btnView->isEnabled());
        const QStringList before = temp.entryList(QDir::Files);
        qputenv("PATH", empty.path().toLocal8Bit());
        const struct {
            const char* what;
            std::function<void()> show;
        } ways[] = {
            {"查看大图", [dlg] { QTest::mouseClick(dlg->m_btnView, Qt::LeftButton); }},
            {"double click", [dlg] { QTest::mouseDClick(dlg->m_pPicture, Qt::LeftButton); }},
        };
        for (const auto& way : ways) {
            m_boxes.Clear();
            way.show();
            EXPECT_EQ(Texts(m_boxes), QStringList{text}) << way.what;
            EXPECT_EQ(temp.entryList(QDir::Files), before) << way.what;
        }
        qputenv("PATH", searchPath);
        QTest::mouseClick(dlg->m_btnCancel, Qt::LeftButton);
    });
    m_page.CapturePicFromVideo(1);
    qputenv("PATH", searchPath);
    ASSERT_TRUE(ran);
    EXPECT_EQ(testlog::LogText().count(text), 2);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace

#include "test_frame_capture.moc"
