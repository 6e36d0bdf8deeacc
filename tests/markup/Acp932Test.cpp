// CMarkup in a double-byte ANSI code page (932, Shift_JIS). The code page is
// chosen before anything reads it.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include <torvane/Markup.h>

#include "support/ScratchDrive.h"

namespace
{

struct UseCodePage932 {
    UseCodePage932() { setenv("TORVANE_ACP", "932", 1); }
} g_useCodePage932;

// "ソ" is 83 5C in Shift_JIS: its trail byte is the backslash.
const char kSo[] = "\x83\x5C";
// "日本" in Shift_JIS and in UTF-8.
const char kNihonSjis[] = "\x93\xFA\x96\x7B";
const char kNihonUtf8[] = "\xE6\x97\xA5\xE6\x9C\xAC";

TEST(MarkupCodePage932, NamesStepOverDoubleByteCharacters)
{
    ASSERT_EQ(GetACP(), 932u);
    const std::string text = std::string("<r><") + kSo + " x='" + kSo + "'/></r>";
    CMarkup doc(text.c_str());
    ASSERT_TRUE(doc.IsWellFormed());
    ASSERT_TRUE(doc.FindChildElem(kSo));
    EXPECT_EQ(doc.GetChildTagName(), kSo);
    EXPECT_EQ(doc.GetChildAttrib("x"), kSo);
    // A reference whose name holds a double-byte character is kept whole.
    const std::string ref = std::string("&") + kSo + ";";
    EXPECT_EQ(CMarkup::EscapeText(ref.c_str(), CMarkup::AddKeepRefs), ref.c_str());
}

TEST(MarkupCodePage932, ReferencesDecodeToTheCodePage)
{
    EXPECT_EQ(CMarkup::UnescapeText("&#x65E5;&#26412;&lt;&euro;"), (std::string(kNihonSjis) + "<&euro;").c_str());
    EXPECT_EQ(CMarkup::AToUTF8(kNihonSjis), kNihonUtf8);
    int failed = -1;
    EXPECT_EQ(CMarkup::UTF8ToA(kNihonUtf8, &failed), kNihonSjis);
    EXPECT_EQ(failed, 0);
}

class MarkupFile932 : public ScratchDrive
{
};

TEST_F(MarkupFile932, RoundTrips)
{
    // UTF-8 in, the code page in memory, UTF-8 out.
    Write("utf8.xml", std::string("<r>") + kNihonUtf8 + "</r>");
    CMarkup doc;
    ASSERT_TRUE(doc.Load(Host("utf8.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), (std::string("<r>") + kNihonSjis + "</r>").c_str());
    EXPECT_EQ(doc.GetError(), "UTF-8 length 13 to length 11");
    ASSERT_TRUE(doc.Save(Host("utf8-2.xml").c_str()));
    EXPECT_EQ(Read("utf8-2.xml"), Read("utf8.xml"));

    // A file declared in the code page itself is read as it is.
    const std::string sjis = std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>") + kNihonSjis + "</r>";
    Write("sjis.xml", sjis);
    ASSERT_TRUE(doc.Load(Host("sjis.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), sjis.c_str());
    EXPECT_EQ(doc.GetError(), "Shift_JIS length 53");
    ASSERT_TRUE(doc.Save(Host("sjis-2.xml").c_str()));
    EXPECT_EQ(Read("sjis-2.xml"), sjis);

    // UTF-16 little-endian with a mark.
    doc.SetDoc((std::string("<r>") + kNihonSjis + "</r>").c_str());
    doc.SetDocFlags(CMarkup::DocUtf16Le);
    ASSERT_TRUE(doc.Save(Host("le.xml").c_str()));
    EXPECT_EQ(Read("le.xml"), std::string("\xFF\xFE<\0r\0>\0\xE5\x65\x2C\x67<\0/\0r\0>\0", 20));
    EXPECT_EQ(doc.GetError(), "BOM + length 11 to UTF-16LE length 9");
    CMarkup back;
    ASSERT_TRUE(back.Load(Host("le.xml").c_str()));
    EXPECT_EQ(back.GetDoc(), doc.GetDoc());
    EXPECT_EQ(back.GetDocFlags(), CMarkup::DocUtf16Le);
}

} // namespace
