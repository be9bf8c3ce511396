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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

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
    Refused,   // larger than the bound, claiming more blocks than its bytes hold, more scans or
               // passes over its blocks than any encoder writes, or markers that hold no frame and
               // scan: no decode takes it
    NotRead,   // TurboJPEG cannot read it (CMYK, a header it does not know): Qt's reader may
};

// What becomes of JPEG bytes (IsJpeg true), with the picture's size in w and h and its frame
// when Decodable or NotRead. A picture whose frame claims more blocks than its bytes can hold
// (every block takes at least one bit of a Huffman-coded scan, two in a sequential picture) is
// refused rather than decoded at the size it claims, past the end of its data, at a cost that has
// nothing to do with its bytes (a few hundred bytes claiming 8192 x 8192 pixels). An
// arithmetic-coded picture can hold more, but no camera sends one so dense. So is one whose scans
// would cost more than kMaxJpegScans and kMaxJpegPasses allow.
JpegCheck CheckJpeg(const unsigned char* p, std::size_t len, int* w, int* h, detail::CJpegFrame* frame = nullptr)
{
    if (len > std::numeric_limits<unsigned long>::max())
        return JpegCheck::Refused;
    // Refused before the header is read, as for Qt's reader, which would decode it at the size
    // it claims.
    detail::CJpegFrame f;
    if (!detail::ReadJpegFrame(p, len, f) || !detail::JpegWorkAllowed(f, len))
        return JpegCheck::Refused;
    if (frame)
        *frame = f;
    int colorspace = 0;
    if (!JpegHeader(Tj().Decompressor(), p, len, w, h, &colorspace)) {
        *w = f.width;
        *h = f.height;
        return PictureSizeAllowed(*w, *h) ? JpegCheck::NotRead : JpegCheck::Refused;
    }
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

// The formats other than JPEG a decode takes, told by their first bytes, with the picture's size
// as their header gives it; the reader of that format is the only one asked.
struct CQtFormat {
    const char* name = nullptr;
    QSize size;
    bool ownFrame = false; // the reader keeps a frame of its own beside the picture it hands out
    int bits = 32;         // the most bits a pixel its reader gives a picture of that header
    bool rowTable = false; // the reader keeps a pointer to every row while it reads
};

// What a reader allocates beside the picture whatever its size: its own state, a decompressor's
// window and tables (a GIF reader's LZW tables and read buffers: about 130 kB measured), a
// colour table or profile read from the header.
constexpr long long kReaderFixedBytes = 256 * 1024;

// A decode about to allocate what it worked out: the bytes it asks for, told with a want of memory.
void Asking(CDecodeFailure* failure, long long bytes)
{
    if (failure)
        failure->nBytes = bytes;
}

// A decode that could not have its memory.
QImage NoMemory(CDecodeFailure* failure)
{
    if (failure)
        failure->bNoMemory = true;
    return QImage();
}

// Whether n bytes can be had now, in one piece. A reader of Qt's that gives no picture for a header
// it took does not say why: when what it would have allocated cannot be had either, it was memory,
// else the bytes. Asked through Qt's allocation of a picture, which the compiler cannot leave out
// (as it may an allocation of its own that is freed unused).
bool CanAllocate(long long n)
{
    constexpr int kRowBytes = 4096;
    const long long rows = std::max<long long>(1, (n + kRowBytes - 1) / kRowBytes);
    return rows <= std::numeric_limits<int>::max()
        && !QImage(kRowBytes / 4, int(rows), QImage::Format_ARGB32).isNull();
}

// The reader's picture, or none: when the reader gave none and what the decode took for it cannot
// be had now (asked once the reader is gone with its own buffers), a want of memory.
QImage ReadOrNoMemory(std::optional<QImageReader>& reader, long long need, CDecodeFailure* failure)
{
    QImage read = reader->read();
    reader.reset();
    if (read.isNull() && !CanAllocate(need))
        return NoMemory(failure);
    return read;
}

quint32 Le32(const unsigned char* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }
quint16 Le16(const unsigned char* p) { return quint16(p[0] | p[1] << 8); }
quint32 Be32(const unsigned char* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]); }

