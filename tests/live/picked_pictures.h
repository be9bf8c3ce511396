// The picture files a user may pick on the pages that find faces in a picture, and the picking
// itself as the user does it: the file dialog opened by a click of the page's button, the file's
// path typed into its name field and Enter pressed.
#pragma once
#include "BlacklistSheet.h"
#include "FaceDetectUtil.h"
#include "FacePicDlg.h"
#include "ImageArea.h"
#include "faceserver.h"
#include "hold_gate.h"
#include "jpeg_craft.h"
#include "log_text.h"
#include "wait_for.h"
#include <vplat/msgbox.h>
#include <vplat/picture.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <random>
#include <vector>

namespace pickedtest {

// A file the page must refuse with its one message, sending nothing to the server.
struct CRefused {
    const char* what;
    QString name;
    std::function<bool(QFile&)> write;
    QString message;
};

inline bool WriteBytes(QFile& f, const std::vector<unsigned char>& b)
{
    return f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) == qint64(b.size());
}

// A valid baseline JPEG of 12000 x 9000 pixels (a high-resolution camera's photo) of exactly
// bytes bytes: its blocks flat grey, comments after its start making up the length.
inline std::vector<unsigned char> LargePhoto(std::size_t bytes)
{
    std::vector<unsigned char> jpeg = jpegcraft::FlatJpeg(12000, 9000);
    std::vector<unsigned char> comments;
    std::size_t left = bytes > jpeg.size() ? bytes - jpeg.size() : 0;
    while (left > 0) {
        // A comment takes 4 bytes and up to 65533 more; the last two share what is left when it
        // would be too short for one.
        std::size_t take = std::min<std::size_t>(left, 65537);
        if (left - take > 0 && left - take < 4)
            take -= 4;
        const std::size_t len = take - 2;
        comments.insert(comments.end(), {0xFF, 0xFE, static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)});
        comments.insert(comments.end(), take - 4, 'c');
        left -= take;
    }
    jpeg.insert(jpeg.begin() + 2, comments.begin(), comments.end());
    return jpeg;
}

inline std::vector<CRefused> RefusedFiles(qint64 maxBytes, const QString& tooLarge, const QString& unusable,
                                          const QString& tooManyPixels)
{
    return {
        {"a file one byte larger than a server takes", QStringLiteral("录像.jpg"),
         [maxBytes](QFile& f) { return f.resize(maxBytes + 1); }, tooLarge},
        {"random bytes", QStringLiteral("随机.jpg"),
         [](QFile& f) {
             std::mt19937 gen(70);
             std::vector<unsigned char> b(64 * 1024);
             for (auto& c : b)
                 c = static_cast<unsigned char>(gen());
             return WriteBytes(f, b);
         },
         unusable},
        {"a JPEG of 2,001 scans", QStringLiteral("扫描.jpg"),
         [](QFile& f) { return WriteBytes(f, jpegcraft::ManyScanJpeg(64, 64, 2000)); }, unusable},
        {"a JPEG larger than 8192 x 8192 pixels", QStringLiteral("巨幅.jpg"),
         [](QFile& f) { return WriteBytes(f, jpegcraft::ManyScanJpeg(8200, 8200, 1)); }, tooManyPixels},
        {"a valid 12000 x 9000 photo of 16,427,700 bytes", QStringLiteral("高清.jpg"),
         [](QFile& f) { return WriteBytes(f, LargePhoto(16427700)) && f.size() == 16427700; }, tooManyPixels},
        {"a PNG larger than 8192 x 8192 pixels", QStringLiteral("巨幅.png"),
         [](QFile& f) {
             // Its header (12000 x 9000) and no pixels: refused for its size, before any decode.
             std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                             0, 0, 0x2E, 0xE0, 0, 0, 0x23, 0x28, 8, 2, 0, 0, 0, 0x42, 0x4B, 0xE6, 0xBF,
                                             0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E,
                                             0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
             return WriteBytes(f, b);
         },
         tooManyPixels},
        {"a text file", QStringLiteral("说明.txt"),
         [](QFile& f) { return f.write("人脸图片在另一个文件夹里。\n") > 0; }, unusable},
    };
}

