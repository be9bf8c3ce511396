// Picture services over QImage; JPEG through TurboJPEG straight to and from 32-bit pixels.
#include "vplat/picture.h"
#include "picture_p.h"
#include "vplat/jpegblocks.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPen>
#include <QtEndian>

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace vpic {

namespace {

// One compressor and one decompressor per thread, made on first use.
class CTjHandles {
public:
    ~CTjHandles()
    {
        if (m_dec)
            tjDestroy(m_dec);
        if (m_enc)
            tjDestroy(m_enc);
        tjFree(m_out);
    }
    tjhandle Decompressor()
    {
        if (!m_dec)
            m_dec = tjInitDecompress();
        return m_dec;
    }
    // A header that fails to read leaves the decompressor in the middle of its stream, and every
    // later header on it fails too: such a decompressor is replaced.
    void DropDecompressor()
    {
        if (m_dec)
            tjDestroy(m_dec);
        m_dec = nullptr;
    }
    tjhandle Compressor()
    {
        if (!m_enc)
            m_enc = tjInitCompress();
        return m_enc;
    }
    // The compressor's output buffer, kept for the next picture (grown by TurboJPEG as needed).
    unsigned char*& OutBuf() { return m_out; }
    unsigned long& OutCapacity() { return m_outCapacity; }
private:
    tjhandle m_dec = nullptr;
    tjhandle m_enc = nullptr;
    unsigned char* m_out = nullptr;
    unsigned long m_outCapacity = 0;
};

CTjHandles& Tj()
{
    thread_local CTjHandles handles;
    return handles;
}

// QImage::Format_RGB32 / ARGB32 pixels as bytes in memory.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int kTjPixel32 = TJPF_BGRA;
constexpr int kTjPixel32X = TJPF_BGRX;
#else
constexpr int kTjPixel32 = TJPF_ARGB;
constexpr int kTjPixel32X = TJPF_XRGB;
#endif

constexpr int kMaxJpegSide = 65535;

// Whether a JPEG's frame claims more blocks than its bytes can hold: every block takes at least
// one bit of a Huffman-coded scan (two in a sequential picture). Such a picture is refused rather
// than decoded at the size it claims, past the end of its data, at a cost that has nothing to do
// with its bytes (a few hundred bytes claiming 8192 x 8192 pixels). An arithmetic-coded picture
// can hold more, but no camera sends one so dense. False when no frame header is found: the
// decoder then says what is wrong.
bool ClaimsPastItsData(const unsigned char* p, std::size_t len)
{
    std::size_t pos = 2;
    while (pos + 4 <= len) {
        if (p[pos] != 0xFF)
            return false;
        const int marker = p[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        const std::size_t segLen = std::size_t(p[pos + 2] << 8 | p[pos + 3]);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            if (marker == 0xDA || marker == 0xD9 || segLen < 2)
                return false;
            pos += 2 + segLen;
            continue;
        }
        const unsigned char* f = p + pos + 4;
        if (segLen < 8 || pos + 2 + segLen > len)
            return false;
        const long long h = f[1] << 8 | f[2], w = f[3] << 8 | f[4];
        const int n = f[5];
        if (segLen < 8 + 3 * std::size_t(n) || n == 0)
            return false;
        int hMax = 1, vMax = 1, perMcu = 0;
        for (int i = 0; i < n; ++i) {
            const int hs = std::max(1, f[7 + 3 * i] >> 4), vs = std::max(1, f[7 + 3 * i] & 15);
            hMax = std::max(hMax, hs);
            vMax = std::max(vMax, vs);
            perMcu += hs * vs;
        }
        const long long blocks = (w + 8 * hMax - 1) / (8 * hMax) * ((h + 8 * vMax - 1) / (8 * vMax)) * perMcu;
        return blocks > static_cast<long long>(len) * 8;
    }
    return false;
}

// The JPEG header's size; false when the bytes are no JPEG TurboJPEG reads.
bool JpegHeader(tjhandle tj, const unsigned char* p, std::size_t len, int* w, int* h, int* colorspace)
{
    int subsamp = 0;
    if (!tj)
        return false;
    if (tjDecompressHeader3(tj, p, static_cast<unsigned long>(len), w, h, &subsamp, colorspace) != 0) {
        Tj().DropDecompressor();
        return false;
    }
    return *w > 0 && *h > 0 && *w <= kMaxJpegSide && *h <= kMaxJpegSide;
}

enum class JpegCheck {
    Decodable, // TurboJPEG takes it
    Refused,   // larger than the bound, or claiming more blocks than its bytes hold: no decode takes it
    NotRead,   // TurboJPEG cannot read it (CMYK, a header it does not know): Qt's reader may
};

// What becomes of JPEG bytes (IsJpeg true), with the picture's size in w and h when Decodable.
JpegCheck CheckJpeg(const unsigned char* p, std::size_t len, int* w, int* h)
{
    if (len > std::numeric_limits<unsigned long>::max())
        return JpegCheck::Refused;
    // Refused before the header is read, as for Qt's reader, which would decode it at the size
    // it claims.
    if (ClaimsPastItsData(p, len))
        return JpegCheck::Refused;
    int colorspace = 0;
    if (!JpegHeader(Tj().Decompressor(), p, len, w, h, &colorspace))
        return JpegCheck::NotRead;
    if (!PictureSizeAllowed(*w, *h))
        return JpegCheck::Refused;
    return colorspace == TJCS_CMYK || colorspace == TJCS_YCCK ? JpegCheck::NotRead : JpegCheck::Decodable;
}

// Qt's readers refuse a picture that would take more than their allocation limit, a setting of
// the process (128 MB by default: 33.5 million pixels at 32 bits, far below the bound). The size
// check before each read below keeps the bound, so the limit is raised, once as the library is
// loaded, to the bound's pixels at 32 bits: every picture within the bound is read, and one whose
// reader cannot tell its size beforehand is still refused beyond it.
[[maybe_unused]] const bool g_bAllocationLimitSet = [] {
    QImageReader::setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)));
    return true;
}();

