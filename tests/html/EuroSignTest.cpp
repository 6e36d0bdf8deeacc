// "&euro;" in an ANSI code page other than 1252 (HTML_TEST_ACP): the euro
// sign's own bytes where the code page has one, else the currency's code.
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

TEST(EuroEntity, IsTheEuroSignOfTheAnsiCodePage)
{
    ASSERT_EQ(GetACP(), static_cast<UINT>(HTML_TEST_ACP));
#if HTML_TEST_ACP == 65001
    const std::string euro = "\xE2\x82\xAC";
#elif HTML_TEST_ACP == 28591
    const std::string euro = "EUR"; // Latin-1 has no euro sign
#else
#error "no expectation for this code page"
#endif
    TestRenderer renderer;
    EXPECT_EQ(renderer.Prepared("1&euro; = &euro;1"), "1" + euro + " = " + euro + "1");
    // Whatever the code page, 0x88 (the circumflex of 1252) is never the result.
    EXPECT_EQ(renderer.Prepared("&euro;").find('\x88'), std::string::npos);
}

} // namespace