// The picture in a format's bytes.
inline QByteArray Encoded(const QImage& img, const char* format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format, 90);
    return out;
}

// Answers the next file dialog that opens (modally, inside a click) as a user does: in the file's
// folder, its name typed into the name field, then Enter; meanwhile (given) runs once the dialog
// is open, before the typing. Lives on owner.
inline void TypeIntoNextFileDialog(QObject* owner, const QString& path, std::function<void()> meanwhile = {})
{
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, path, meanwhile] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            auto* name = dlg && dlg->isVisible() ? dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                continue;
            timer->stop();
            timer->deleteLater();
            if (meanwhile)
                meanwhile();
            const QFileInfo file(path);
            dlg->setDirectory(file.absolutePath());
            name->setFocus();
            name->clear();
            for (const QChar ch : file.fileName()) // as typed, also what has no key of its own
                QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::keyClick(name, Qt::Key_Return);
            return;
        }
    });
    timer->start();
}

// Cancels the next file dialog that opens (modally, inside a click) as a user does, with Escape;
// meanwhile (given) runs once the dialog is open, before the key. Lives on owner.
inline void CancelNextFileDialog(QObject* owner, std::function<void()> meanwhile = {})
{
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, meanwhile] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            auto* name = dlg && dlg->isVisible() ? dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                continue;
            timer->stop();
            timer->deleteLater();
            if (meanwhile)
                meanwhile();
            name->setFocus();
            QTest::keyClick(name, Qt::Key_Escape);
            return;
        }
    });
    timer->start();
}

// The first decode of the area after it is made stops until let go (at the latest at its end, when
// the pool's work is waited for).
class CHeldDecode {
public:
    explicit CHeldDecode(CImageArea* area) : m_area(area)
    {
        m_area->m_fnBeforeDecode = [this] {
            if (m_decodes++ == 0)
                m_gate.Hold();
        };
    }
    ~CHeldDecode()
    {
        m_gate.LetGo();
        QThreadPool::globalInstance()->waitForDone(vtest::kHangGuardMs);
        m_area->m_fnBeforeDecode = {};
    }
    CHeldDecode(const CHeldDecode&) = delete;
    CHeldDecode& operator=(const CHeldDecode&) = delete;
    bool Reached() { return m_gate.Reached(); }
    // Lets the held decode go and waits until it has ended and what it posted to the window's
    // thread has been handled there.
    void LetGoAndDeliver()
    {
        m_gate.LetGo();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(vtest::kHangGuardMs));
        vtest::DeliverQueued();
    }
    int Decodes() const { return m_decodes; }

private:
    CImageArea* m_area;
    vtest::CHoldGate m_gate;
    std::atomic<int> m_decodes{0};
};

