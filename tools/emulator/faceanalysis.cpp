/*
 * Finds the drawn faces of synthetic pictures by their colour, turns a face into a short vector
 * that can be compared, and draws the synthetic persons. FindFaces shrinks the picture, marks
 * skin-coloured pixels, joins them into areas and keeps those shaped like a face with something
 * other than skin at eye height; Describe then builds the vector from the full-size picture.
 * Similarity compares two vectors, while ModelOf and DescriptorOfModel carry one through a byte
 * form and back. The persons are drawn from fixed seeds, so the same person and variant give the
 * same drawing.
 */
#include "faceanalysis.h"
#include "pictures.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vemu {
namespace {

constexpr int kWorkSize = 800; // faces are looked for in a copy at most this large

} // namespace

// Skin: nearer to one of the skin tones the synthetic faces are drawn in than to any of their hair
// colours, and close to it (within 32 + margin).
bool LooksLikeSkin(QRgb c, int margin)
{
    static const int skins[][3] = {{255, 224, 189}, {234, 192, 134}, {198, 134, 66},
                                   {141, 85, 36},   {255, 205, 148}, {224, 172, 105}};
    static const int hairs[][3] = {{0, 0, 0},    {60, 40, 20},    {120, 80, 30},
                                   {200, 170, 90}, {150, 150, 150}, {90, 20, 10}};
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    // The distance is the largest difference of one channel: (240, 200, 150) is 16 away from (234,
    // 192, 134), as its blue differs most.
    auto dist = [&](const int* t) { return std::max({std::abs(r - t[0]), std::abs(g - t[1]), std::abs(b - t[2])}); };
    int skin = 1000, hair = 1000;
    for (const auto& t : skins)
        skin = std::min(skin, dist(t));
    for (const auto& t : hairs)
        hair = std::min(hair, dist(t));
    // Being close to a skin tone is not enough: (125, 80, 32) is 16 from a skin tone but 5 from a
    // hair colour, so it counts as hair. A tie also goes to hair.
    return skin <= 32 + margin && skin < hair;
}

