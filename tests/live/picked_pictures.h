// The picture files a user may pick on the pages that find faces in a picture, and the picking
// itself as the user does it: the file dialog opened by a click of the page's button, the file's
// path typed into its name field and Enter pressed.
#pragma once
#include "BlacklistSheet.h"
#include "FaceDetectUtil.h"
#include "FacePicDlg.h"
#include "ImageArea.h"
#include "faceserver.h"
#include "jpeg_craft.h"
#include "wait_for.h"
#include <vplat/msgbox.h>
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
#include <QTimer>
#include <functional>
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

inline std::vector<CRefused> RefusedFiles(qint64 maxBytes, const QString& tooLarge, const QString& unusable)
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
         [](QFile& f) { return WriteBytes(f, jpegcraft::ManyScanJpeg(8200, 8200, 1)); }, unusable},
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
// folder, its name typed into the name field, then Enter. Lives on owner.
inline void TypeIntoNextFileDialog(QObject* owner, const QString& path)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, path] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            auto* name = dlg && dlg->isVisible() ? dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                continue;
            timer->stop();
            timer->deleteLater();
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

// Picks each file on a page with pick(path), which clicks the page's button: every refused file is
// refused with its one message, nothing sent to the server, nothing shown or found; a JPEG and a
// PNG of the photo (one face) are shown and have their face found, sent once each.
inline void CheckPicks(const std::function<void(const QString&)>& pick, CImageArea* area, CFacePicListDlg* cells,
                       vemu::CFaceServer* server, vmsgbox::CRecorder& boxes, const QImage& photo)
{
    QTemporaryDir dir;
    const auto texts = [&boxes] {
        QStringList out;
        for (const auto& b : boxes.Boxes())
            out << b.text;
        return out;
    };
    const auto picked = [&](const QString& path) {
        boxes.Clear();
        cells->RemoveAllFacePics();
        const std::size_t sent = server->PictureRequests();
        pick(path);
        EXPECT_TRUE(vtest::WaitFor([area] { return !area->IsDecoding(); }));
        std::vector<int> used;
        cells->GetUsedIndexes(used);
        return std::make_pair(server->PictureRequests() - sent, used.size());
    };
    for (const CRefused& c : RefusedFiles(vsheet::kMaxPictureBytes, vfacedetect::PictureTooLargeText(),
                                          vfacedetect::UnusablePictureText())) {
        SCOPED_TRACE(c.what);
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && c.write(f));
        f.close();
        const auto [sent, found] = picked(f.fileName());
        EXPECT_EQ(texts(), QStringList({c.message}));
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(found, 0u);
        EXPECT_TRUE(area->IsEmpty());
    }
    for (const char* format : {"JPEG", "PNG"}) {
        SCOPED_TRACE(format);
        QFile f(dir.filePath(QStringLiteral("人.") + QString::fromLatin1(format).toLower()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(Encoded(photo, format)) > 0);
        f.close();
        const auto [sent, found] = picked(f.fileName());
        EXPECT_TRUE(boxes.Boxes().isEmpty()) << texts().join('\n').toStdString();
        EXPECT_EQ(sent, 1u);
        EXPECT_EQ(found, 1u);
        EXPECT_EQ(area->CloneImage().size(), photo.size());
    }
}

} // namespace pickedtest
