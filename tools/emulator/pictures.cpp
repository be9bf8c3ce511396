#include "pictures.h"
#include "faceanalysis.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <map>
#include <memory>
#include <mutex>

namespace vemu {
namespace {

constexpr int kBackgrounds = 6;

std::vector<std::uint8_t> Encode(const QImage& img, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", quality);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

QColor RandomColor(QRandomGenerator& r, int lo = 0, int hi = 256)
{
    return QColor(r.bounded(lo, hi), r.bounded(lo, hi), r.bounded(lo, hi));
}

// A face: skin, hair, eyes, nose, mouth; seed decides colours, shapes and placement.
void DrawFace(QPainter& p, const QRectF& area, QRandomGenerator& r)
{
    static const QColor skins[] = {QColor(255, 224, 189), QColor(234, 192, 134), QColor(198, 134, 66),
                                   QColor(141, 85, 36), QColor(255, 205, 148), QColor(224, 172, 105)};
    static const QColor hairs[] = {Qt::black, QColor(60, 40, 20), QColor(120, 80, 30), QColor(200, 170, 90),
                                   QColor(150, 150, 150), QColor(90, 20, 10)};
    p.setPen(Qt::NoPen);
    p.setBrush(hairs[r.bounded(6)]);
    p.drawEllipse(area.adjusted(-area.width() * 0.08, -area.height() * 0.1, area.width() * 0.08, -area.height() * 0.3));
    p.setBrush(skins[r.bounded(6)]);
    double sx = 0.85 + r.bounded(0.15);
    QRectF face(area.center().x() - area.width() * sx / 2, area.top() + area.height() * 0.08, area.width() * sx,
                area.height() * 0.9);
    p.drawEllipse(face);
    // Eyes.
    double ey = face.top() + face.height() * (0.35 + r.bounded(0.08));
    double ew = face.width() * 0.16, eh = face.height() * 0.07;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(face.left() + face.width() * 0.22, ey, ew, eh));
    p.drawEllipse(QRectF(face.right() - face.width() * 0.22 - ew, ey, ew, eh));
    p.setBrush(RandomColor(r, 20, 120));
    p.drawEllipse(QRectF(face.left() + face.width() * 0.22 + ew * 0.3, ey, ew * 0.45, eh));
    p.drawEllipse(QRectF(face.right() - face.width() * 0.22 - ew * 0.75, ey, ew * 0.45, eh));
    // Nose and mouth.
    p.setPen(QPen(QColor(120, 70, 50), qMax(1.0, face.width() * 0.02)));
    p.drawLine(QPointF(face.center().x(), ey + eh * 1.5), QPointF(face.center().x() - face.width() * 0.04, ey + eh * 3.5));
    p.setPen(QPen(QColor(170, 40, 50), qMax(1.0, face.width() * 0.03)));
    double my = face.top() + face.height() * (0.72 + r.bounded(0.06));
    p.drawArc(QRectF(face.center().x() - face.width() * 0.18, my - face.height() * 0.06, face.width() * 0.36,
                     face.height() * 0.1),
              200 * 16, 140 * 16);
    if (r.bounded(3) == 0) { // glasses
        p.setPen(QPen(Qt::black, qMax(1.0, face.width() * 0.02)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(face.left() + face.width() * 0.17, ey - eh, ew * 1.6, eh * 3));
        p.drawRect(QRectF(face.right() - face.width() * 0.17 - ew * 1.6, ey - eh, ew * 1.6, eh * 3));
    }
}

// Fine grain so that the JPEG size is that of a camera picture, not of a cartoon.
void AddGrain(QImage& img, QRandomGenerator& r, int amount)
{
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            int d = int(r.bounded(2 * amount + 1)) - amount;
            QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255), qBound(0, qBlue(c) + d, 255));
        }
    }
}

// A colour of the scene around its person: none the face finder could take for skin.
QColor SceneColor(QRandomGenerator& r, int lo = 0, int hi = 256)
{
    QColor c;
    do
        c = RandomColor(r, lo, hi);
    while (LooksLikeSkin(c.rgb(), 16));
    return c;
}

// A scene without its person: sky, ground, buildings, cars and passers-by.
QImage SceneBackground(int w, int h, QRandomGenerator& r)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, SceneColor(r, 100, 200));
    sky.setColorAt(0.55, SceneColor(r, 150, 240));
    sky.setColorAt(0.56, SceneColor(r, 60, 120));
    sky.setColorAt(1, SceneColor(r, 30, 90));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 160; ++i) {
        p.setBrush(SceneColor(r));
        double x = r.bounded(w), y = r.bounded(h), bw = 10 + r.bounded(w / 8), bh = 10 + r.bounded(h / 6);
        if (i % 3 == 0)
            p.drawEllipse(QRectF(x, y, bw, bh));
        else
            p.drawRect(QRectF(x, y, bw, bh));
    }
    return img;
}

