/*
 * Checks CString construction, byte-wise comparison, clamped substrings, searching, editing,
 * appending, Format, the GetBuffer and ReleaseBuffer protocol, and Tokenize. S copies a CString
 * into a std::string by its GetLength rather than by its terminator, so embedded zero bytes are
 * compared as well. Tables of cases pair a computed CString with the text it should hold.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <torvane/platform.h>

namespace
{

std::string S(const CString& s)
{
    return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

TEST(CString, ConstructionAndLength)
{
    EXPECT_TRUE(CString().IsEmpty());
    // A null char pointer gives an empty string rather than failing.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(S(CString("abc")), "abc");
    EXPECT_EQ(S(CString("abcdef", 3)), "abc");
    EXPECT_EQ(S(CString('x', 4)), "xxxx");
    CString withZero("a\0b", 3);
    EXPECT_EQ(withZero.GetLength(), 3);
    // A string holding a zero byte still keeps a terminator after its last character.
    EXPECT_EQ(withZero.GetString()[3], '\0');
    CString copy = withZero;
    EXPECT_EQ(S(copy), std::string("a\0b", 3));
    EXPECT_TRUE(copy == withZero);
    EXPECT_FALSE(copy == CString("a"));
    CString high("\xC4\xE4\xFF");
    EXPECT_EQ(high.GetLength(), 3);
    // Bytes above 0x7F are stored unchanged; the cast to unsigned char reads the last one back as
    // 0xFF.
    EXPECT_EQ(static_cast<unsigned char>(high[2]), 0xFF);
}

TEST(CString, ComparisonIsByteExactAndUnsigned)
{
    CString a("apple");
    EXPECT_TRUE(a == "apple");
    EXPECT_TRUE("apple" == a);
    EXPECT_TRUE(a != "Apple");
    EXPECT_TRUE(a < "apples");
    EXPECT_TRUE(CString("a\x7F") < CString("a\x80")) << "bytes compare unsigned";
    EXPECT_EQ(a.CompareNoCase("APPLE"), 0);
    // CompareNoCase folds case, so "apple" against "BANANA" compares 'a' with 'b' and is negative;
    // Compare does not, and 'a' (0x61) above 'A' (0x41) makes it positive.
    EXPECT_LT(a.CompareNoCase("BANANA"), 0);
    EXPECT_GT(a.Compare("Apple"), 0);
}

TEST(CString, SubstringsClampLikeMfc)
{
    CString s("Hello, world");
    // Mid, Left and Right clamp their arguments: a negative start counts as 0, so Mid(-3, 2) gives
    // "He"; a start past the 12 characters gives ""; Mid(10, 99) gives the 2 left. SpanIncluding
    // stops at the first character outside the set (the ',' at 5), and SpanExcluding stops at the
    // first one inside it.
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        { s.Mid(7), "world" },
        { s.Mid(7, 3), "wor" },
        { s.Mid(-3, 2), "He" },
        { s.Mid(50), "" },
        { s.Mid(10, 99), "ld" },
        { s.Left(5), "Hello" },
        { s.Left(99), "Hello, world" },
        { s.Left(-1), "" },
        { s.Right(5), "world" },
        { s.Right(99), "Hello, world" },
        { s.SpanIncluding("HeloH"), "Hello" },
        { s.SpanExcluding(","), "Hello" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(c.got), c.want);
}

TEST(CString, Searching)
{
    CString s("a.b.c");
    // A start beyond the length gives -1. FindOneOf returns the first position holding any listed
    // character: 'b' at 2 comes before 'c' at 4.
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.Find('.', 2), 3);
    EXPECT_EQ(s.Find('.', 9), -1);
    EXPECT_EQ(s.Find("b.c"), 2);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.ReverseFind('.'), 3);
    EXPECT_EQ(s.ReverseFind('x'), -1);
    EXPECT_EQ(s.FindOneOf("cb"), 2);
}

TEST(CString, EditingOperations)
{
    CString s("one two two");
    // Replace and Remove return counts: two "two"s, then five 'e's (one in "one", two in each
    // "three"). Insert returns the new length, 10 + 1 = 11, and an index of 99 clamps to the end,
    // giving 12. Delete(1, 3) removes "on " and leaves 9.
    EXPECT_EQ(s.Replace("two", "three"), 2);
    EXPECT_EQ(S(s), "one three three");
    EXPECT_EQ(s.Replace('e', 'E'), 5);
    EXPECT_EQ(s.Remove('E'), 5);
    EXPECT_EQ(S(s), "on thr thr");
    EXPECT_EQ(s.Insert(0, "<"), 11);
    EXPECT_EQ(s.Insert(99, '>'), 12);
    EXPECT_EQ(S(s), "<on thr thr>");
    EXPECT_EQ(s.Delete(1, 3), 9);
    EXPECT_EQ(S(s), "<thr thr>");

    CString t("  \tpadded\r\n ");
    // Each case works on its own copy, so t stays intact; without arguments, tab, CR and LF are
    // trimmed with spaces, and a character or set trims any of those characters.
    EXPECT_EQ(S(CString(t).Trim()), "padded");
    EXPECT_EQ(S(CString(t).TrimLeft()), "padded\r\n ");
    EXPECT_EQ(S(CString(t).TrimRight()), "  \tpadded");
    EXPECT_EQ(S(CString("xxaxx").Trim('x')), "a");
    EXPECT_EQ(S(CString("-=a=-").Trim("-=")), "a");
    // Only letters change case; the digit and space stay as they are.
    EXPECT_EQ(S(CString("MiXeD 9").MakeLower()), "mixed 9");
    EXPECT_EQ(S(CString("MiXeD 9").MakeUpper()), "MIXED 9");
    EXPECT_EQ(S(CString("abc").MakeReverse()), "cba");
}

TEST(CString, AppendConcatenateAndSelfReference)
{
    CString s("ab");
    s += "cd";
    s += 'e';
    s += CString("f");
    EXPECT_EQ(S(s), "abcdef");
    EXPECT_EQ(S("<" + s + ">"), "<abcdef>");
    EXPECT_EQ(S(s + 'g'), "abcdefg");
    // The appended text is the original six characters even though the buffer grows to hold
    // twelve.
    s += s; // appends a copy of itself
    EXPECT_EQ(S(s), "abcdefabcdef");
    s = s.Mid(6);
    EXPECT_EQ(S(s), "abcdef");
    // SetString is given a pointer into the string's own buffer; offset 2 with length 3 must still
    // come out as "cde".
    s.SetString(s.GetString() + 2, 3);
    EXPECT_EQ(S(s), "cde");
    // 100000 single-character appends check that every growth keeps the contents.
    std::string big(100000, 'z');
    CString grown;
    for (char c : big)
        grown += c;
    EXPECT_EQ(S(grown), big);
}

TEST(CString, Format)
{
    CString s;
    // "%05.1f" of 3.14159 rounds to one decimal and zero-pads to width 5, giving "003.1"; the
    // 5000-character case checks that Format is not limited to short output.
    s.Format("%d-%s-%05.1f", 42, "x", 3.14159);
    EXPECT_EQ(S(s), "42-x-003.1");
    s.AppendFormat("|%c", 'z');
    EXPECT_EQ(S(s), "42-x-003.1|z");
    std::string longText(5000, 'q');
    s.Format("%s", longText.c_str());
    EXPECT_EQ(S(s), longText);
}

TEST(CString, BufferProtocol)
{
    CString s("keep");
    // ReleaseBuffer without a length measures up to the first zero byte, so it suits the strcpy;
    // "xyz" is copied with no terminator, so its length must be given as 3.
    char* p = s.GetBuffer(100);
    EXPECT_STREQ(p, "keep") << "GetBuffer keeps the text";
    strcpy(p, "written by hand");
    s.ReleaseBuffer();
    EXPECT_EQ(S(s), "written by hand");
    p = s.GetBuffer(10);
    memcpy(p, "xyz", 3);
    s.ReleaseBuffer(3);
    EXPECT_EQ(S(s), "xyz");
    // GetBufferSetLength fixes the length at 6 up front, and the six bytes written fill it.
    p = s.GetBufferSetLength(6);
    memcpy(p, "123456", 6);
    s.ReleaseBuffer(6);
    EXPECT_EQ(S(s), "123456");
    CString empty;
    // Preallocate reserves room but leaves the length at 0, and a zero-length GetBuffer with only
    // a terminator written keeps it empty.
    empty.Preallocate(64);
    EXPECT_GE(empty.GetAllocLength(), 64);
    EXPECT_TRUE(empty.IsEmpty());
    char* q = empty.GetBuffer(0);
    q[0] = '\0';
    empty.ReleaseBuffer();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(CString, Tokenize)
{
    CString s("%a,,b;c%");
    int position = 0;
    std::string tokens;
    // Tokenize skips leading and repeated delimiters and sets position to -1 once no token is
    // left; the loop tests position before using the token, so the empty result of that last call
    // is never appended, giving "a|b|c|" for "%a,,b;c%".
    for (CString token = s.Tokenize("%,;", position); position != -1; token = s.Tokenize("%,;", position))
        tokens += S(token) + "|";
    EXPECT_EQ(tokens, "a|b|c|");
}

} // namespace
