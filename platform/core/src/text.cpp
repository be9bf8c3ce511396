// GBK <-> QString through iconv, and copies into fixed byte fields.
#include "vplat/text.h"

#include <iconv.h>
#include <cerrno>
#include <cstring>

namespace {

// One iconv descriptor per direction and thread (descriptors keep state and are not shareable).
class CConverter {
public:
    CConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CConverter() { if (Valid()) iconv_close(m_cd); }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get()
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return m_cd;
    }
private:
    iconv_t m_cd;
};

CConverter& Utf8ToGbk()
{
    thread_local CConverter conv("GBK", "UTF-8");
    return conv;
}

CConverter& GbkToUtf8()
{
    thread_local CConverter conv("UTF-8", "GBK");
    return conv;
}

bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Length of the UTF-8 sequence starting with c (1 for a stray byte).
std::size_t Utf8SeqLen(unsigned char c)
{
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

// Runs the conversion, calling onBad(in, left, out) for each byte sequence the target cannot hold.
template <typename OnBad>
bool Convert(iconv_t cd, const char* src, std::size_t len, std::string& out, OnBad onBad)
{
    out.clear();
    out.reserve(len * 2 + 8);
    char* in = const_cast<char*>(src);
    std::size_t inLeft = len;
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof(buf);
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            if (errno == EILSEQ || errno == EINVAL) {
                onBad(in, inLeft, out);
                continue;
            }
            return false;
        }
    }
    return true;
}

} // namespace

namespace vtext {

std::string ToGbk(const QString& s)
{
    // Below 0x80 GBK is ASCII: most texts (paths, addresses, keys) need no converter.
    const qsizetype n = s.size();
    const QChar* chars = s.constData();
    qsizetype i = 0;
    while (i < n && chars[i].unicode() < 0x80)
        ++i;
    if (i == n) {
        std::string out(static_cast<std::size_t>(n), '\0');
        for (qsizetype k = 0; k < n; ++k)
            out[static_cast<std::size_t>(k)] = static_cast<char>(chars[k].unicode());
        return out;
    }
    const QByteArray utf8 = s.toUtf8();
    std::string out;
    CConverter& conv = Utf8ToGbk();
    if (!conv.Valid())
        return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    Convert(conv.Get(), utf8.constData(), static_cast<std::size_t>(utf8.size()), out,
            [](char*& in, std::size_t& left, std::string& o) {
                std::size_t n = Utf8SeqLen(static_cast<unsigned char>(*in));
                if (n > left) n = left;
                in += n;
                left -= n;
                o.push_back('?');
            });
    return out;
}

QString FromGbk(const char* bytes, std::size_t len)
{
    if (!bytes)
        return QString();
    if (len == std::string::npos)
        len = std::strlen(bytes);
    if (len == 0)
        return QString();
    std::size_t i = 0;
    while (i < len && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    if (i == len)
        return QString::fromLatin1(bytes, static_cast<qsizetype>(len));
    CConverter& conv = GbkToUtf8();
    if (!conv.Valid())
        return QString::fromLatin1(bytes, static_cast<qsizetype>(len));
    std::string out;
    Convert(conv.Get(), bytes, len, out, [](char*& in, std::size_t& left, std::string& o) {
        // A lead byte with a valid trail byte is one unmapped character; anything else is a
        // single stray byte.
        std::size_t n = 1;
        if (left >= 2 && IsGbkLead(static_cast<unsigned char>(in[0]))
            && IsGbkTrail(static_cast<unsigned char>(in[1])))
            n = 2;
        in += n;
        left -= n;
        o.append("\xEF\xBF\xBD"); // U+FFFD
    });
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

std::size_t GbkCutLength(const char* bytes, std::size_t len, std::size_t maxBytes)
{
    if (!bytes)
        return 0;
    if (len == std::string::npos)
        len = std::strlen(bytes);
    const std::size_t limit = len < maxBytes ? len : maxBytes;
    std::size_t i = 0;
    while (i < limit) {
        const std::size_t n = IsGbkLead(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        // A double-byte character that does not fit (or lacks its trail byte) is left out whole.
        if (i + n > limit)
            break;
        i += n;
    }
    return i;
}

std::size_t CopyGbkField(char* field, std::size_t cap, const char* gbk, std::size_t len)
{
    if (!field || cap == 0)
        return 0;
    std::size_t n = 0;
    if (gbk) {
        if (len == std::string::npos)
            len = std::strlen(gbk);
        n = GbkCutLength(gbk, len, cap - 1);
        std::memmove(field, gbk, n);
    }
    std::memset(field + n, 0, cap - n);
    return n;
}

std::size_t CopyToGbkField(char* field, std::size_t cap, const QString& s)
{
    const std::string gbk = ToGbk(s);
    return CopyGbkField(field, cap, gbk.data(), gbk.size());
}

QString FromGbkField(const char* field, std::size_t cap)
{
    if (!field)
        return QString();
    const void* zero = std::memchr(field, 0, cap);
    const std::size_t len = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : cap;
    return FromGbk(field, len);
}

} // namespace vtext
