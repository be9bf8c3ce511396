// Lexicor: the texts of the rule library by numeric id, in five languages.
//
// One object hands out texts as NUL-terminated GBK strings. A returned buffer belongs to the
// object and stays valid for the next 499 calls on it (a ring of 500 slots); callers copy it.
// An id without a text in the current language gives "???". Only the Chinese (2052) table
// holds texts; the other languages answer "???".
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#define LEXICOR_API __attribute__((visibility("default")))
#else
#define LEXICOR_API
#endif

class LEXICOR_API CQmrStrSrc {
public:
    // Language from the system's default language (see SystemDefaultLangue).
    CQmrStrSrc();
    ~CQmrStrSrc();
    CQmrStrSrc(const CQmrStrSrc&) = delete;
    CQmrStrSrc& operator=(const CQmrStrSrc&) = delete;

    // The text of an id in the current language, or "???".
    char* fGetString(std::uint32_t id);
    // Language id of later texts (2052, 1033, 1028, 1046, 1049, ...); not checked.
    void fSetLangue(std::uint16_t langId);

    std::uint16_t GetLangue() const { return m_wLangue; }

    // Language id for a locale name such as "zh_CN", "zh_TW", "pt_BR", "ru_RU", "en_US":
    // Chinese of the mainland 2052, other Chinese 1028, Portuguese 1046, Russian 2073, else 1033.
    static std::uint16_t LangueOfLocaleName(const std::string& name);
    // The system default: LC_ALL, LC_MESSAGES or LANG of the environment (read, never set).
    static std::uint16_t SystemDefaultLangue();

    static constexpr int kRingSize = 500;

private:
    int m_nIndex = 0;
    std::uint16_t m_wLangue = 1033;
    std::string m_ring[kRingSize];
    std::mutex m_lock;
};