// Qt's reader, the picture's size read from its header first: a picture larger than the bound is
// refused before the reader allocates it, and its pixels are taken from the budget (given a wait,
// in turn). A format whose reader cannot tell the size beforehand is read under Qt's allocation
// limit and counted once read.
QImage ReadBounded(QImageReader& reader, CDecodeWait* wait)
{
    const QSize size = reader.size();
    if (size.isValid() && !PictureSizeAllowed(size.width(), size.height()))
        return QImage();
    detail::CPixelTake take;
    if (!take.Take(size.isValid() ? static_cast<long long>(size.width()) * size.height() : 0, wait))
        return QImage();
    return take.Keep(reader.read());
}

// The smallest size among TurboJPEG's scalings of w x h (none above 1) that covers atLeast;
// w x h itself when atLeast is empty.
QSize ScaledSize(int w, int h, const QSize& atLeast)
{
    QSize best(w, h);
    if (atLeast.isEmpty())
        return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num <= 0 || f.denom <= 0 || f.num > f.denom)
            continue;
        const QSize s(TJSCALED(w, f), TJSCALED(h, f));
        if (s.width() >= atLeast.width() && s.height() >= atLeast.height()
            && qint64(s.width()) * s.height() < qint64(best.width()) * best.height())
            best = s;
    }
    return best;
}

} // namespace

