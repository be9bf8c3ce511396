// The text source: ring of buffers, unknown ids, languages, GBK at the interface, the locale.
#include "QmrStrSrc.h"

#include <gtest/gtest.h>
#include <vplat/text.h>

#include <clocale>
#include <cstring>
#include <set>
#include <string>

// The source hands out GBK bytes. Decoding checks the wording, and comparing with ToGbk checks the
// exact bytes, so text that arrives in another encoding fails.
TEST(Lexicor, ChineseTextsComeAsGbk)
{
    CQmrStrSrc src;
    src.fSetLangue(2052);
    const char* text = src.fGetString(1684);
    EXPECT_EQ(vtext::FromGbk(text), QStringLiteral("分辨率不支持"));
    EXPECT_EQ(std::string(text), vtext::ToGbk(QStringLiteral("分辨率不支持")));
    // The %s comes through unfilled: the lookup does no formatting, which stays with the caller.
    EXPECT_EQ(vtext::FromGbk(src.fGetString(1872)), QStringLiteral("连接设备失败!(%s)"));
    EXPECT_EQ(vtext::FromGbk(src.fGetString(1132)), QStringLiteral("（无此权限）"));
}

TEST(Lexicor, UnknownIdsAndOtherLanguagesAnswerQuestionMarks)
{
    CQmrStrSrc src;
    struct Case {
        std::uint16_t lang;
        std::uint32_t id;
        bool known;
    };
    // Id 173 is known under 2052 alone here, so its other rows show that a missing language does
    // not fall back to the Chinese text. Id 70000 does not fit 16 bits; cut down it would be 4464.
    const Case cases[] = {
        {2052, 0, false},     {2052, 2629, false}, {2052, 70000, false}, {2052, 173, true},
        {1033, 173, false},   {1049, 1000, false}, {1049, 100, false},   {1028, 173, false},
        {1046, 173, false},   {2073, 173, false},  {9999, 173, false},
    };
    for (const Case& c : cases) {
        src.fSetLangue(c.lang);
        const std::string text = src.fGetString(c.id);
        if (c.known)
            EXPECT_NE(text, "???") << c.lang << " " << c.id;
        else
            EXPECT_EQ(text, "???") << c.lang << " " << c.id;
    }
}

TEST(Lexicor, FiveHundredCallsGetDistinctBuffersAndTheNextReusesTheFirst)
{
    CQmrStrSrc src;
    src.fSetLangue(2052);
    std::set<const char*> buffers;
    const char* first = src.fGetString(173);
    buffers.insert(first);
    // Starts at 1 because the call above already took a slot. The set holds pointers, so three
    // repeating texts still count as kRingSize entries.
    for (int i = 1; i < CQmrStrSrc::kRingSize; ++i)
        buffers.insert(src.fGetString(i % 2 ? 183 : 1599));
    EXPECT_EQ(buffers.size(), std::size_t(CQmrStrSrc::kRingSize));
    // The 501st call takes the slot of the first.
    const char* again = src.fGetString(1684);
    EXPECT_EQ(again, first);
    // The old pointer now reads the new text: a result lasts for kRingSize - 1 further calls, and
    // a caller that needs it longer must copy it.
    EXPECT_EQ(vtext::FromGbk(first), QStringLiteral("分辨率不支持"));
}

TEST(Lexicor, DefaultLanguageFollowsTheLocaleName)
{
    struct Case {
        const char* name;
        std::uint16_t lang;
    };
    // An encoding suffix is ignored, Singapore goes with 2052 and Hong Kong with 1028, and names
    // without a language of their own end at 1033.
    const Case cases[] = {{"zh_CN.UTF-8", 2052}, {"zh_SG", 2052}, {"zh", 2052},     {"zh_TW.Big5", 1028},
                          {"zh_HK", 1028},       {"pt_BR", 1046}, {"ru_RU.UTF-8", 2073}, {"en_US", 1033},
                          {"C", 1033},           {"de_DE", 1033}};
    for (const Case& c : cases)
        EXPECT_EQ(CQmrStrSrc::LangueOfLocaleName(c.name), c.lang) << c.name;
}

TEST(Lexicor, LooksUpWithoutTouchingTheProcessLocale)
{
    // A null locale argument queries without setting. The answer is copied because a later
    // setlocale call may overwrite the returned storage.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    CQmrStrSrc src;
    src.fSetLangue(1049);
    src.fGetString(173);
    src.fSetLangue(2052);
    src.fGetString(173);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
}