// Reads the first bytes of a picture: its format (nullptr when it is none taken) and size.
CQtFormat SniffQtFormat(const QByteArray& head)
{
    CQtFormat f;
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    const qsizetype n = head.size();
    if (n >= 24 && head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) && head.mid(12, 4) == "IHDR") {
        const quint32 w = Be32(p + 16), h = Be32(p + 20);
        // 16 bits a sample come out at 64 bits a pixel, everything else at 32 at most.
        const int depth = n >= 25 ? p[24] : 16;
        if (w <= 0x7FFFFFFF && h <= 0x7FFFFFFF)
            f = {"png", QSize(int(w), int(h)), false, depth == 16 ? 64 : 32, true};
    } else if (n >= 26 && head.startsWith("BM")) {
        const quint32 infoSize = Le32(p + 14);
        if (infoSize == 12) {
            f = {"bmp", QSize(Le16(p + 18), Le16(p + 20)), false};
        } else if (infoSize >= 40 && n >= 26) {
            const qint32 w = qint32(Le32(p + 18)), h = qint32(Le32(p + 22));
            if (w > 0 && h != std::numeric_limits<qint32>::min())
                f = {"bmp", QSize(w, h < 0 ? -h : h), false};
        }
    } else if (n >= 10 && (head.startsWith("GIF87a") || head.startsWith("GIF89a"))) {
        f = {"gif", QSize(Le16(p + 6), Le16(p + 8)), true};
    }
    return f;
}

// Qt's reader of the sniffed format alone (no other reader is tried on the bytes), its allocation
// worked out from the header and taken before the reader is made (a reader allocates its tables
// as it is made): the picture at the most bits a pixel the header allows, its own frame where it
// keeps one, its table of rows, a few rows and its fixed part. A picture larger than the bound, a
// decode beyond the most one decode may take, and a reader that disagrees with the header about
// the size or would give more bits a pixel are refused before the picture is read; a picture
// larger than worked out is dropped once read, and what the picture does not take goes back.
QImage ReadQtFormat(QIODevice& device, const CQtFormat& format, CDecodeWait* wait, CDecodeFailure* failure)
{
    const QSize size = format.size;
    if (!format.name || !PictureSizeAllowed(size.width(), size.height()))
        return QImage();
    const long long picture = detail::PictureBytes(size.width(), size.height(), format.bits);
    const long long frame = format.ownFrame ? detail::PictureBytes(size.width(), size.height(), 32) : 0;
    const long long rows = detail::PictureBytes(size.width(), 4, 64);
    const long long table = format.rowTable ? size.height() * (long long)sizeof(void*) : 0;
    const long long need = picture + frame + rows + table + kReaderFixedBytes;
    if (picture < 0 || frame < 0 || !detail::Allowed(need))
        return QImage();
    detail::CDecodeTake take;
    if (!take.Take(need, wait))
        return QImage();
    Asking(failure, need);
    std::optional<QImageReader> reader(std::in_place, &device, format.name);
    reader->setAutoDetectImageFormat(false);
    if (reader->size() != size)
        return QImage();
    const QImage::Format pixels = reader->imageFormat();
    if (pixels != QImage::Format_Invalid && QImage::toPixelFormat(pixels).bitsPerPixel() > format.bits)
        return QImage();
    QImage read = ReadOrNoMemory(reader, need, failure);
    if (read.isNull())
        return read;
    read = take.Keep(std::move(read));
    return read.size() == size ? read : QImage();
}

