// Text in a multi-byte ANSI code page (TEXT_TEST_ACP: 936 or 65001), which a
// process fixes at its first use: Chinese drawn from a face that has it,
// counts and extents per byte of whole characters, and lines that never
// break inside a character.
#include "TextTestUtil.h"

#include <stdlib.h>

using namespace text_test;

namespace
{

struct UseCodePage {
    UseCodePage() { setenv("TORVANE_ACP", TEXT_TEST_ACP_NAME, 1); }
} g_useCodePage;

#if TEXT_TEST_ACP == 936
// U+4E2D U+6587 ("Chinese text"), U+4E00 ("one") in GBK.
const std::string kZhong = "\xD6\xD0";
const std::string kWen = "\xCE\xC4";
const std::string kYi = "\xD2\xBB";
const std::string kSimSun = "\xCB\xCE\xCC\xE5"; // SimSun's own name
#else
const std::string kZhong = "\xE4\xB8\xAD";
const std::string kWen = "\xE6\x96\x87";
const std::string kYi = "\xE4\xB8\x80";
const std::string kSimSun = "\xE5\xAE\x8B\xE4\xBD\x93";
#endif
const std::string kChinese = kZhong + kWen + kYi;

TEST(CodePageText, ChineseComesFromAFaceThatHasIt)
{
    ASSERT_EQ(GetACP(), static_cast<UINT>(TEXT_TEST_ACP));
    // Liberation Sans has no Chinese: the characters are those of the
    // fallback face, pixel for pixel, at the same em size and advance.
    const auto viaFallback = Picture({ "Arial", -24 }, kChinese);
    const auto direct = Picture({ "WenQuanYi Micro Hei", -24 }, kChinese);
    EXPECT_EQ(viaFallback, direct);
    DibCanvas canvas(300, 60);
    int advance;
    {
        UseFont font(canvas.dc, { "WenQuanYi Micro Hei", -24 });
        advance = Extent(canvas.dc, kChinese).cx;
    }
    UseFont font(canvas.dc, { "Arial", -24 });
    EXPECT_EQ(Extent(canvas.dc, kChinese).cx, advance);
    Draw(canvas.dc, 10, 10, kChinese);
    EXPECT_GT(InkCount(canvas), 100);
    // Latin letters around them stay Liberation Sans.
    EXPECT_EQ(Extent(canvas.dc, "ab" + kZhong + "cd").cx, Extent(canvas.dc, "abcd").cx + Extent(canvas.dc, kZhong).cx);
    EXPECT_EQ(FaceName(canvas.dc), "Liberation Sans");
}

TEST(CodePageText, CharactersNoFaceHasDrawTheMissingGlyph)
{
    // Two characters no installed face has: the same missing-glyph shape,
    // and not the shape of a real character.
#if TEXT_TEST_ACP == 936
    // Bytes that are no GBK character decode as U+FFFD, one at a time.
    const std::string none1 = "\xFF", none2 = "\x80\x20";
    const auto a = Picture({ "Arial", -24 }, none1);
    EXPECT_NE(a, Picture({ "Arial", -24 }, "x"));
    (void)none2;
#else
    const std::string none1 = "\xF3\xB0\x80\x80", none2 = "\xF3\xB0\x80\x81"; // private use, plane 15
    const auto a = Picture({ "Arial", -24 }, none1);
    EXPECT_EQ(a, Picture({ "Arial", -24 }, none2));
    EXPECT_NE(a, Picture({ "Arial", -24 }, kZhong));
    // A symbol Liberation Sans lacks comes from DejaVu Sans.
    const std::string snowman = "\xE2\x98\x83";
    EXPECT_EQ(Picture({ "Arial", -24 }, snowman), Picture({ "DejaVu Sans", -24 }, snowman));
    EXPECT_NE(Picture({ "Arial", -24 }, snowman), a);
#endif
}

TEST(CodePageText, CountsAndExtentsAreOfWholeCharacters)
{
    DibCanvas canvas(10, 10);
    UseFont font(canvas.dc, { "Arial", -20 });
    const std::string s = "a" + kZhong + "b" + kWen;
    const int z = Extent(canvas.dc, kZhong).cx, a = Extent(canvas.dc, "a").cx, b = Extent(canvas.dc, "b").cx;
    std::vector<int> dx(s.size(), -1);
    int fit = -1;
    SIZE size;
    // Room for "a" and half of the first Chinese character: only "a" fits.
    ASSERT_TRUE(
        GetTextExtentExPointA(canvas.dc, s.data(), static_cast<int>(s.size()), a + z / 2, &fit, dx.data(), &size));
    EXPECT_EQ(fit, 1);
    EXPECT_EQ(dx[0], a);
    for (size_t i = 1; i <= kZhong.size(); ++i)
        EXPECT_EQ(dx[i], a + z) << i;
    EXPECT_EQ(dx[kZhong.size() + 1], a + z + b);
    EXPECT_EQ(dx.back(), size.cx);
    ASSERT_TRUE(GetTextExtentExPointA(canvas.dc, s.data(), static_cast<int>(s.size()), a + z, &fit, nullptr, &size));
    EXPECT_EQ(fit, static_cast<int>(1 + kZhong.size()));
    // Per-byte advances add up over a character's bytes.
    DibCanvas spaced(200, 40), plain(200, 40);
    UseFont f1(spaced.dc, { "Arial", -20 }), f2(plain.dc, { "Arial", -20 });
    SetBkMode(spaced.dc, TRANSPARENT);
    SetBkMode(plain.dc, TRANSPARENT);
    std::vector<INT> advances(kChinese.size(), 7);
    ExtTextOutA(spaced.dc, 5, 5, 0, nullptr, kChinese.data(), static_cast<UINT>(kChinese.size()), advances.data());
    const int step = 7 * static_cast<int>(kZhong.size());
    Draw(plain.dc, 5, 5, kZhong);
    Draw(plain.dc, 5 + step, 5, kWen);
    Draw(plain.dc, 5 + 2 * step, 5, kYi);
    EXPECT_TRUE(SamePixels(spaced, plain));
}

TEST(CodePageText, DrawTextNeverBreaksInsideACharacter)
{
    DibCanvas probe(10, 10);
    UseFont pf(probe.dc, { "Arial", -16 });
    const int w2 = Extent(probe.dc, kZhong + kWen).cx;
    const int h = Metrics(probe.dc).tmHeight;
    const std::string s = kZhong + kWen + kYi + kZhong + kWen;
    DibCanvas drawn(200, 120), expected(200, 120);
    UseFont f1(drawn.dc, { "Arial", -16 }), f2(expected.dc, { "Arial", -16 });
    RECT rc { 10, 10, 10 + w2 + 1, 110 };
    EXPECT_EQ(DrawTextA(drawn.dc, s.c_str(), -1, &rc, DT_WORDBREAK | DT_EDITCONTROL), 3 * h);
    Draw(expected.dc, 10, 10, kZhong + kWen);
    Draw(expected.dc, 10, 10 + h, kYi + kZhong);
    Draw(expected.dc, 10, 10 + 2 * h, kWen);
    EXPECT_TRUE(SamePixels(drawn, expected));
}

TEST(CodePageText, ChineseFaceNamesAreAnsiText)
{
    DibCanvas canvas(10, 10);
    UseFont font(canvas.dc, { kSimSun.c_str(), -16 });
    EXPECT_EQ(FaceName(canvas.dc), "WenQuanYi Micro Hei");
    LOGFONTA lf;
    GetObjectA(font.font(), sizeof lf, &lf);
    EXPECT_EQ(std::string(lf.lfFaceName), kSimSun);
}

} // namespace
