/*
 * Turns numeric ids into GBK texts. The UTF-8 entries compiled in from the include are converted
 * once, at the first lookup that needs them, into a map shared by all objects. Each successful
 * lookup copies its text into a slot of the object's own ring and returns a pointer to that copy.
 * The language set last, at construction or by fSetLangue, decides at each call which table
 * answers.
 */
#include "QmrStrSrc.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

struct TextEntry {
    std::uint16_t id;
    const char* utf8;
};

const TextEntry kChinese[] = {
#include "lexicor_zh.inc"
};

// The answer for an id without text (never written by the library).
char g_szUnknown[] = "???";

// UTF-8 -> GBK; an unconvertible character becomes '?'.
std::string ToGbk(const char* utf8)
{
    std::string out;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return utf8;
    std::string in(utf8);
    char* src = in.data();
    std::size_t left = in.size();
    char buf[512];
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        // E2BIG only means buf is full, so the loop goes on from where src stopped. Other errors
        // leave src at the offending character, which must be stepped over or the loop would not
        // end.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.push_back('?');
            // Skip one UTF-8 character.
            do {
                ++src;
                --left;
            } while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
        }
    }
    iconv_close(cd);
    return out;
}

// The Chinese table in GBK, built once.
const std::map<std::uint16_t, std::string>& ChineseTable()
{
    static const std::map<std::uint16_t, std::string> table = [] {
        std::map<std::uint16_t, std::string> t;
        for (const TextEntry& e : kChinese)
            if (e.utf8[0])
                t.emplace(e.id, ToGbk(e.utf8));
        return t;
    }();
    return table;
}

// The table that serves a language, null when the language has none.
const std::map<std::uint16_t, std::string>* TableOf(std::uint16_t lang)
{
    if (lang == 2052)
        return &ChineseTable();
    return nullptr;
}

} // namespace

CQmrStrSrc::CQmrStrSrc()
    : m_wLangue(SystemDefaultLangue())
{
}

CQmrStrSrc::~CQmrStrSrc() = default;

void CQmrStrSrc::fSetLangue(std::uint16_t langId)
{
    m_wLangue = langId;
}

char* CQmrStrSrc::fGetString(std::uint32_t id)
{
    int slot;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (++m_nIndex >= kRingSize)
            m_nIndex = 0;
        slot = m_nIndex;
    }
    const auto* table = TableOf(m_wLangue);
    // The range check must precede the narrowing cast: 0x10001 would otherwise be looked up as id
    // 1.
    if (!table || id > 0xFFFF)
        return g_szUnknown;
    auto it = table->find(static_cast<std::uint16_t>(id));
    if (it == table->end())
        return g_szUnknown;
    m_ring[slot] = it->second;
    return m_ring[slot].data();
}

std::uint16_t CQmrStrSrc::LangueOfLocaleName(const std::string& name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto starts = [&](const char* p) { return lower.rfind(p, 0) == 0; };
    if (starts("zh")) {
        // The mainland and Singapore write simplified Chinese (and the bare "zh").
        const std::string region = lower.size() > 3 ? lower.substr(3, 2) : std::string();
        // "zh_CN.UTF-8" gives region "cn"; "zh_Hans_HK" gives "ha" and passes only through the
        // search for "hans"; "zh_TW" falls through to 1028.
        if (region.empty() || region == "cn" || region == "sg" || lower.find("hans") != std::string::npos)
            return 2052;
        return 1028;
    }
    if (starts("pt"))
        return 1046;
    if (starts("ru"))
        return 2073;
    return 1033;
}

std::uint16_t CQmrStrSrc::SystemDefaultLangue()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // An empty variable counts as unset, so the next one is tried.
        if (v && *v)
            return LangueOfLocaleName(v);
    }
    return 1033;
}