// Picks each file on a page as a user does: click() clicks the page's button, and the file dialog
// it opens is answered by typing (TypeIntoNextFileDialog, on owner). Every refused file is refused
// with its one message, nothing sent to the server, nothing shown or found; a JPEG and a PNG of the
// photo (one face) are shown and have their face found, sent once each. A file whose bytes cannot
// be had, or whose picture cannot be made for want of memory, is logged, and shown when
// showsNoMemory (with the bytes that could not be had). A second pick while the first picture is
// still being decoded replaces it: while the second's dialog is open nothing of the first comes up
// (no message, no picture, nothing sent), and the second is shown and has its face found. A second
// pick cancelled leaves the page as it was: the first picture and its face stay, or, still being
// decoded, come once the dialog is closed (nothing of it while it is open).
inline void CheckPicks(QObject* owner, const std::function<void()>& click, CImageArea* area, CFacePicListDlg* cells,
                       vemu::CFaceServer* server, vmsgbox::CRecorder& boxes, const QImage& photo, bool showsNoMemory)
{
    QTemporaryDir dir;
    const auto texts = [&boxes] {
        QStringList out;
        for (const auto& b : boxes.Boxes())
            out << b.text;
        return out;
    };
    const auto found = [cells] {
        std::vector<int> used;
        cells->GetUsedIndexes(used);
        return used.size();
    };
    const auto picked = [&](const QString& path) {
        boxes.Clear();
        cells->RemoveAllFacePics();
        const std::size_t sent = server->PictureRequests();
        TypeIntoNextFileDialog(owner, path);
        click();
        EXPECT_TRUE(vtest::WaitFor([area] { return !area->IsDecoding(); }));
        return std::make_pair(server->PictureRequests() - sent, found());
    };
    const auto write = [&dir](const QString& name, const std::function<bool(QFile&)>& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && bytes(f) ? f.fileName() : QString();
    };
    for (const CRefused& c : RefusedFiles(vsheet::kMaxPictureBytes, vfacedetect::PictureTooLargeText(),
                                          vfacedetect::UnusablePictureText(), vfacedetect::PictureTooManyPixelsText())) {
        SCOPED_TRACE(c.what);
        const QString path = write(c.name, c.write);
        ASSERT_FALSE(path.isEmpty());
        const auto [sent, shownFaces] = picked(path);
        EXPECT_EQ(texts(), QStringList({c.message}));
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(shownFaces, 0u);
        EXPECT_TRUE(area->IsEmpty());
    }
    QString usable[2];
    const char* formats[2] = {"JPEG", "PNG"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(formats[i]);
        const QByteArray bytes = Encoded(photo, formats[i]);
        usable[i] = write(QStringLiteral("人.") + QString::fromLatin1(formats[i]).toLower(),
                          [&bytes](QFile& f) { return f.write(bytes) == bytes.size(); });
        ASSERT_FALSE(usable[i].isEmpty());
        const auto [sent, shownFaces] = picked(usable[i]);
        EXPECT_TRUE(boxes.Boxes().isEmpty()) << texts().join('\n').toStdString();
        EXPECT_EQ(sent, 1u);
        EXPECT_EQ(shownFaces, 1u);
        EXPECT_EQ(area->CloneImage().size(), photo.size());
    }
    {
        SCOPED_TRACE("a file whose bytes cannot be had");
        const QString text = vfacedetect::PictureNoMemoryText(QFileInfo(usable[0]).size());
        const qsizetype loggedBefore = testlog::LogText().count(text);
        vfacedetect::SetPickedFileReader([](const QString&, QByteArray&) -> vsheet::PictureRead { throw std::bad_alloc(); });
        const auto [sent, shownFaces] = picked(usable[0]);
        vfacedetect::SetPickedFileReader({});
        EXPECT_EQ(texts(), showsNoMemory ? QStringList({text}) : QStringList());
        EXPECT_EQ(testlog::LogText().count(text) - loggedBefore, 1);
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(shownFaces, 0u);
    }
    {
        SCOPED_TRACE("a picture that cannot be made for want of memory");
        constexpr long long kAsked = 192 * 1000 * 1000;
        const QString text = vfacedetect::PictureNoMemoryText(kAsked);
        const QString before = testlog::LogText();
        const qsizetype loggedBefore = before.count(text);
        const qsizetype unusableBefore = before.count(vfacedetect::UnusablePictureText());
        vfacedetect::SetPickedDecoder([](const QByteArray&, vpic::CDecodeFailure* failure) {
            failure->bNoMemory = true;
            failure->nBytes = kAsked;
            return QImage();
        });
        const auto [sent, shownFaces] = picked(usable[0]);
        vfacedetect::SetPickedDecoder({});
        EXPECT_EQ(texts(), showsNoMemory ? QStringList({text}) : QStringList());
        const QString log = testlog::LogText();
        EXPECT_EQ(log.count(text) - loggedBefore, 1);
        EXPECT_EQ(log.count(QStringLiteral("Error\t") + text) - before.count(QStringLiteral("Error\t") + text), 1)
            << "logged as an error";
        EXPECT_EQ(log.count(vfacedetect::UnusablePictureText()), unusableBefore) << "no word of a file that is no picture";
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(shownFaces, 0u);
    }
    const QByteArray first = Encoded(photo, "JPEG");
    const QImage firstShown = vpic::Decode(first.constData(), std::size_t(first.size()));
    {
        SCOPED_TRACE("a second pick cancelled after the first picture was shown");
        picked(usable[0]);
        ASSERT_EQ(found(), 1u);
        boxes.Clear();
        const std::size_t sentBefore = server->PictureRequests();
        CancelNextFileDialog(owner);
        click();
        EXPECT_FALSE(area->IsDecoding());
        EXPECT_EQ(area->CloneImage(), firstShown);
        EXPECT_EQ(found(), 1u);
        EXPECT_EQ(server->PictureRequests(), sentBefore);
        EXPECT_TRUE(boxes.Boxes().isEmpty()) << texts().join('\n').toStdString();
    }
    {
        SCOPED_TRACE("a second pick cancelled while the first picture is still being decoded");
        boxes.Clear();
        cells->RemoveAllFacePics();
        const std::size_t sentBefore = server->PictureRequests();
        CHeldDecode held(area);
        TypeIntoNextFileDialog(owner, usable[0]);
        click();
        ASSERT_TRUE(vtest::WaitFor([&] { return held.Reached(); }));
        bool looked = false, shown = true;
        std::size_t sentMeanwhile = 1;
        QStringList boxesMeanwhile = {QStringLiteral("not looked")};
        CancelNextFileDialog(owner, [&] {
            held.LetGoAndDeliver();
            looked = true;
            shown = !area->IsEmpty();
            sentMeanwhile = server->PictureRequests() - sentBefore;
            boxesMeanwhile = texts();
        });
        click();
        ASSERT_TRUE(looked);
        EXPECT_FALSE(shown);
        EXPECT_EQ(sentMeanwhile, 0u);
        EXPECT_EQ(boxesMeanwhile, QStringList());
        // Once the dialog is closed, the first picture comes as if nothing had been asked.
        ASSERT_TRUE(vtest::WaitFor([area] { return !area->IsDecoding(); }));
        EXPECT_EQ(held.Decodes(), 1);
        EXPECT_EQ(area->CloneImage(), firstShown);
        EXPECT_EQ(server->PictureRequests() - sentBefore, 1u);
        EXPECT_EQ(found(), 1u);
        EXPECT_TRUE(boxes.Boxes().isEmpty()) << texts().join('\n').toStdString();
    }
    {
        SCOPED_TRACE("a second pick while the first picture is still being decoded");
        boxes.Clear();
        cells->RemoveAllFacePics();
        const std::size_t sentBefore = server->PictureRequests();
        CHeldDecode held(area);
        TypeIntoNextFileDialog(owner, usable[0]);
        click();
        ASSERT_TRUE(vtest::WaitFor([&] { return held.Reached(); }));
        // The second pick's dialog is open: the first decode ends meanwhile, and what it brings
        // reaches the window's thread while the user is still in the dialog.
        bool looked = false, shown = true;
        std::size_t sentMeanwhile = 1;
        QStringList boxesMeanwhile = {QStringLiteral("not looked")};
        TypeIntoNextFileDialog(owner, usable[1], [&] {
            held.LetGoAndDeliver();
            looked = true;
            shown = !area->IsEmpty();
            sentMeanwhile = server->PictureRequests() - sentBefore;
            boxesMeanwhile = texts();
        });
        click();
        ASSERT_TRUE(vtest::WaitFor([area] { return !area->IsDecoding(); }));
        ASSERT_TRUE(looked);
        EXPECT_FALSE(shown);
        EXPECT_EQ(sentMeanwhile, 0u);
        EXPECT_EQ(boxesMeanwhile, QStringList());
        EXPECT_EQ(held.Decodes(), 2);
        EXPECT_EQ(server->PictureRequests() - sentBefore, 1u);
        EXPECT_EQ(found(), 1u);
        const QByteArray second = Encoded(photo, "PNG");
        EXPECT_EQ(area->CloneImage(), vpic::Decode(second.constData(), std::size_t(second.size())));
        EXPECT_TRUE(boxes.Boxes().isEmpty()) << texts().join('\n').toStdString();
    }
}

} // namespace pickedtest
