// Helpers of the blacklist window tests: photos with a synthetic person's face, and grabs of
// windows to look at.
#pragma once
#include "faceanalysis.h"
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace bltest {

// With VISAGIO_SHOT_DIR set, a window is saved there as a PNG (to look at by eye).
inline void Shot(QWidget* w, const char* name)
{
    const QByteArray dir = qgetenv("VISAGIO_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A photo of 480 x 360 with the face of a synthetic person in it, encoded in the format given.
inline QImage PhotoImage(int person)
{
    QImage img(480, 360, QImage::Format_RGB32);
    img.fill(QColor(70, 70, 80));
    QPainter p(&img);
    p.drawImage(QPoint(200, 90), vemu::SynthFaceImage(person, 0));
    p.end();
    return img;
}

inline QByteArray PhotoOf(int person, const char* format = "JPG")
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    PhotoImage(person).save(&b, format, 90);
    return out;
}

} // namespace bltest
