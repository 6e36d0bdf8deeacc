// Entities in an ANSI code page other than 1252 (HTML_TEST_ACP): each is its
// character's own bytes where the code page has it, else a likeness or plain
// text, and never a byte of code page 1252.
#include <stdlib.h>

#include <string>

#include "RendererTestUtil.h"

namespace
{

#define HTML_STRINGIFY2(x) #x
#define HTML_STRINGIFY(x) HTML_STRINGIFY2(x)

struct UseCodePage {
    UseCodePage() { setenv("TORVANE_ACP", HTML_STRINGIFY(HTML_TEST_ACP), 1); }
} g_useCodePage;

struct EntityCase {
    const char* entity;
    std::string bytes;
};

// What each entity reads as in the code page under test.
const EntityCase kEntities[] = {
#if HTML_TEST_ACP == 65001
    { "&bull;", "\xE2\x80\xA2" },
    { "&copy;", "\xC2\xA9" },
    { "&euro;", "\xE2\x82\xAC" },
    { "&iquest;", "\xC2\xBF" },
    { "&para;", "\xC2\xB6" },
    { "&pound;", "\xC2\xA3" },
    { "&reg;", "\xC2\xAE" },
    { "&trade;", "\xE2\x84\xA2" },
#elif HTML_TEST_ACP == 28591
    // Latin-1 has no bullet, euro sign or trade mark sign.
    { "&bull;", "\xB7" }, // the middle dot
    { "&copy;", "\xA9" },
    { "&euro;", "EUR" },
    { "&iquest;", "\xBF" },
    { "&para;", "\xB6" },
    { "&pound;", "\xA3" },
    { "&reg;", "\xAE" },
    { "&trade;", "TM" },
#elif HTML_TEST_ACP == 936
    { "&bull;", "\xA1\xA4" }, // the middle dot
    { "&copy;", "(c)" },
    { "&euro;", "\x80" },
    { "&iquest;", "?" },
    { "&para;", "P" },
    { "&pound;", "\xA1\xEA" }, // the full-width pound sign
    { "&reg;", "(R)" },
    { "&trade;", "TM" },
#else
#error "no expectation for this code page"
#endif
};

TEST(Entities, AreCharactersOfTheAnsiCodePage)
{
    ASSERT_EQ(GetACP(), static_cast<UINT>(HTML_TEST_ACP));
    TestRenderer renderer;
    for (const EntityCase& c : kEntities) {
        SCOPED_TRACE(c.entity);
        const std::string source = std::string("1") + c.entity + " = " + c.entity + "1";
        EXPECT_EQ(renderer.Prepared(source.c_str()), "1" + c.bytes + " = " + c.bytes + "1");
    }
    // The circumflex of 1252 that "&euro;" once gave is never the result.
    EXPECT_EQ(renderer.Prepared("&euro;").find('\x88'), std::string::npos);
}

TEST(Entities, MakeTextTheCodePageCanDecode)
{
    // A byte of code page 1252 (0x95 for the bullet) is no character under
    // UTF-8 and the lead byte of another character under 936.
    TestRenderer renderer;
    const std::string text = renderer.Prepared("0&bull;1&copy;2&euro;3&iquest;4&para;5&pound;6&reg;7&trade;8");
    WCHAR wide[128];
    const int units
        = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide, 128);
    ASSERT_GT(units, 0) << "not text in code page " << HTML_TEST_ACP;
    // Each digit survives, so no entity's bytes swallowed its neighbour.
    std::wstring digits;
    for (int i = 0; i < units; ++i)
        if (wide[i] >= '0' && wide[i] <= '9')
            digits += static_cast<wchar_t>(wide[i]);
    EXPECT_EQ(digits, L"012345678");
}

} // namespace