// The JPEG quality whose size comes closest to the target.
int QualityNear(const QImage& img, std::size_t target)
{
    auto distance = [target](std::size_t n) { return n > target ? n - target : target - n; };
    int best = 20;
    std::size_t bestSize = 0;
    for (int q : {20, 30, 40, 50, 60, 70, 80, 88, 94, 97}) {
        const std::size_t n = Encode(img, q).size();
        if (bestSize == 0 || distance(n) < distance(bestSize))
            best = q, bestSize = n;
        if (n >= target)
            break;
    }
    return best;
}

// A scene showing synthetic person `person`: the person's face picture (with a margin of its own
// background colour) on a body, somewhere in the background. The face is the one the face analysis
// server keeps for that person, so a face cut from the scene finds the person's captures.
CScenePicture ScenePicture(const QImage& background, int person, int quality)
{
    QImage img = background;
    const int w = img.width(), h = img.height();
    QRandomGenerator r(5000u + quint32(person));
    const double fw = w * (0.05 + r.bounded(0.04)), fh = fw * kSynthFaceArea.height() / kSynthFaceArea.width();
    const double fx = w * 0.1 + r.bounded(w * 0.75), fy = h * 0.1 + r.bounded(h * 0.45);
    const double scale = fw / kSynthFaceArea.width();
    const QRectF picture(fx - kSynthFaceArea.x() * scale, fy - kSynthFaceArea.y() * scale, kSynthFaceWidth * scale,
                         kSynthFaceHeight * scale);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SceneColor(r, 0, 160));
        p.drawRoundedRect(QRectF(fx - fw * 0.6, fy + fh * 0.95, fw * 2.2, fh * 2.8), fw * 0.3, fw * 0.3);
        p.fillRect(picture.adjusted(-picture.width() * 0.25, -picture.height() * 0.2, picture.width() * 0.25,
                                    picture.height() * 0.2),
                   QColor(SynthBackground(person)));
        // The person's face picture drawn at the scene's scale (vector drawing: no scaled copy of a
        // picture, whose smooth scaling would run on threads of its own).
        p.fillRect(picture, QColor(SynthBackground(person)));
        DrawSynthFace(p, QRectF(fx, fy, kSynthFaceArea.width() * scale, kSynthFaceArea.height() * scale), person);
    }
    AddGrain(img, r, 4);
    CScenePicture s;
    s.jpeg = Encode(img, quality);
    s.face = ZOLT_FRECT{float(fx / w), float(fy / h), float(fw / w), float(fh / h)};
    s.person = person;
    return s;
}

} // namespace

void DrawFaceSeeded(QPainter& p, const QRectF& area, quint32 seed)
{
    QRandomGenerator r(seed);
    DrawFace(p, area, r);
}

const CPicturePool& Pictures(int width, int height)
{
    static std::mutex mu;
    static std::map<std::pair<int, int>, std::unique_ptr<CPicturePool>> pools;
    std::lock_guard<std::mutex> l(mu);
    auto& slot = pools[{width, height}];
    if (!slot) {
        auto pool = std::make_unique<CPicturePool>();
        // A few backgrounds, each with the JPEG quality that gives the plain background about
        // 200 KB at 1920x1080 (the scenes, with the person and the grain over it, are 530 to
        // 544 kB); every synthetic person is seen in one of them.
        const std::size_t target = std::size_t(200 * 1024) * std::size_t(width) * std::size_t(height) / (1920u * 1080u);
        std::vector<std::pair<QImage, int>> backgrounds;
        for (int i = 0; i < kBackgrounds; ++i) {
            QRandomGenerator r(1000u + quint32(i));
            QImage bg = SceneBackground(width, height, r);
            const int quality = QualityNear(bg, target);
            backgrounds.emplace_back(std::move(bg), quality);
        }
        for (int person = 0; person < kSynthPersons; ++person) {
            const auto& [bg, quality] = backgrounds[std::size_t(person % kBackgrounds)];
            pool->scenes.push_back(ScenePicture(bg, person, quality));
        }
        for (int v = 0; v < kSynthVariants; ++v)
            for (int person = 0; person < kSynthPersons; ++person)
                pool->faces.push_back(SynthFacePicture(person, v).jpeg);
        for (int person = 0; person < kSynthPersons; ++person)
            pool->registered.push_back(SynthFacePicture(person, 0).jpeg);
        slot = std::move(pool);
    }
    return *slot;
}

} // namespace vemu