// Two pieces of bytes read as one: a header made here before bytes of the caller's, which are not
// copied.
class CJoinedDevice : public QIODevice {
public:
    CJoinedDevice(QByteArray head, const char* tail, qint64 tailLen)
        : m_head(std::move(head)), m_tail(tail), m_tailLen(tailLen)
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return m_head.size() + m_tailLen; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 n = std::min(maxSize, size() - at);
        for (qint64 i = 0; i < n;) {
            const qint64 from = at + i;
            const qint64 chunk = from < m_head.size() ? std::min(n - i, m_head.size() - from) : n - i;
            std::memcpy(data + i,
                        from < m_head.size() ? m_head.constData() + from : m_tail + (from - m_head.size()),
                        std::size_t(chunk));
            i += chunk;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    const char* m_tail;
    qint64 m_tailLen;
};

// Whether the bytes start like an icon file: reserved 0, type 1, at least one entry.
bool IsIcon(const unsigned char* p, std::size_t len)
{
    return len >= 6 && Le16(p) == 0 && Le16(p + 2) == 1 && Le16(p + 4) >= 1;
}

// The picture of an icon file: its first entry (the one Qt's icon reader reads unless told
// otherwise), found by the offset and length its directory gives, read by the reader of its own
// format (a PNG, or a BMP without its file header) at the size and depth its own header gives;
// the directory's size and depth are not looked at (a directory may say 256 x 256 for an entry of
// any size, and Qt's icon reader takes the directory's size for a BMP entry where it disagrees
// with the entry's). A BMP entry is read as the BMP of its colour part (the rows of its
// transparency mask after them are not read): uncompressed, 1, 4, 8, 16, 24 or 32 bits a pixel.
// Anything else, and an entry that does not lie whole in the bytes, is refused.
QImage ReadIcon(const unsigned char* p, std::size_t len, CDecodeWait* wait, CDecodeFailure* failure)
{
    if (!IsIcon(p, len) || len < 6 + 16)
        return QImage();
    const quint32 entryLen = Le32(p + 6 + 8), offset = Le32(p + 6 + 12);
    if (offset < 6 + 16 || offset > len || entryLen > len - offset)
        return QImage();
    const auto* e = p + offset;
    const char* data = reinterpret_cast<const char*>(e);
    if (entryLen >= 8 && std::memcmp(e, "\x89PNG\r\n\x1a\n", 8) == 0) {
        const CQtFormat format = SniffQtFormat(QByteArray::fromRawData(data, std::min<qsizetype>(entryLen, 64)));
        QByteArray bytes = QByteArray::fromRawData(data, qsizetype(entryLen));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return ReadQtFormat(buffer, format, wait, failure);
    }
    if (entryLen < 40)
        return QImage();
    const quint32 infoSize = Le32(e);
    const qint32 width = qint32(Le32(e + 4)), height = qint32(Le32(e + 8));
    const int bits = Le16(e + 14);
    const quint32 compression = Le32(e + 16), colours = Le32(e + 32);
    // The height counts the colour rows and the mask's.
    if (infoSize < 40 || infoSize > 124 || infoSize > entryLen || width <= 0 || height <= 0 || height % 2 != 0
        || compression != 0)
        return QImage();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return QImage();
    const quint32 table = bits <= 8 ? (colours ? colours : 1u << bits) : 0;
    if (table > (1u << std::min(bits, 8)))
        return QImage();
    const quint32 pixelsAt = 14 + infoSize + table * 4;
    if (pixelsAt > 14 + entryLen)
        return QImage();
    // The BMP file's header and the entry's own, its height that of the colour rows alone.
    QByteArray head(14, '\0');
    head[0] = 'B';
    head[1] = 'M';
    const quint32 fileLen = 14 + entryLen;
    for (int i = 0; i < 4; ++i) {
        head[2 + i] = char(fileLen >> (8 * i));
        head[10 + i] = char(pixelsAt >> (8 * i));
    }
    head.append(data, qsizetype(infoSize));
    const quint32 colourRows = quint32(height / 2);
    for (int i = 0; i < 4; ++i)
        head[14 + 8 + i] = char(colourRows >> (8 * i));
    CJoinedDevice device(head, data + infoSize, qint64(entryLen - infoSize));
    CQtFormat format{"bmp", QSize(width, height / 2), false, 32, false};
    return ReadQtFormat(device, format, wait, failure);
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

// Whether TurboJPEG's last error on the handle was memory it could not have: libjpeg's own
// ("Insufficient memory (case n)": its arrays, the coefficients of a progressive picture) or
// TurboJPEG's ("...: Memory allocation failure": its table of rows).
bool TjOutOfMemory(tjhandle tj)
{
    const char* text = tjGetErrorStr2(tj);
    return text && (std::strstr(text, "Insufficient memory") || std::strstr(text, "Memory allocation failure"));
}

// TurboJPEG's decode of a picture CheckJpeg found Decodable, w x h pixels, at the scaling
// ScaledSize picks for atLeast. False without a picture; then pNoMemory (given) tells whether that
// was for memory the picture or the decoder could not have.
bool DecodeChecked(const unsigned char* p, std::size_t len, int w, int h, const QSize& atLeast, QImage& image,
                   bool* pNoMemory = nullptr)
{
    if (pNoMemory)
        *pNoMemory = false;
    tjhandle tj = Tj().Decompressor();
    const QSize scaled = ScaledSize(w, h, atLeast);
    if (image.format() != QImage::Format_RGB32 || image.size() != scaled || !image.isDetached())
        image = QImage(scaled, QImage::Format_RGB32);
    if (image.isNull() || !tj) {
        if (pNoMemory)
            *pNoMemory = true;
        return false;
    }
    // The padding byte comes out as 0xFF, as RGB32 wants it. Warnings (a truncated file, extra
    // bytes) still leave a picture, as with other readers; errors leave none. Given a smaller
    // width and height, TurboJPEG picks the scaling that gives exactly that size.
    if (tjDecompress2(tj, p, static_cast<unsigned long>(len), image.bits(), scaled.width(),
                      int(image.bytesPerLine()), scaled.height(), kTjPixel32, 0)
            != 0
        && tjGetErrorCode(tj) != TJERR_WARNING) {
        if (pNoMemory)
            *pNoMemory = TjOutOfMemory(tj);
        image = QImage();
        return false;
    }
    return true;
}

// The same for a whole decode's own picture: its bytes and the decoder's own (the coefficients of
// a multi-scan picture) are taken from the budget first (given a wait, in turn; a null image when
// the wait ends, or when the decode would allocate more than kDecodeBudget).
QImage DecodeWhole(const unsigned char* p, std::size_t len, int w, int h, const detail::CJpegFrame& frame,
                   CDecodeWait* wait, CDecodeFailure* failure)
{
    const long long need = detail::PictureBytes(w, h, 32) + detail::JpegDecoderBytes(frame);
    detail::CDecodeTake take;
    QImage image;
    if (!detail::Allowed(need) || !take.Take(need, wait))
        return QImage();
    Asking(failure, need);
    bool bNoMemory = false;
    if (!DecodeChecked(p, len, w, h, QSize(), image, &bNoMemory))
        return bNoMemory ? NoMemory(failure) : QImage();
    return take.Keep(std::move(image));
}

// A JPEG TurboJPEG does not read (CMYK, YCCK), through Qt's JPEG reader, which gives 32-bit pixels.
QImage DecodeJpegWithQt(QIODevice& device, const detail::CJpegFrame& frame, CDecodeWait* wait,
                        CDecodeFailure* failure)
{
    std::optional<QImageReader> reader(std::in_place, &device, "jpeg");
    reader->setAutoDetectImageFormat(false);
    if (reader->size() != QSize(frame.width, frame.height))
        return QImage();
    const long long need = detail::PictureBytes(frame.width, frame.height, 32) + detail::JpegDecoderBytes(frame);
    detail::CDecodeTake take;
    if (!detail::Allowed(need) || !take.Take(need, wait))
        return QImage();
    Asking(failure, need);
    QImage read = ReadOrNoMemory(reader, need, failure);
    if (read.isNull())
        return read;
    read = take.Keep(std::move(read));
    return read.size() == QSize(frame.width, frame.height) ? read : QImage();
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
    detail::CJpegFrame frame;
    if (!IsJpeg(data, len) || CheckJpeg(p, len, &w, &h, &frame) != JpegCheck::Decodable)
        return QImage();
    return DecodeWhole(p, len, w, h, frame, nullptr, nullptr);
}

namespace {

QImage DecodeBytes(const void* data, std::size_t len, CDecodeWait* wait, CDecodeFailure* failure)
{
    if (!data || len == 0 || len > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return QImage();
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(len));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (IsJpeg(data, len)) {
        const auto* p = static_cast<const unsigned char*>(data);
        int w = 0, h = 0;
        detail::CJpegFrame frame;
        switch (CheckJpeg(p, len, &w, &h, &frame)) {
        case JpegCheck::Refused:
            return QImage();
        case JpegCheck::Decodable:
            return DecodeWhole(p, len, w, h, frame, wait, failure);
        case JpegCheck::NotRead:
            return DecodeJpegWithQt(buffer, frame, wait, failure);
        }
    }
    const auto* p = static_cast<const unsigned char*>(data);
    if (IsIcon(p, len))
        return ReadIcon(p, len, wait, failure);
    return ReadQtFormat(buffer, SniffQtFormat(bytes.left(64)), wait, failure);
}

QImage ReadFile(const QString& path, CDecodeFailure* failure)
{
    // Only a regular file is read, opened without waiting: a pipe's opening waits for a writer,
    // and a device's reading may never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return QImage();
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QImage();
    }
    const QByteArray head = file.peek(64);
    const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
    const bool icon = IsIcon(h, std::size_t(head.size()));
    if (!icon && !IsJpeg(h, std::size_t(head.size())))
        return ReadQtFormat(file, SniffQtFormat(head), nullptr, failure);
    // JPEGs and icons are read whole into memory first, their bytes counted while they are. A
    // JPEG of the largest picture taken is below TurboJPEG's worst-case size of one at 4:4:4; an
    // icon's first entry of the largest picture at 32 bits a pixel, with its mask, below the most
    // one decode may take. A longer file is refused rather than read.
    const unsigned long most = tjBufSize(kMaxPictureSide, kMaxPictureSide, TJSAMP_444);
    if (most == static_cast<unsigned long>(-1) || (!icon && file.size() > qint64(most))
        || (icon && !detail::Allowed(file.size())))
        return QImage();
    detail::CDecodeTake take;
    take.Take(file.size(), nullptr);
    Asking(failure, file.size());
    const QByteArray bytes = file.readAll();
    return DecodeBytes(bytes.constData(), std::size_t(bytes.size()), nullptr, failure);
}

// A decode's outcome for its caller: a want of memory told only with no picture, and an
// allocation that threw (a reader's buffers, the kept picture's record) taken as one. Without a
// caller who asks, a reader that gives no picture is not looked into.
template <typename Fn>
QImage Outcome(CDecodeFailure* failure, std::size_t len, Fn decode)
{
    CDecodeFailure found;
    QImage picture;
    try {
        picture = decode(failure ? &found : nullptr);
    } catch (const std::bad_alloc&) {
        found.bNoMemory = true;
        if (found.nBytes == 0)
            found.nBytes = static_cast<long long>(len);
        picture = QImage();
    }
    if (failure)
        *failure = picture.isNull() && found.bNoMemory ? found : CDecodeFailure();
    return picture;
}

} // namespace

QImage Decode(const void* data, std::size_t len, CDecodeWait* wait, CDecodeFailure* failure)
{
    return Outcome(failure, len, [&](CDecodeFailure* found) { return DecodeBytes(data, len, wait, found); });
}

QImage DecodeFile(const QString& path, CDecodeFailure* failure)
{
    return Outcome(failure, 0, [&](CDecodeFailure* found) { return ReadFile(path, found); });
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

// ---- the decodes' budget ----------------------------------------------------------------------

void CDecodeWait::End()
{
    detail::CDecodeBudget::Get().End(*this);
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

long long DecodeBytesInUse()
{
    return detail::CDecodeBudget::Get().InUse();
}

long long SetDecodeBudget(long long bytes)
{
    return detail::CDecodeBudget::Get().SetTotal(bytes);
}

namespace detail {

namespace {
std::atomic<long long> g_nDecodeLimit{kDecodeBudget};
}

long long DecodeLimit()
{
    return g_nDecodeLimit.load(std::memory_order_relaxed);
}

long long SetDecodeLimit(long long bytes)
{
    return g_nDecodeLimit.exchange(bytes);
}

long long PictureBytes(long long w, long long h, int bitsPerPixel)
{
    if (w <= 0 || h <= 0 || bitsPerPixel <= 0 || w > std::numeric_limits<int>::max() / bitsPerPixel)
        return -1;
    const long long line = (w * bitsPerPixel + 31) / 32 * 4;
    if (line > std::numeric_limits<long long>::max() / h)
        return -1;
    return line * h;
}

bool ReadJpegFrame(const unsigned char* p, std::size_t len, CJpegFrame& frame)
{
    frame = CJpegFrame();
    bool bFrame = false;
    bool bScan = false;
    std::size_t pos = 2;
    for (;;) {
        // The next marker. Bytes before it are skipped, as libjpeg skips them (with a warning),
        // and so is a scan's coded data with its stuffed bytes and restart markers: libjpeg finds
        // every marker after a scan by the same search, wherever its decoder stopped in the data.
        const void* ff = pos < len ? std::memchr(p + pos, 0xFF, len - pos) : nullptr;
        if (!ff)
            break;
        pos = std::size_t(static_cast<const unsigned char*>(ff) - p);
        while (pos + 1 < len && p[pos + 1] == 0xFF) // fill bytes
            ++pos;
        if (pos + 1 >= len)
            break;
        const int marker = p[pos + 1];
        if (marker == 0xD9) // the end: libjpeg reads nothing after it
            break;
        // No segment: a stuffed byte, restart markers, the start. Past the first scan a marker
        // libjpeg does not know is taken as one without a segment too: libjpeg either stops at it
        // or, inside a scan's data, searches on for the next marker from there.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8) || (bScan && marker < 0xC0)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > len)
            break;
        std::size_t segLen = std::size_t(p[pos + 2] << 8 | p[pos + 3]);
        if (!bScan && (segLen < 2 || pos + 2 + segLen > len))
            return false;
        // Past the first scan, a length below its own two bytes is skipped as libjpeg skips it
        // (or libjpeg stops there); one beyond the bytes ends them, as it ends libjpeg's reading,
        // but for a scan header, which libjpeg completes with the end it makes up: one more scan,
        // taken over every block.
        if (segLen < 2)
            segLen = 2;
        if (pos + 2 + segLen > len) {
            if (marker == 0xDA) {
                ++frame.scans;
                frame.scanBlocks += frame.blocks;
            }
            break;
        }
        const unsigned char* seg = p + pos + 4;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !bScan) {
            if (bFrame || segLen < 8)
                return false;
            const int n = seg[5];
            if (n < 1 || n > 4 || segLen < 8 + 3 * std::size_t(n))
                return false;
            frame.height = seg[1] << 8 | seg[2];
            frame.width = seg[3] << 8 | seg[4];
            frame.components = n;
            int hMax = 1, vMax = 1, perMcu = 0;
            for (int i = 0; i < n; ++i) {
                frame.ids[i] = seg[6 + 3 * i];
                frame.hSamp[i] = std::max(1, seg[7 + 3 * i] >> 4);
                frame.vSamp[i] = std::max(1, seg[7 + 3 * i] & 15);
                hMax = std::max(hMax, frame.hSamp[i]);
                vMax = std::max(vMax, frame.vSamp[i]);
                perMcu += frame.hSamp[i] * frame.vSamp[i];
            }
            // Every component's blocks as libjpeg keeps them: whole MCUs.
            const long long mcus = (static_cast<long long>(frame.width) + 8 * hMax - 1) / (8 * hMax)
                                   * ((static_cast<long long>(frame.height) + 8 * vMax - 1) / (8 * vMax));
            for (int i = 0; i < n; ++i)
                frame.componentBlocks[i] = mcus * frame.hSamp[i] * frame.vSamp[i];
            frame.blocks = mcus * perMcu;
            // Progressive (SOF2, 6, 10, 14): every block kept until the last scan.
            frame.multiScan = (marker & 3) == 2;
            bFrame = true;
        } else if (marker == 0xDA) {
            if (!bScan && (!bFrame || segLen < 3))
                return false;
            if (!bScan && seg[0] < frame.components)
                frame.multiScan = true;
            bScan = true;
            // Every scan header counts, with the blocks of the components it names (of the
            // largest of the frame's components with each id), whatever libjpeg would make of the
            // scan: libjpeg reads no more scans, and goes over no more blocks, than these.
            // Past the bound the picture is refused: the rest need not be read.
            if (++frame.scans > kMaxJpegScans)
                break;
            const int n = segLen >= 3 ? seg[0] : 0;
            for (int i = 0; i < n && 1 + 2 * std::size_t(i) < segLen - 2; ++i) {
                long long most = 0;
                for (int c = 0; c < frame.components; ++c)
                    if (frame.ids[c] == seg[1 + 2 * i])
                        most = std::max(most, frame.componentBlocks[c]);
                frame.scanBlocks += most;
            }
        }
        pos += 2 + segLen;
    }
    return bScan;
}

bool JpegWorkAllowed(const CJpegFrame& frame, std::size_t len)
{
    return static_cast<unsigned long long>(frame.blocks + 7) / 8 <= len && frame.scans <= kMaxJpegScans
           && frame.scanBlocks <= frame.blocks * kMaxJpegPasses;
}

long long JpegDecoderBytes(const CJpegFrame& frame)
{
    const long long coefficients = frame.multiScan ? frame.blocks * 64 * long(sizeof(short)) : 0;
    // A pointer for each of the picture's rows, and fewer for the coefficients' rows of blocks
    // (at most half as many, with the rows that fill the last MCUs): two a row. A tall narrow
    // picture's are more than the fixed part of the rows of samples.
    const long long rowTables = static_cast<long long>(std::max(frame.height, 0)) * 2 * long(sizeof(void*));
    return coefficients + rowTables + JpegEncoderBytes(frame.width);
}

long long JpegEncoderBytes(int width)
{
    // A few rows of samples of every component, with the context rows of the smoothing, rounded
    // up (measured about 80 bytes a column at 4:2:0) and a fixed part.
    constexpr long long kPerColumn = 128;
    constexpr long long kFixed = 64 * 1024;
    return (static_cast<long long>(std::max(width, 0)) + 15) / 16 * 16 * kPerColumn + kFixed;
}

long long JpegOutputBound(int w, int h)
{
    const unsigned long n = tjBufSize(w, h, TJSAMP_420);
    return n == static_cast<unsigned long>(-1) ? -1 : static_cast<long long>(n);
}

CDecodeBudget& CDecodeBudget::Get()
{
    // Never destroyed: a picture may outlive every static object.
    static CDecodeBudget* budget = new CDecodeBudget;
    return *budget;
}

bool CDecodeBudget::FirstMayGo(long long n) const
{
    if (Fits(n))
        return true;
    // Once nothing that went in turn holds bytes, what is in use is the windows' pictures and
    // the passing decodes': the first waiting one goes beside the latter (the windows' never hold
    // it), or whatever they hold when it is too large ever to fit beside their quarter.
    return m_nInTurn == 0 && (m_nPassing + n <= m_nTotal || n > m_nTotal - PassLimit());
}

bool CDecodeBudget::Take(long long n, CDecodeWait* wait, TakeKind* kind)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!wait) {
        m_nInUse += n;
        m_nPeak = std::max(m_nPeak, m_nInUse);
        *kind = TakeKind::Counted;
        return true;
    }
    if (wait->IsEnded())
        return false;
    if (m_queue.empty() && FirstMayGo(n)) {
        m_nInUse += n;
        m_nPeak = std::max(m_nPeak, m_nInUse);
        m_nInTurn += n;
        *kind = TakeKind::InTurn;
        return true;
    }
    if (!m_queue.empty() && MayPass(n)) {
        m_nInUse += n;
        m_nPeak = std::max(m_nPeak, m_nInUse);
        m_nPassing += n;
        *kind = TakeKind::Passing;
        return true;
    }
    const auto turn = m_queue.insert(m_queue.end(), n);
    lock.unlock();
    wait->BeginWait();
    lock.lock();
    m_turn.wait(lock, [&] { return wait->IsEnded() || (turn == m_queue.begin() ? FirstMayGo(n) : MayPass(n)); });
    const bool bTaken = !wait->IsEnded();
    if (bTaken) {
        m_nInUse += n;
        m_nPeak = std::max(m_nPeak, m_nInUse);
        if (turn == m_queue.begin()) {
            m_nInTurn += n;
            *kind = TakeKind::InTurn;
        } else {
            m_nPassing += n;
            *kind = TakeKind::Passing;
        }
    }
    m_queue.erase(turn);
    lock.unlock();
    // The next in turn may go too, or be first now.
    m_turn.notify_all();
    wait->EndWait();
    return bTaken;
}

void CDecodeBudget::Give(long long n, TakeKind kind)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_nInUse -= n;
        if (kind == TakeKind::InTurn)
            m_nInTurn -= n;
        else if (kind == TakeKind::Passing)
            m_nPassing -= n;
        if (m_queue.empty())
            return;
    }
    m_turn.notify_all();
}

