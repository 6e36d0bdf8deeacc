// Escaping, references, UTF-8/UTF-16 coding, conversions and encoding names.
// These tests run in the default ANSI code page, 1252.
#include <gtest/gtest.h>

#include <string>

#include "markup/Tables.h"

#include "MarkupInternals.h"

namespace
{

bool Is1252()
{
    return GetACP() == 1252;
}

// Each case gives input text, flags and the expected output. With no flags, quotes pass through
// unchanged, and only EscQuotes turns them into &apos; and &quot;. AddKeepRefs leaves a sequence
// alone when it reads as a reference, such as "&amp;", "&x;", "&#65;" or a name holding . - : _. A
// name that starts with a digit ("&9;") or is empty ("&;") is escaped. Under 1252, bytes above
// 0x7F count as name bytes, so "&\xE9t\xE9;" is kept.
TEST(MarkupEncoding, EscapeText)
{
    struct Case {
        const char* text;
        int flags;
        const char* escaped;
    } cases[] = {
        { "a<b&c>'\"", 0, "a&lt;b&amp;c&gt;'\"" },
        { "a<b&c>'\"", CMarkup::EscQuotes, "a&lt;b&amp;c&gt;&apos;&quot;" },
        { "&amp; &x; & &#65;", CMarkup::AddKeepRefs, "&amp; &x; &amp; &#65;" },
        { "&amp; &x; & &#65;", 0, "&amp;amp; &amp;x; &amp; &amp;#65;" },
        { "&a.b-c:d_e; &9; &;", CMarkup::AddKeepRefs, "&a.b-c:d_e; &amp;9; &amp;;" },
        { "&\xE9t\xE9;", CMarkup::AddKeepRefs, "&\xE9t\xE9;" },
        { "", 0, "" },
        { "plain", 0, "plain" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMarkup::EscapeText(c.text, c.flags), c.escaped) << c.text;
    // A null input gives an empty string rather than failing.
    EXPECT_EQ(CMarkup::EscapeText(nullptr), "");
    // Output that outgrows its first reservation several times.
    std::string many(5000, '<');
    const CString escaped = CMarkup::EscapeText(many.c_str());
    // Each "<" becomes the four bytes "&lt;", so 5000 of them give 5000 * 4 = 20000 bytes.
    EXPECT_EQ(escaped.GetLength(), 20000);
    // Unescaping the long output must restore the input exactly, which checks that nothing was
    // lost while the buffer grew.
    EXPECT_EQ(CMarkup::UnescapeText(escaped), many.c_str());
}

// Under 1252 the backslash is no name byte, so "&" is escaped. Where 0x83 is a lead byte, the
// expectation is that the two bytes are passed over as one character, so the ";" closes the
// reference and it is kept.
TEST(MarkupEncoding, EscapeKeepsDoubleByteReferencesWhole)
{
    // In code page 932 the byte 0x5C ("\") is the trail byte of some
    // characters; here only the stepping rule is checked, with 1252 no byte
    // is a lead byte and any byte above 0x7F continues a reference.
    EXPECT_EQ(CMarkup::EscapeText("&\x83\x5C;", CMarkup::AddKeepRefs), Is1252() ? "&amp;\x83\\;" : "&\x83\x5C;");
}

// Named references map to bytes of the ANSI page, so the expectations only hold under 1252.
// Unknown or empty names, "&#0;", code points with no 1252 byte, surrogates, values above 0x10FFFF
// and a reference without ";" are all left as written. "&LT;" still decodes to "<", and "&#X"
// works like "&#x". A decimal reference uses its leading digits and drops the rest up to ";", so
// "&#65x;" gives "A".
TEST(MarkupEncoding, UnescapeText)
{
    if (!Is1252())
        GTEST_SKIP() << "needs code page 1252";
    struct Case {
        const char* text;
        const char* plain;
    } cases[] = {
        { "&lt;&#65;&#x42;&LT;&bogus;&;", "<AB<&bogus;&;" },
        { "&#0;", "&#0;" },
        { "&#x10000;", "&#x10000;" },
        { "&#X43;&#x4a;", "CJ" },
        { "&eacute;&Eacute;&euro;&nbsp;&apos;&quot;&amp;amp;", "\xE9\xC9\x80\xA0'\"&amp;" },
        { "&alpha;", "&alpha;" }, // no Greek in 1252
        { "&Scaron;&scaron;&OElig;&oelig;&Yuml;&yuml;", "\x8A\x9A\x8C\x9C\x9F\xFF" },
        { "&thetasym9;", "&thetasym9;" }, // more than 9 name bytes
        { "&#65", "&#65" }, // no ";"
        { "&#65x;", "A" }, // digits as far as they go
        { "&#xD800;&#x110000;", "&#xD800;&#x110000;" },
        { "a&\xE9;b", "a&\xE9;b" },
        { "&", "&" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMarkup::UnescapeText(c.text), c.plain) << c.text;
    // The length argument limits the input: 4 bytes cover only "&lt;", so the "&gt;" is never
    // read.
    EXPECT_EQ(CMarkup::UnescapeText("&lt;&gt;", 4), "<");
    // With 3 bytes the ";" falls outside the limit, so "&lt" stays as it is.
    EXPECT_EQ(CMarkup::UnescapeText("&lt;", 3), "&lt");
}

TEST(MarkupEncoding, EntityTableHoldsEveryRow)
{
    using namespace torvane::markup;
    // Each entity row starts with one digit giving its name length, and the row spans 5 + that
    // digit bytes. Each bucket ends at a zero byte.
    int rows = 0;
    for (const char* bucket : kEntityBuckets)
        for (const char* p = bucket; *p; p += 5 + (p[0] - '0'))
            ++rows;
    // The exact count fails the test if a row is added, dropped or mis-sized, because one wrong
    // length throws off every later step in its bucket.
    EXPECT_EQ(rows, 253);
    int names = 0;
    for (const char* bucket : kEncodingNameBuckets)
        for (const char* p = bucket; *p; p += 7 + (p[0] - '0') * 10 + (p[1] - '0')) {
            ++names;
            const std::string name(p + 7, static_cast<size_t>((p[0] - '0') * 10 + (p[1] - '0')));
            // The code page is the five bytes after the two length digits.
            const int page = std::stoi(std::string(p + 2, 5));
            // Every row is found again by its name (but for the names whose
            // first six bytes say UTF-32 in capitals: none are stored so).
            EXPECT_EQ(CMarkup::GetEncodingCodePage(name.c_str()), page) << name;
        }
    EXPECT_EQ(names, 365);
}

// Lookup ignores case for most names ("utf-8"), but "UTF-32" in capitals gives 65005 while
// "utf-32" gives 12000. An empty name gives 0 and an unknown one gives -1. The trailing space in
// "cp1256 " is ignored.
TEST(MarkupEncoding, EncodingCodePages)
{
    struct Case {
        const char* name;
        int page;
    } cases[] = {
        { "ISO-8859-1", 28591 },
        { "Shift_JIS", 932 },
        { "utf-8", 65001 },
        { "UTF-32", 65005 },
        { "UTF-32LE", 65005 },
        { "utf-32", 12000 },
        { "", 0 },
        { "klingon", -1 },
        { "GB2312", 936 },
        { "windows-1252", 1252 },
        { "UTF-16", 1200 },
        { "cp1256 ", 1256 },
        { "cp1256", 1256 },
        { "US-ASCII", 20127 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMarkup::GetEncodingCodePage(c.name), c.page) << c.name;
    EXPECT_EQ(CMarkup::GetEncodingCodePage(nullptr), 0);
    // A 100-byte name matches no row and gives -1.
    EXPECT_EQ(CMarkup::GetEncodingCodePage(std::string(100, 'a').c_str()), -1);
}

TEST(MarkupEncoding, Utf8Characters)
{
    const char euro[] = "\xE2\x82\xAC";
    const char* p = euro;
    // The decoder moves the pointer past the bytes it used, here all three.
    EXPECT_EQ(CMarkup::DecodeCharUTF8(p, euro + 3), 0x20AC);
    EXPECT_EQ(p, euro + 3);
    p = euro;
    EXPECT_EQ(CMarkup::DecodeCharUTF8(p, euro + 2), -1);
    // A sequence cut short by the end limit gives -1, and the pointer stops at the limit.
    EXPECT_EQ(p, euro + 2);
    const char bad[] = "\xC3\x28";
    p = bad;
    EXPECT_EQ(CMarkup::DecodeCharUTF8(p, bad + 2), -1);
    // A bad continuation byte gives -1 after stepping over the lead byte only, so 0x28 is read
    // afresh on the next call.
    EXPECT_EQ(p, bad + 1);
    const char four[] = "\xF0\x9F\x98\x80";
    p = four;
    EXPECT_EQ(CMarkup::DecodeCharUTF8(p, four + 4), 0x1F600);
    const char five[] = "\xF8\x88\x80\x80\x80";
    p = five;
    // The five-byte form is rejected.
    EXPECT_EQ(CMarkup::DecodeCharUTF8(p, five + 5), -1);

    struct Case {
        int code;
        const char* bytes;
    } cases[] = { { 0x41, "A" }, { 0xE9, "\xC3\xA9" }, { 0x20AC, "\xE2\x82\xAC" }, { 0x1F600, "\xF0\x9F\x98\x80" } };
    for (const Case& c : cases) {
        char out[8] = {};
        int n = 0;
        CMarkup::EncodeCharUTF8(c.code, out, n);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes);
        int measured = 0;
        // A null output only measures, and the count must match the bytes actually written.
        CMarkup::EncodeCharUTF8(c.code, nullptr, measured);
        EXPECT_EQ(measured, n);
    }
}

TEST(MarkupEncoding, Utf16Characters)
{
    const unsigned short pair[] = { 0xD83D, 0xDE00, 0 };
    const unsigned short* p = pair;
    // A surrogate pair decodes to one code point and moves the pointer two units.
    EXPECT_EQ(CMarkup::DecodeCharUTF16(p, pair + 2), 0x1F600);
    EXPECT_EQ(p, pair + 2);
    p = pair;
    // An end limit that splits the pair gives -1.
    EXPECT_EQ(CMarkup::DecodeCharUTF16(p, pair + 1), -1);
    const unsigned short lone[] = { 0xD83D, 0 };
    p = lone;
    // With a null end limit, the zero after a lone high surrogate still makes the decode fail.
    EXPECT_EQ(CMarkup::DecodeCharUTF16(p, nullptr), -1);
    unsigned short out[2];
    int n = 0;
    CMarkup::EncodeCharUTF16(0x1F600, out, n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    n = 0;
    // A code point up to 0xFFFF takes one unit; a null output only counts it.
    CMarkup::EncodeCharUTF16(0x20AC, nullptr, n);
    EXPECT_EQ(n, 1);
}

TEST(MarkupEncoding, Utf16And8Strings)
{
    const unsigned short euro[] = { 0x20AC, 0 };
    // A null output only measures: the euro sign needs 3 UTF-8 bytes.
    EXPECT_EQ(CMarkup::UTF16To8(nullptr, euro, 0), 3);
    const unsigned short text[] = { 'a', 0xE9, 0xD83D, 0xDE00, 0xD800, 0 };
    char out[16];
    memset(out, 'x', sizeof out);
    const int n = CMarkup::UTF16To8(out, text, 16);
    // The 'a' takes 1 byte, é takes 2, the pair takes 4, and the lone 0xD800 becomes "?" for 1
    // more, giving 8.
    EXPECT_EQ(n, 1 + 2 + 4 + 1);
    // EXPECT_STREQ passes only if a zero was written after the 8 bytes, since the buffer was
    // filled with 'x'.
    EXPECT_STREQ(out, "a\xC3\xA9\xF0\x9F\x98\x80?");
    // A character that does not fit ends the conversion, without a zero.
    memset(out, 'x', sizeof out);
    // With room for 4 bytes, 'a' and é use 3, and the 4-byte character after them does not fit.
    EXPECT_EQ(CMarkup::UTF16To8(out, text, 4), 3);
    EXPECT_EQ(out[3], 'x');

    const char utf8[] = "a\xC3\xA9\xF0\x9F\x98\x80\xFF";
    // Measuring counts output units: 1 + 1 + 2, plus 1 for the invalid 0xFF as "?".
    EXPECT_EQ(CMarkup::UTF8To16(nullptr, utf8, 8), 1 + 1 + 2 + 1);
    unsigned short units[8] = {};
    // When writing, the expected result is the 8 input bytes read, not the 5 units written.
    EXPECT_EQ(CMarkup::UTF8To16(units, utf8, 8), 8);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 0xE9);
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE00);
    EXPECT_EQ(units[4], '?');
    // A zero ends it.
    EXPECT_EQ(CMarkup::UTF8To16(units, "ab\0cd", 5), 3);
    EXPECT_EQ(units[2], 0);
}

TEST(MarkupEncoding, DetectUtf8)
{
    int nonAscii = -1;
    bool atEnd = true;
    // nonAscii counts multibyte characters, here the single é, and atEnd stays false because
    // nothing was cut short.
    EXPECT_TRUE(CMarkup::DetectUTF8("abc\xC3\xA9", 5, &nonAscii, &atEnd));
    EXPECT_EQ(nonAscii, 1);
    EXPECT_FALSE(atEnd);
    // A sequence broken off by the buffer end fails and sets atEnd.
    EXPECT_FALSE(CMarkup::DetectUTF8("abc\xE2\x82", 5, &nonAscii, &atEnd));
    EXPECT_TRUE(atEnd);
    // An invalid continuation is not an end-of-buffer cut, and nonAscii may be null.
    EXPECT_FALSE(CMarkup::DetectUTF8("\xC3\x28", 2, nullptr, &atEnd));
    EXPECT_FALSE(atEnd);
    EXPECT_TRUE(CMarkup::DetectUTF8("ab\0\xFF", 4)); // stops at the zero
}

// 0xE9 and 0x80 are é and the euro sign in 1252, so the round trip depends on that page.
TEST(MarkupEncoding, AnsiAndUtf8)
{
    if (!Is1252())
        GTEST_SKIP() << "needs code page 1252";
    EXPECT_EQ(CMarkup::AToUTF8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    int failed = -1;
    EXPECT_EQ(CMarkup::UTF8ToA("caf\xC3\xA9 \xE2\x82\xAC", &failed), "caf\xE9 \x80");
    EXPECT_EQ(failed, 0);
    // The failure count rises for each character the ANSI page lacks, and each such character
    // becomes "?".
    EXPECT_EQ(CMarkup::UTF8ToA("\xCE\xB1=alpha", &failed), "?=alpha");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(CMarkup::UTF8ToA("", &failed), "");
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(CMarkup::AToUTF8(""), "");
}

// The using-declarations make protected members of CMarkup public, so these tests can call them.
class ConverterMarkup : public CMarkup
{
public:
    using CMarkup::CodePageWithoutDefaultFlag;
    using CMarkup::EncodingConverter;
    using CMarkup::EncodingsDiffer;
};

// A converter takes a source encoding, its data and a unit count. PerformConversion with a null
// buffer only measures and records the target. A later call with just a buffer reuses that target.
// nToCount must hold the buffer capacity before writing. "UTF-32" here means one int per code
// point, and the invalid 0xFF becomes "?".
TEST(MarkupEncoding, ConverterBetweenUnitSizes)
{
    // UTF-8 to code points and on to UTF-16.
    const char utf8[] = "a\xF0\x9F\x98\x80\xFF";
    ConverterMarkup::EncodingConverter toPoints("UTF-8", utf8, 6);
    EXPECT_EQ(toPoints.PerformConversion(nullptr, "UTF-32"), 3);
    int points[3] = {};
    toPoints.nToCount = 3;
    EXPECT_EQ(toPoints.PerformConversion(points), 3);
    EXPECT_EQ(points[1], 0x1F600);
    EXPECT_EQ(points[2], '?');

    ConverterMarkup::EncodingConverter toUnits("UTF-32", points, 3);
    unsigned short units[4] = {};
    toUnits.nToCount = 4;
    // The units are 'a', a surrogate pair and "?", giving 4.
    EXPECT_EQ(toUnits.PerformConversion(units, "UTF-16"), 4);
    EXPECT_EQ(units[1], 0xD83D);
    ConverterMarkup::EncodingConverter backToUtf8("UTF-32", points, 3);
    char bytes[8] = {};
    backToUtf8.nToCount = 8;
    // The bytes are 1 + 4 + 1 = 6.
    EXPECT_EQ(backToUtf8.PerformConversion(bytes, "UTF-8"), 6);
    EXPECT_EQ(std::string(bytes, 6), "a\xF0\x9F\x98\x80?");

    ConverterMarkup::EncodingConverter fromUnits("UTF-16", units, 4);
    int again[3] = {};
    fromUnits.nToCount = 3;
    EXPECT_EQ(fromUnits.PerformConversion(again, "UTF-32"), 3);
    EXPECT_EQ(again[1], 0x1F600);

    // Shift_JIS to UTF-16 and on to EUC-JP through the platform.
    const char sjis[] = "\x93\xFA\x96\x7B"; // "Japan" in kanji
    ConverterMarkup::EncodingConverter kanji("Shift_JIS", sjis, 4);
    // Each of the two kanji takes two bytes in EUC-JP, giving 4.
    EXPECT_EQ(kanji.PerformConversion(nullptr, "EUC-JP"), 4);
    char euc[4];
    kanji.nToCount = 4;
    EXPECT_EQ(kanji.PerformConversion(euc), 4);
    EXPECT_EQ(std::string(euc, 4), "\xC6\xFC\xCB\xDC");
    EXPECT_EQ(kanji.nFailed, 0);

    // An encoding the platform cannot convert produces nothing.
    ConverterMarkup::EncodingConverter iscii("x-iscii-de", "abc", 3);
    // The unconvertible encoding reports 0 units rather than an error code.
    EXPECT_EQ(iscii.PerformConversion(nullptr, "UTF-16"), 0);
}

TEST(MarkupEncoding, EncodingsDifferAndDefaultFlags)
{
    // An unknown name is not treated as differing. Aliases of one code page ("latin1") are equal,
    // and an empty name stands for the ANSI page.
    EXPECT_FALSE(ConverterMarkup::EncodingsDiffer("klingon", "UTF-8"));
    EXPECT_TRUE(ConverterMarkup::EncodingsDiffer("UTF-8", "ISO-8859-1"));
    EXPECT_FALSE(ConverterMarkup::EncodingsDiffer("latin1", "ISO-8859-1"));
    if (Is1252()) {
        EXPECT_FALSE(ConverterMarkup::EncodingsDiffer("", "windows-1252"));
        EXPECT_TRUE(ConverterMarkup::EncodingsDiffer("", "UTF-8"));
    }
    // The test pins the exact set of pages reported as needing no default flag; its neighbours
    // 57001 and 57012 are outside it.
    for (int page : { 50220, 50221, 50222, 50225, 50227, 50229, 52936, 54936, 57002, 57011, 65000, 65001 })
        EXPECT_TRUE(ConverterMarkup::CodePageWithoutDefaultFlag(page)) << page;
    for (int page : { 0, 932, 1252, 57001, 57012, 65005 })
        EXPECT_FALSE(ConverterMarkup::CodePageWithoutDefaultFlag(page)) << page;
}

// An XML declaration counts only at the very first byte, with the target name matched in any case.
// In HTML, only the first meta whose http-equiv is Content-Type is read, and its charset may have
// spaces around "=". A meta that follows "</head>" is ignored. Leading comments and other
// processing instructions are skipped, but an XML declaration that comes after one of them is not
// read.
TEST(MarkupEncoding, DeclaredEncoding)
{
    struct Case {
        const char* doc;
        const char* encoding;
    } cases[] = {
        { "<?xml version='1.0' encoding='GB2312'?><r/>", "GB2312" },
        { " <?xml encoding='x'?>", "" },
        { "<?xml version='1.0'?><r/>", "" },
        { "<?XML encoding=\"utf-8\"?>", "utf-8" },
        { "<?other encoding='x'?>", "" },
        { "<html><head><title>t</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
          "</head></html>",
            "utf-8" },
        { "<HTML><HEAD><META HTTP-EQUIV='content-type' CONTENT='text/html;charset = big5'></HEAD>", "big5" },
        { "<html><head></head><meta http-equiv='Content-Type' content='text/html; charset=x'>", "" },
        { "<html><meta name='x' content='charset=y'><meta http-equiv='Content-Type' content='text/html'>"
          "<meta http-equiv='Content-Type' content='charset=z'>",
            "" },
        { "<r/>", "" },
        { "<!-- c --><html><meta http-equiv='Content-Type' content='charset=koi8-r'>", "koi8-r" },
        // An instruction at the start that is no XML declaration is passed
        // over like any other.
        { "<?php echo 1; ?>\n<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
          "</head></html>",
            "gb2312" },
        { "<?xml-stylesheet href='a.css'?><html><head><meta http-equiv='Content-Type' content='text/html; "
          "charset=windows-1251'></head></html>",
            "windows-1251" },
        { "<?xml-stylesheet href='a.css'?><?xml version='1.0' encoding='x'?><r/>", "" },
        { "<?php ?><r/>", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMarkup::GetDeclaredEncoding(c.doc), c.encoding) << c.doc;
}

} // namespace