namespace {

bool Skin(QRgb c)
{
    return LooksLikeSkin(c, 0);
}

std::vector<std::uint8_t> Encode(const QImage& img, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", quality);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

std::vector<CFoundFace> FindFaces(const QImage& source, int most)
{
    std::vector<CFoundFace> out;
    if (source.isNull() || most <= 0)
        return out;
    // Capped at 1 so that small pictures are not enlarged; 1600x1200 gives 0.5 and a work picture
    // of 800x600.
    const double scale = std::min(1.0, double(kWorkSize) / std::max(source.width(), source.height()));
    QImage img = scale < 1.0 ? source.scaled(std::max(1, int(source.width() * scale)),
                                             std::max(1, int(source.height() * scale)), Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation)
                             : source;
    // The scan lines are read as QRgb below, which needs a 32-bit format.
    img = img.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    std::vector<std::uint8_t> mask(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            mask[std::size_t(y) * std::size_t(w) + std::size_t(x)] = Skin(line[x]) ? 1 : 0;
    }
    // Connected skin areas (4-neighbourhood).
    struct Blob {
        int area;
        QRect box;
    };
    std::vector<Blob> blobs;
    std::vector<int> stack;
    // Fills one area per start pixel with an explicit stack, as recursion could go as deep as the
    // area has pixels. Mask values: 0 not skin, 1 skin not yet visited, 2 skin already counted.
    for (int start = 0; start < w * h; ++start) {
        if (mask[std::size_t(start)] != 1)
            continue;
        int area = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
        stack.assign(1, start);
        // Pixels are marked when pushed, not when popped; otherwise a pixel with several
        // neighbours would be pushed and counted more than once.
        mask[std::size_t(start)] = 2;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % w, y = p / w;
            ++area;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            // Neighbours beyond an edge become -1. Without the tests on x, the last pixel of a row
            // would be joined to the first of the next row.
            const int next[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1, y + 1 < h ? p + w : -1};
            for (int q : next)
                if (q >= 0 && mask[std::size_t(q)] == 1) {
                    mask[std::size_t(q)] = 2;
                    stack.push_back(q);
                }
        }
        // A QRect made from two corner points includes both, so an area of one pixel has a 1x1 box
        // and the divisions by its size below stay defined.
        blobs.push_back({area, QRect(QPoint(x0, y0), QPoint(x1, y1))});
    }
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.area > b.area; });
    // A thousandth of the picture, but not below 60 pixels: 800x600 asks for 480, while 112x140
    // would give 15 and so uses 60.
    const int minArea = std::max(60, w * h / 1000);
    std::vector<QRect> accepted; // boxes of the faces found, in the work picture
    for (const Blob& b : blobs) {
        // The areas are sorted by size, so the first one that is too small ends the search.
        if (int(out.size()) >= most || b.area < minArea)
            break;
        const double bw = b.box.width(), bh = b.box.height();
        const double aspect = bh / bw, fill = b.area / (bw * bh);
        // A full ellipse covers about 0.79 of its box and passes; a plain skin-coloured rectangle
        // covers 1.0 and is refused.
        if (aspect < 0.8 || aspect > 2.2 || fill < 0.45 || fill > 0.95)
            continue;
        // Skin inside a face already found (behind glasses, say) is part of that face.
        if (std::any_of(accepted.begin(), accepted.end(), [&](const QRect& r) { return r.intersects(b.box); }))
            continue;
        // Eyes: the band across the upper middle of a face is not all skin.
        int band = 0, holes = 0;
        for (int y = b.box.top() + int(bh * 0.2); y <= b.box.top() + int(bh * 0.6); ++y)
            for (int x = b.box.left() + int(bw * 0.1); x <= b.box.left() + int(bw * 0.9); ++x) {
                ++band;
                holes += mask[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 0;
            }
        // At least 2 in 100 pixels of the band must be other than skin. Visited skin is 2 in the
        // mask by now, so comparing with 0 still finds the holes.
        if (band == 0 || holes * 100 < band * 2)
            continue;
        accepted.push_back(b.box);
        CFoundFace f;
        // Back to pixels of the source: at scale 0.5 a box starting at 100 starts at 200 there.
        // Rounding may reach past the edge, hence the clipping.
        f.rect = QRect(int(b.box.left() / scale), int(b.box.top() / scale), std::max(1, int(bw / scale)),
                       std::max(1, int(bh / scale)))
                     .intersected(source.rect());
        f.descriptor = Describe(source, f.rect);
        out.push_back(f);
    }
    return out;
}