bool IsJpeg(const void* data, std::size_t len)
{
    const auto* p = static_cast<const unsigned char*>(data);
    return p && len >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

bool DecodeJpegInto(const void* data, std::size_t len, QImage& image)
{
    return DecodeJpegScaledInto(data, len, QSize(), image);
}

namespace {

// TurboJPEG's decode of a picture CheckJpeg found Decodable, w x h pixels, at the scaling
// ScaledSize picks for atLeast.
bool DecodeChecked(const unsigned char* p, std::size_t len, int w, int h, const QSize& atLeast, QImage& image)
{
    tjhandle tj = Tj().Decompressor();
    const QSize scaled = ScaledSize(w, h, atLeast);
    if (image.format() != QImage::Format_RGB32 || image.size() != scaled || !image.isDetached())
        image = QImage(scaled, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    // The padding byte comes out as 0xFF, as RGB32 wants it. Warnings (a truncated file, extra
    // bytes) still leave a picture, as with other readers; errors leave none. Given a smaller
    // width and height, TurboJPEG picks the scaling that gives exactly that size.
    if (tjDecompress2(tj, p, static_cast<unsigned long>(len), image.bits(), scaled.width(),
                      int(image.bytesPerLine()), scaled.height(), kTjPixel32, 0)
            != 0
        && tjGetErrorCode(tj) != TJERR_WARNING) {
        image = QImage();
        return false;
    }
    return true;
}

// The same for a whole decode's own picture, whose pixels are taken from the budget first (given
// a wait, in turn; a null image when the wait ends).
QImage DecodeWhole(const unsigned char* p, std::size_t len, int w, int h, CDecodeWait* wait)
{
    detail::CPixelTake take;
    QImage image;
    if (!take.Take(static_cast<long long>(w) * h, wait) || !DecodeChecked(p, len, w, h, QSize(), image))
        return QImage();
    return take.Keep(std::move(image));
}

} // namespace

bool DecodeJpegScaledInto(const void* data, std::size_t len, const QSize& atLeast, QImage& image, QSize* fullSize)
{
    if (fullSize)
        *fullSize = QSize();
    const auto* p = static_cast<const unsigned char*>(data);
    int w = 0, h = 0;
    if (!IsJpeg(data, len) || CheckJpeg(p, len, &w, &h) != JpegCheck::Decodable) {
        image = QImage();
        return false;
    }
    if (fullSize)
        *fullSize = QSize(w, h);
    return DecodeChecked(p, len, w, h, atLeast, image);
}

bool DecodeJpegToFill(const void* data, std::size_t len, QImage& target, QImage& scratch, QSize* fullSize)
{
    if (fullSize)
        *fullSize = QSize();
    const QImage::Format format = target.format();
    if (target.isNull()
        || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied)
        || !IsJpeg(data, len))
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    int w = 0, h = 0;
    if (CheckJpeg(p, len, &w, &h) != JpegCheck::Decodable)
        return false;
    if (ScaledSize(w, h, target.size()) != target.size()) {
        if (!DecodeChecked(p, len, w, h, target.size(), scratch))
            return false;
        if (fullSize)
            *fullSize = QSize(w, h);
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(target.rect(), scratch);
        return true;
    }
    if (fullSize)
        *fullSize = QSize(w, h);
    tjhandle tj = Tj().Decompressor();
    // The alpha byte comes out as 0xFF: opaque, which suits all three formats.
    return tjDecompress2(tj, p, static_cast<unsigned long>(len), target.bits(), target.width(),
                         int(target.bytesPerLine()), target.height(), kTjPixel32, 0)
            == 0
        || tjGetErrorCode(tj) == TJERR_WARNING;
}

QImage DecodeJpeg(const void* data, std::size_t len)
{
    const auto* p = static_cast<const unsigned char*>(data);
    int w = 0, h = 0;
    if (!IsJpeg(data, len) || CheckJpeg(p, len, &w, &h) != JpegCheck::Decodable)
        return QImage();
    return DecodeWhole(p, len, w, h, nullptr);
}

QImage Decode(const void* data, std::size_t len, CDecodeWait* wait)
{
    if (!data || len == 0 || len > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return QImage();
    if (IsJpeg(data, len)) {
        const auto* p = static_cast<const unsigned char*>(data);
        int w = 0, h = 0;
        switch (CheckJpeg(p, len, &w, &h)) {
        case JpegCheck::Refused:
            return QImage();
        case JpegCheck::Decodable: {
            QImage image = DecodeWhole(p, len, w, h, wait);
            if (!image.isNull() || (wait && wait->IsEnded()))
                return image;
            break;
        }
        case JpegCheck::NotRead:
            break;
        }
        // CMYK and whatever else TurboJPEG does not read: Qt's reader tries.
    }
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(len));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return ReadBounded(reader, wait);
}

QImage DecodeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray head = file.peek(3);
    if (!IsJpeg(head.constData(), std::size_t(head.size()))) {
        QImageReader reader(&file);
        return ReadBounded(reader, nullptr);
    }
    // A JPEG of the largest picture taken is below TurboJPEG's worst-case size of one at 4:4:4;
    // a longer file is refused rather than read into memory.
    const unsigned long most = tjBufSize(kMaxPictureSide, kMaxPictureSide, TJSAMP_444);
    if (most == static_cast<unsigned long>(-1) || file.size() > qint64(most))
        return QImage();
    QByteArray bytes;
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    return Decode(bytes.constData(), std::size_t(bytes.size()));
}