long long CDecodeBudget::InUse()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nInUse;
}

long long CDecodeBudget::Peak()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nPeak;
}

void CDecodeBudget::ResetPeak()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_nPeak = m_nInUse;
}

long long CDecodeBudget::SetTotal(long long bytes)
{
    long long former = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        former = m_nTotal;
        m_nTotal = bytes;
    }
    m_turn.notify_all();
    return former;
}

void CDecodeBudget::End(CDecodeWait& wait)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        wait.m_bEnded = true;
    }
    m_turn.notify_all();
}

namespace {

// A kept picture's pixels, with the bytes they took from the budget.
struct CKeptPicture {
    QImage picture;
    long long nBytes;
    TakeKind kind;
};

void GiveBackKept(void* info)
{
    auto* kept = static_cast<CKeptPicture*>(info);
    const long long n = kept->nBytes;
    const TakeKind kind = kept->kind;
    // Freed before they are given back: a decode let in by them finds the memory free.
    delete kept;
    CDecodeBudget::Get().Give(n, kind);
}

} // namespace

CDecodeTake::~CDecodeTake()
{
    GiveBack();
}

bool CDecodeTake::Take(long long n, CDecodeWait* wait)
{
    if (!CDecodeBudget::Get().Take(n, wait, &m_kind))
        return false;
    m_nBytes = n;
    return true;
}

void CDecodeTake::GiveBack()
{
    if (m_nBytes != 0)
        CDecodeBudget::Get().Give(m_nBytes, m_kind);
    m_nBytes = 0;
}

QImage CDecodeTake::Keep(QImage picture)
{
    if (picture.isNull())
        return picture;
    const long long n = picture.sizeInBytes();
    if (n > m_nBytes)
        return QImage();
    // The picture handed out shares the decoded pixels (writable, no copy) and gives their bytes
    // back with them when its last copy is gone; the rest of what was taken goes back now.
    auto* kept = new CKeptPicture{std::move(picture), n, m_kind};
    CDecodeBudget::Get().Give(m_nBytes - n, m_kind);
    m_nBytes = 0;
    QImage& source = kept->picture;
    QImage shared(source.bits(), source.width(), source.height(), source.bytesPerLine(), source.format(),
                  GiveBackKept, kept);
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