CFaceDescriptor Describe(const QImage& img, const QRect& face)
{
    CFaceDescriptor d{};
    // The face with a fifth of its size around it (hair, background), as a small colour thumbnail
    // centred on mid grey, scaled to unit length.
    const int mx = face.width() / 5, my = face.height() / 5;
    const QRect area = face.adjusted(-mx, -my, mx, my).intersected(img.rect());
    // A rectangle outside the picture gives the zero vector, which Similarity rates 0 against
    // everything, itself included.
    if (area.isEmpty())
        return d;
    // The proportions are dropped on purpose: each area has to fill the same 8x10 cells, or the
    // vectors could not be compared cell by cell.
    const QImage thumb = img.copy(area)
                             .convertToFormat(QImage::Format_RGB32)
                             .scaled(kDescriptorW, kDescriptorH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    constexpr std::size_t kCells = std::size_t(kDescriptorW) * kDescriptorH;
    for (int y = 0; y < kDescriptorH; ++y)
        for (int x = 0; x < kDescriptorW; ++x) {
            const QRgb c = thumb.pixel(x, y);
            const std::size_t i = std::size_t(y * kDescriptorW + x);
            // Stored as three planes of 80 values, red, green, then blue. Subtracting 128 gives
            // dark and bright cells opposite signs, which spreads the cosines of different faces.
            d[i] = float(qRed(c) - 128);
            d[kCells + i] = float(qGreen(c) - 128);
            d[2 * kCells + i] = float(qBlue(c) - 128);
        }
    double norm = 0;
    for (float v : d)
        norm += double(v) * v;
    norm = std::sqrt(norm);
    // An even mid grey has length 0 and stays a zero vector instead of being divided by zero.
    if (norm > 1e-6)
        for (float& v : d)
            v = float(v / norm);
    return d;
}

// Describe widens the rectangle by a fifth on each side and clips it to the picture, so passing
// the full rectangle yields exactly the full picture.
CFaceDescriptor DescribeFacePicture(const QImage& img)
{
    // A face picture shows the face with a margin: the whole picture is the area a found face is
    // described with.
    return Describe(img, img.rect());
}

int Similarity(const CFaceDescriptor& a, const CFaceDescriptor& b)
{
    // Cosine of the two descriptors; 0.5..1 spread over 0..100 (below 0.5 nothing alike is left).
    double dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        dot += double(a[i]) * b[i];
    // Both vectors have unit length, so the dot product is the cosine: 0.93 gives 86, 0.75 gives
    // 50, and 0.5 or less gives 0.
    return std::clamp(int(std::lround((dot - 0.5) * 200.0)), 0, 100);
}

std::vector<std::uint8_t> EncodeAtMost(const QImage& img, std::size_t maxBytes)
{
    QImage pic = img;
    // Lowers the quality first and the size only when 25 is still too large, since size costs more
    // detail. After four sizes without success the result is empty, which callers have to expect.
    for (int round = 0; round < 4; ++round) {
        for (int q : {85, 70, 55, 40, 25}) {
            auto j = Encode(pic, q);
            if (j.size() <= maxBytes)
                return j;
        }
        pic = pic.scaled(std::max(8, pic.width() * 3 / 4), std::max(8, pic.height() * 3 / 4), Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
    }
    return {};
}

std::vector<std::uint8_t> FaceCrop(const QImage& img, const QRect& face, std::size_t maxBytes)
{
    const int mx = face.width() / 5, my = face.height() / 5; // the area Describe looks at
    QImage crop = img.copy(face.adjusted(-mx, -my, mx, my).intersected(img.rect()));
    // Reduced to fit into 128x160 with its proportions kept: 256x256 becomes 128x128. Smaller
    // crops are not enlarged.
    if (crop.width() > 128 || crop.height() > 160)
        crop = crop.scaled(128, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return EncodeAtMost(crop, maxBytes);
}

std::vector<std::uint8_t> ModelOf(const CFaceDescriptor& d)
{
    std::vector<std::uint8_t> m = {'Z', 'F', 'M', '1'};
    // One signed byte per value, 244 bytes with the tag. 0.1 becomes 40; values beyond about
    // 0.3175 are cut to 127, which is rare in a unit vector of 240 parts.
    for (float v : d)
        m.push_back(std::uint8_t(std::int8_t(std::clamp(std::lround(v * 400.0f), -127l, 127l))));
    return m;
}

bool DescriptorOfModel(const std::vector<std::uint8_t>& model, CFaceDescriptor& out)
{
    // The size is tested first so that the comparison of the tag stays within the data. On false,
    // out is left as it was.
    if (model.size() != 4 + out.size() || std::memcmp(model.data(), "ZFM1", 4) != 0)
        return false;
    double norm = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = float(std::int8_t(model[4 + i]));
        norm += double(out[i]) * out[i];
    }
    // Scaling to unit length again removes the factor 400, so it need not be known here, and makes
    // up for rounding and cut values.
    norm = std::sqrt(norm);
    if (norm > 1e-6)
        for (float& v : out)
            v = float(v / norm);
    return true;
}

QRgb SynthBackground(int person)
{
    // Backgrounds of clearly different colours, none near a skin tone.
    static const QRgb backgrounds[kSynthPersons] = {
        qRgb(60, 90, 200),  qRgb(40, 160, 60),   qRgb(150, 60, 170),  qRgb(30, 150, 160),
        qRgb(200, 200, 60), qRgb(90, 90, 90),    qRgb(180, 180, 230), qRgb(20, 60, 110),
        qRgb(120, 200, 120), qRgb(200, 80, 140), qRgb(100, 130, 60),  qRgb(60, 200, 220),
        qRgb(140, 110, 200), qRgb(30, 100, 70),  qRgb(235, 235, 235), qRgb(110, 40, 60)};
    // The second remainder brings negative numbers into range: -1 becomes 15.
    return backgrounds[((person % kSynthPersons) + kSynthPersons) % kSynthPersons];
}

QImage SynthFaceImage(int person, int variant)
{
    // The person: a face on a background of its own colour; a variant is the same drawing a few
    // pixels aside, in other light and with its own grain.
    QRandomGenerator r(quint32(person) * 1000u + quint32(variant) + 1u);
    const int dx = variant == 0 ? 0 : r.bounded(-3, 4), dy = variant == 0 ? 0 : r.bounded(-3, 4);
    QImage img(kSynthFaceWidth, kSynthFaceHeight, QImage::Format_RGB32);
    img.fill(QColor(SynthBackground(person)));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // This seed depends on the person alone, which keeps the features the same in all
        // variants.
        DrawFaceSeeded(p, kSynthFaceArea.translated(dx, dy), 7000u + quint32(person));
    }
    const int light = variant == 0 ? 0 : r.bounded(-6, 7);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // The same amount is added to red, green and blue, so the brightness changes but
            // hardly the hue. Variant 0 has this grain too, just no shift or change of light.
            const int d = light + r.bounded(-5, 6);
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                           std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    return img;
}

std::vector<std::uint8_t> SynthFace(int person, int variant)
{
    return EncodeAtMost(SynthFaceImage(person, variant), 6144);
}

const CSynthFacePicture& SynthFacePicture(int person, int variant)
{
    static std::once_flag once;
    static std::vector<CSynthFacePicture> pictures;
    std::call_once(once, [] {
        pictures.resize(std::size_t(kSynthPersons) * kSynthVariants);
        for (int v = 0; v < kSynthVariants; ++v)
            for (int p = 0; p < kSynthPersons; ++p) {
                CSynthFacePicture& f = pictures[std::size_t(v * kSynthPersons + p)];
                f.jpeg = SynthFace(p, v);
                // The descriptor is taken from the decoded JPEG, not from the drawing, so it
                // equals what is computed for the same bytes when they arrive as a picture.
                f.descriptor = DescribeFacePicture(QImage::fromData(f.jpeg.data(), int(f.jpeg.size())));
            }
    });
    const int p = ((person % kSynthPersons) + kSynthPersons) % kSynthPersons;
    const int v = ((variant % kSynthVariants) + kSynthVariants) % kSynthVariants;
    return pictures[std::size_t(v * kSynthPersons + p)];
}

const CSynthPerson& SynthPerson(int person)
{
    // Places from the geography table shipped with the program (province, city, county codes).
    static const CSynthPerson persons[kSynthPersons] = {
        {"张伟", 1, 1978, 3, 11, 1, 1},   {"王芳", 2, 1985, 7, 31, 1, 1},   {"李强", 1, 1969, 11, 32, 5, 5},
        {"刘静", 2, 1990, 2, 33, 1, 2},   {"陈杰", 1, 1982, 9, 44, 3, 4},   {"杨丽", 2, 1975, 5, 51, 1, 4},
        {"赵磊", 1, 1993, 12, 13, 1, 2},  {"黄敏", 2, 1988, 4, 44, 1, 3},   {"周涛", 1, 1971, 8, 32, 1, 2},
        {"吴霞", 2, 1996, 1, 33, 2, 3},   {"徐斌", 1, 1980, 6, 12, 1, 1},   {"孙燕", 2, 1979, 10, 50, 1, 1},
        {"马超", 1, 1987, 2, 51, 7, 3},   {"朱婷", 2, 1992, 9, 13, 6, 2},   {"胡军", 1, 1966, 4, 33, 3, 2},
        {"郭秀英", 2, 1958, 12, 32, 2, 2}};
    return persons[((person % kSynthPersons) + kSynthPersons) % kSynthPersons];
}

std::string SynthCertificateNumber(int person)
{
    // Reduced here as well, because the day and the sequence below are computed from the number
    // itself.
    person = ((person % kSynthPersons) + kSynthPersons) % kSynthPersons;
    const CSynthPerson& p = SynthPerson(person);
    // Stays within 1..28, valid in any month. Person 1 gets day 8 and sequence 100 + 2 * 37 = 174,
    // even for a woman.
    const int day = 1 + (person * 7) % 28;
    const int sequence = 100 + 2 * ((person * 37) % 400) + (p.sex == 1 ? 1 : 0);
    char digits[64];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%04d%02d%02d%03d", p.province, p.city, p.county, p.birthYear,
                  p.birthMonth, day, sequence);
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (digits[i] - '0') * weights[i];
    // The weighted sum modulo 11 picks the check character: person 0 has the sum 144, remainder 1,
    // and so '0'.
    return std::string(digits, 17) + "10X98765432"[sum % 11];
}

} // namespace vemu