bool GetSize(const void* data, std::size_t len, int* width, int* height)
{
    if (width) *width = 0;
    if (height) *height = 0;
    if (!data || len == 0)
        return false;
    if (IsJpeg(data, len) && len <= std::numeric_limits<unsigned long>::max()) {
        int w = 0, h = 0, colorspace = 0;
        if (JpegHeader(Tj().Decompressor(), static_cast<const unsigned char*>(data), len, &w, &h, &colorspace)) {
            if (width) *width = w;
            if (height) *height = h;
            return true;
        }
    }
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(len));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (width) *width = size.width();
        if (height) *height = size.height();
    }
    return true;
}

namespace {

QByteArray Encode(const QImage& image, const char* format, int quality)
{
    QByteArray out;
    if (image.isNull())
        return out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return QByteArray();
    return out;
}

} // namespace

// ---- the pixel budget ------------------------------------------------------------------------

void CDecodeWait::End()
{
    detail::CPixelBudget::Get().End(*this);
}

void CDecodeWait::Open()
{
    m_bEnded = false;
}

int CDecodeWait::Waiting() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nWaiting;
}

void CDecodeWait::BeginWait()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_nWaiting++ == 0) {
        m_nWaited = 0;
        OnWaitsBegin();
    }
}

void CDecodeWait::EndWait()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nWaited;
    if (--m_nWaiting == 0)
        OnWaitsEnd(m_nWaited);
}

long long PixelsInUse()
{
    return detail::CPixelBudget::Get().InUse();
}

long long SetPixelBudget(long long pixels)
{
    return detail::CPixelBudget::Get().SetTotal(pixels);
}

namespace detail {

CPixelBudget& CPixelBudget::Get()
{
    // Never destroyed: a picture may outlive every static object.
    static CPixelBudget* budget = new CPixelBudget;
    return *budget;
}

bool CPixelBudget::Take(long long n, CDecodeWait* wait)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!wait) {
        m_nInUse += n;
        return true;
    }
    if (wait->IsEnded())
        return false;
    if (m_queue.empty() && Fits(n)) {
        m_nInUse += n;
        m_nWaitedInUse += n;
        return true;
    }
    const auto turn = m_queue.insert(m_queue.end(), n);
    lock.unlock();
    wait->BeginWait();
    lock.lock();
    m_turn.wait(lock, [&] { return wait->IsEnded() || (turn == m_queue.begin() && Fits(n)); });
    const bool bTaken = !wait->IsEnded();
    m_queue.erase(turn);
    if (bTaken) {
        m_nInUse += n;
        m_nWaitedInUse += n;
    }
    lock.unlock();
    // The next in turn may fit too.
    m_turn.notify_all();
    wait->EndWait();
    return bTaken;
}

void CPixelBudget::Give(long long n, bool waited)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_nInUse -= n;
        if (waited)
            m_nWaitedInUse -= n;
        if (m_queue.empty())
            return;
    }
    m_turn.notify_all();
}

long long CPixelBudget::InUse()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nInUse;
}

long long CPixelBudget::SetTotal(long long pixels)
{
    long long former = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        former = m_nTotal;
        m_nTotal = pixels;
    }
    m_turn.notify_all();
    return former;
}

void CPixelBudget::End(CDecodeWait& wait)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        wait.m_bEnded = true;
    }
    m_turn.notify_all();
}

namespace {

// A kept picture's pixels, with what they took from the budget.
struct CKeptPicture {
    QImage picture;
    long long nPixels;
    bool bWaited;
};

void GiveBackKept(void* info)
{
    auto* kept = static_cast<CKeptPicture*>(info);
    const long long n = kept->nPixels;
    const bool bWaited = kept->bWaited;
    // Freed before they are given back: a decode let in by them finds the memory free.
    delete kept;
    CPixelBudget::Get().Give(n, bWaited);
}

} // namespace

CPixelTake::~CPixelTake()
{
    if (m_nPixels != 0)
        CPixelBudget::Get().Give(m_nPixels, m_bWaited);
}

bool CPixelTake::Take(long long n, CDecodeWait* wait)
{
    if (!CPixelBudget::Get().Take(n, wait))
        return false;
    m_nPixels = n;
    m_bWaited = wait != nullptr;
    return true;
}

