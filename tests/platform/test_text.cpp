/*
 * Checks the conversion between QString and GBK bytes and the helpers that put GBK text into char
 * fields of fixed size. The tables give input and expected result, and converted text is read back
 * the other way. Cuts are counted in bytes but must fall between characters, since a Chinese
 * character here takes two bytes.
 */
#include <gtest/gtest.h>
#include "vplat/text.h"

#include <cstring>

namespace {

std::string Bytes(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

TEST(PlatText, GbkRoundTrip)
{
    struct Case { QString text; std::string gbk; };
    const Case cases[] = {
        {QString(), std::string()},
        {QStringLiteral("abc 123"), "abc 123"},
        {QStringLiteral("中文"), Bytes({0xD6, 0xD0, 0xCE, 0xC4})},
        {QStringLiteral("A中b文"), Bytes({'A', 0xD6, 0xD0, 'b', 0xCE, 0xC4})},
        {QStringLiteral("人脸分析管理软件"), vtext::ToGbk(QStringLiteral("人脸分析管理软件"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::string gbk = vtext::ToGbk(c.text);
        EXPECT_EQ(gbk, c.gbk);
        EXPECT_EQ(vtext::FromGbk(gbk), c.text);
        EXPECT_EQ(vtext::FromGbk(gbk.c_str()), c.text);
    }
    // Eight characters of two bytes each. The table row for this text takes its expected bytes
    // from ToGbk itself, so this is an independent check on their number.
    EXPECT_EQ(vtext::ToGbk(QStringLiteral("人脸分析管理软件")).size(), 16u);
}

TEST(PlatText, UnmappableAndInvalidBytes)
{
    // A character GBK cannot hold becomes '?', the rest is kept.
    EXPECT_EQ(vtext::ToGbk(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), "a?b");
    // Stray bytes and a lead byte without its trail become U+FFFD.
    EXPECT_EQ(vtext::FromGbk(std::string("a\xFF" "b")), QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(vtext::FromGbk(std::string("a\xD6")), QStringLiteral("a\uFFFD"));
    // Without a length the text ends at the first NUL.
    const char withNul[] = "\xD6\xD0\0\xCE\xC4";
    EXPECT_EQ(vtext::FromGbk(withNul), QStringLiteral("中"));
    EXPECT_EQ(vtext::FromGbk(nullptr), QString());
}

TEST(PlatText, CopyIntoFixedFieldCutsAtCharacterBoundary)
{
    struct Case { std::size_t cap; QString text; QString kept; std::size_t bytes; };
    // cap includes the terminating zero: cap 4 leaves three bytes, 中 takes two and half of 文 must
    // not be kept, so the text is 2 bytes; cap 5 holds all four and the zero.
    const Case cases[] = {
        {4, QStringLiteral("中文"), QStringLiteral("中"), 2},
        {5, QStringLiteral("中文"), QStringLiteral("中文"), 4},
        {3, QStringLiteral("a中"), QStringLiteral("a"), 1},
        {6, QStringLiteral("ab中文"), QStringLiteral("ab中"), 4},
        {1, QStringLiteral("中"), QString(), 0},
        {8, QStringLiteral("abc"), QStringLiteral("abc"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " cap " + std::to_string(c.cap));
        char buf[16];
        // The 'X' fill shows both that the rest of the field is zeroed and that the byte after it
        // is untouched.
        std::memset(buf, 'X', sizeof(buf));
        EXPECT_EQ(vtext::CopyToGbkField(buf, c.cap, c.text), c.bytes);
        EXPECT_EQ(vtext::FromGbkField(buf, c.cap), c.kept);
        for (std::size_t i = c.bytes; i < c.cap; ++i)
            EXPECT_EQ(buf[i], '\0') << "byte " << i;
        EXPECT_EQ(buf[c.cap], 'X') << "wrote past the field";
    }
}

TEST(PlatText, GbkFieldHelpers)
{
    const std::string gbk = vtext::ToGbk(QStringLiteral("a中文"));
    // A cut in the middle of a character leaves it out; a lead byte without trail too.
    EXPECT_EQ(vtext::GbkCutLength(gbk.data(), gbk.size(), 2), 1u);
    EXPECT_EQ(vtext::GbkCutLength(gbk.data(), gbk.size(), 3), 3u);
    // Only two bytes are given, 'a' and the lead byte of 中, so the length and not the limit of 10
    // decides.
    EXPECT_EQ(vtext::GbkCutLength(gbk.data(), 2, 10), 1u);

    char field[4];
    EXPECT_EQ(vtext::CopyGbkField(field, sizeof(field), gbk.c_str()), 3u);
    EXPECT_STREQ(field, gbk.substr(0, 3).c_str());

    // A full field without terminating zero is read whole.
    const char full[4] = {'\xD6', '\xD0', '\xCE', '\xC4'};
    EXPECT_EQ(vtext::FromGbkField(full, sizeof(full)), QStringLiteral("中文"));
}

} // namespace
