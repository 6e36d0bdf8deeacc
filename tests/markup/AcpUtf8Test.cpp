// CMarkup when the ANSI code page is UTF-8 (65001). The platform takes no
// question about a default character for UTF-8, so every conversion into the
// ANSI code page must leave it out; documents read and written in other
// encodings keep their text. The code page is chosen before anything reads it.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include <torvane/Markup.h>

#include "support/ScratchDrive.h"

namespace
{

struct UseUtf8CodePage {
    UseUtf8CodePage() { setenv("TORVANE_ACP", "65001", 1); }
} g_useUtf8CodePage;

// "<r>é€</r>" in UTF-8, and its UTF-16 units little-endian.
const char kDocUtf8[] = "<r>\xC3\xA9\xE2\x82\xAC</r>";
const std::string kDocUtf16Le("<\0r\0>\0\xE9\0\xAC\x20<\0/\0r\0>\0", 18);

std::string Swapped(const std::string& units)
{
    std::string out = units;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

class MarkupUtf8CodePage : public ScratchDrive
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 65001u);
        ScratchDrive::SetUp();
    }
};

TEST_F(MarkupUtf8CodePage, Utf8ToAKeepsTheText)
{
    int nFailed = -1;
    EXPECT_EQ(CMarkup::UTF8ToA("abc \xC3\xA9", &nFailed), "abc \xC3\xA9");
    EXPECT_EQ(nFailed, 0);
    // An invalid byte becomes a replacement character, which takes more
    // room than the byte did; the rest is kept.
    EXPECT_EQ(CMarkup::UTF8ToA("a\xFF"
                               "b"),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(CMarkup::AToUTF8("abc \xC3\xA9"), "abc \xC3\xA9");
    EXPECT_EQ(CMarkup::UnescapeText("&eacute;&#x20AC;&amp;"), "\xC3\xA9\xE2\x82\xAC&");
}

// UTF-16 files in both byte orders load with their text and save back to the
// same bytes.
TEST_F(MarkupUtf8CodePage, Utf16FilesKeepTheirText)
{
    const struct {
        const char* name;
        std::string bytes;
        int flag;
    } files[] = {
        { "le.xml", "\xFF\xFE" + kDocUtf16Le, CMarkup::DocUtf16Le },
        { "be.xml", "\xFE\xFF" + Swapped(kDocUtf16Le), CMarkup::DocUtf16Be },
    };
    for (const auto& f : files) {
        Write(f.name, f.bytes);
        CMarkup doc;
        EXPECT_TRUE(doc.Load(Host(f.name).c_str())) << f.name << " " << doc.GetError().GetString();
        EXPECT_EQ(doc.GetDoc(), kDocUtf8) << f.name;
        EXPECT_NE(doc.GetResult().Find("<converted_to encoding=\"\" length=\"12\"/>"), -1)
            << doc.GetResult().GetString();
        EXPECT_EQ(doc.GetResult().Find("conversion_loss"), -1) << f.name;
        EXPECT_EQ(doc.GetDocFlags(), f.flag);
        const std::string strCopy = std::string("copy-") + f.name;
        ASSERT_TRUE(doc.Save(Host(strCopy.c_str()).c_str())) << doc.GetError().GetString();
        EXPECT_EQ(Read(strCopy.c_str()), f.bytes) << f.name;
    }
}

// A file in an 8-bit encoding is read into UTF-8 and written back in its own.
TEST_F(MarkupUtf8CodePage, DeclaredEncodingsConvertBothWays)
{
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>";
    Write("latin1.xml", bytes);
    CMarkup doc;
    ASSERT_TRUE(doc.Load(Host("latin1.xml").c_str())) << doc.GetError().GetString();
    EXPECT_EQ(doc.GetDoc(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xC3\xA9</r>");
    EXPECT_EQ(doc.GetResult().Find("conversion_loss"), -1);
    ASSERT_TRUE(doc.Save(Host("latin1-copy.xml").c_str()));
    EXPECT_EQ(Read("latin1-copy.xml"), bytes);
    EXPECT_EQ(doc.GetResult().Find("conversion_loss"), -1);
}

} // namespace