QImage CPixelTake::Keep(QImage picture)
{
    if (picture.isNull())
        return picture;
    const long long n = static_cast<long long>(picture.width()) * picture.height();
    if (n != m_nPixels) {
        CPixelBudget::Get().Give(m_nPixels - n, m_bWaited);
        m_nPixels = n;
    }
    // The picture handed out shares the decoded pixels (writable, no copy) and gives them back
    // with them when its last copy is gone.
    auto* kept = new CKeptPicture{std::move(picture), m_nPixels, m_bWaited};
    QImage& source = kept->picture;
    QImage shared(source.bits(), source.width(), source.height(), source.bytesPerLine(), source.format(),
                  GiveBackKept, kept);
    m_nPixels = 0;
    shared.setColorTable(source.colorTable());
    shared.setDotsPerMeterX(source.dotsPerMeterX());
    shared.setDotsPerMeterY(source.dotsPerMeterY());
    shared.setOffset(source.offset());
    shared.setDevicePixelRatio(source.devicePixelRatio());
    shared.setColorSpace(source.colorSpace());
    for (const QString& key : source.textKeys())
        shared.setText(key, source.text(key));
    return shared;
}

} // namespace detail

QByteArray EncodeJpeg(const QImage& image, int quality)
{
    if (image.isNull())
        return QByteArray();
    if (quality < 0)
        quality = 75;
    quality = qBound(1, quality, 100);
    QImage source = image;
    int pixel = kTjPixel32X;
    int subsamp = TJSAMP_420;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:   // alpha is dropped, as JPEG holds none
        break;
    case QImage::Format_Grayscale8:
        pixel = TJPF_GRAY;
        subsamp = TJSAMP_GRAY;
        break;
    default:
        source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (source.isNull())
            return QByteArray();
        break;
    }
    CTjHandles& handles = Tj();
    tjhandle tj = handles.Compressor();
    if (!tj)
        return QByteArray();
    // A buffer of the worst-case size, kept for the next picture: TurboJPEG never reallocates it.
    const unsigned long need = tjBufSize(source.width(), source.height(), subsamp);
    if (need == static_cast<unsigned long>(-1) || need > static_cast<unsigned long>(std::numeric_limits<int>::max()))
        return QByteArray();
    unsigned char*& jpeg = handles.OutBuf();
    if (!jpeg || handles.OutCapacity() < need) {
        tjFree(jpeg);
        jpeg = tjAlloc(int(need));
        handles.OutCapacity() = jpeg ? need : 0;
        if (!jpeg)
            return QByteArray();
    }
    unsigned long jpegLen = handles.OutCapacity();
    if (tjCompress2(tj, source.constBits(), source.width(), int(source.bytesPerLine()), source.height(), pixel,
                    &jpeg, &jpegLen, subsamp, quality, TJFLAG_NOREALLOC)
        != 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(jpegLen));
}

QByteArray EncodeBmp(const QImage& image)
{
    return Encode(image, "BMP", -1);
}

QImage Thumbnail(const QImage& image, int w, int h)
{
    if (image.isNull() || w <= 0 || h <= 0)
        return QImage();
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QRect ClampRect(const QRect& rect, const QSize& size)
{
    const QRect r = rect.normalized() & QRect(QPoint(0, 0), size);
    return r.isEmpty() ? QRect() : r;
}

QImage Crop(const QImage& image, const QRect& rect)
{
    const QRect r = ClampRect(rect, image.size());
    if (image.isNull() || r.isEmpty())
        return QImage();
    return image.copy(r);
}

void DrawRect(QImage& image, const QRect& rect, const QColor& color, int penWidth)
{
    const std::array<QRect, 4> bands = RectOutline(rect, image.size(), penWidth);
    if (image.isNull() || bands[0].isEmpty())
        return;
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB)
        image = image.convertToFormat(QImage::Format_RGB32);
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) {
        // 32-bit pixels are filled directly.
        const QRgb pixel = image.format() == QImage::Format_RGB32 ? (color.rgb() | 0xFF000000u) : color.rgba();
        for (const QRect& b : bands)
            for (int row = b.top(); row <= b.bottom(); ++row)
                std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(row)) + b.left(), b.width(), pixel);
        return;
    }
    QPainter painter(&image);
    for (const QRect& b : bands)
        painter.fillRect(b, color);
}

} // namespace vpic
