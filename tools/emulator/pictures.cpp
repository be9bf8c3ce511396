#include "pictures.h"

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

constexpr int kScenes = 6;
constexpr int kFaces = 12;
constexpr int kRegistered = 6;

std::vector<std::uint8_t> Encode(const QImage& img, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", quality);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Encodes with the quality whose size comes closest to the target.
std::vector<std::uint8_t> EncodeNear(const QImage& img, std::size_t target)
{
    auto distance = [target](std::size_t n) { return n > target ? n - target : target - n; };
    std::vector<std::uint8_t> best;
    for (int q : {20, 30, 40, 50, 60, 70, 80, 88, 94, 97}) {
        auto j = Encode(img, q);
        bool over = j.size() >= target;
        if (best.empty() || distance(j.size()) < distance(best.size()))
            best = std::move(j);
        if (over)
            break;
    }
    return best;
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

QImage FacePicture(int w, int h, quint32 seed)
{
    QRandomGenerator r(seed);
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(RandomColor(r, 120, 230));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFace(p, QRectF(w * 0.12, h * 0.1, w * 0.76, h * 0.8), r);
    p.end();
    AddGrain(img, r, 14);
    return img;
}

CScenePicture ScenePicture(int w, int h, quint32 seed)
{
    QRandomGenerator r(seed);
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, RandomColor(r, 100, 200));
    sky.setColorAt(0.55, RandomColor(r, 150, 240));
    sky.setColorAt(0.56, RandomColor(r, 60, 120));
    sky.setColorAt(1, RandomColor(r, 30, 90));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 160; ++i) { // buildings, cars, passers-by
        p.setBrush(RandomColor(r));
        double x = r.bounded(w), y = r.bounded(h), bw = 10 + r.bounded(w / 8), bh = 10 + r.bounded(h / 6);
        if (i % 3 == 0)
            p.drawEllipse(QRectF(x, y, bw, bh));
        else
            p.drawRect(QRectF(x, y, bw, bh));
    }
    // The person whose face is captured.
    double fw = w * (0.05 + r.bounded(0.04)), fh = fw * 1.25;
    double fx = w * 0.1 + r.bounded(w * 0.75), fy = h * 0.1 + r.bounded(h * 0.45);
    p.setBrush(RandomColor(r, 0, 160));
    p.drawRoundedRect(QRectF(fx - fw * 0.6, fy + fh * 0.95, fw * 2.2, fh * 2.8), fw * 0.3, fw * 0.3);
    DrawFace(p, QRectF(fx, fy, fw, fh), r);
    p.end();
    AddGrain(img, r, 4);
    CScenePicture s;
    s.jpeg = EncodeNear(img, std::size_t(200 * 1024) * std::size_t(w) * std::size_t(h) / (1920u * 1080u));
    s.face = ZOLT_FRECT{float(fx / w), float(fy / h), float(fw / w), float(fh / h)};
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
        for (int i = 0; i < kScenes; ++i)
            pool->scenes.push_back(ScenePicture(width, height, 1000u + quint32(i)));
        for (int i = 0; i < kFaces; ++i)
            pool->faces.push_back(EncodeNear(FacePicture(112, 140, 2000u + quint32(i)), 6 * 1024));
        for (int i = 0; i < kRegistered; ++i)
            pool->registered.push_back(EncodeNear(FacePicture(160, 200, 3000u + quint32(i)), 12 * 1024));
        slot = std::move(pool);
    }
    return *slot;
}

} // namespace vemu
