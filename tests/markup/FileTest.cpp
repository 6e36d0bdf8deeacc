// Files in their encodings, result entries and the English error line.
// These tests run in the default ANSI code page, 1252.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "MarkupInternals.h"

#include "support/ScratchDrive.h"

namespace
{

// The scratch folder, in the default ANSI code page.
class MarkupFile : public ScratchDrive
{
protected:
    void SetUp() override
    {
        if (GetACP() != 1252)
            GTEST_SKIP() << "needs code page 1252";
        ScratchDrive::SetUp();
    }

    // The names in the folder, to see that a save leaves nothing behind.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        if (DIR* dir = opendir(m_root.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                    names.insert(entry->d_name);
            closedir(dir);
        }
        return names;
    }
};

// Runs a step in a child process (for process limits, and for calls that
// would wait for ever if they failed) and gives its exit status; the child
// is given 60 seconds, then killed.
int InChild(const std::function<int()>& step)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(step());
    if (pid < 0)
        return -1;
    int status = 0;
    for (int n = 0; n < 600; ++n) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// A document of about 10 KB.
CString LargeDocument()
{
    CMarkup doc;
    doc.AddElem("r");
    for (int i = 0; i < 500; ++i)
        doc.AddChildElem("item", "some text");
    return doc.GetDoc();
}

// A save that fails part way (here at a file size limit, as on a full disk)
// leaves the file as it was, byte for byte, and nothing beside it.
TEST_F(MarkupFile, FailedSaveLeavesTheFileAsItWas)
{
    const std::string old = "\xEF\xBB\xBF<old>keep me</old>";
    Write("doc.xml", old);
    Write("log.xml", old);
    const std::set<std::string> names = Names();
    const int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 64, 64 };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        CMarkup doc(LargeDocument());
        if (doc.Save(Host("doc.xml").c_str()))
            return 11;
        if (doc.GetResult().Find("<file_error msg=\"") == -1 || doc.GetResult().Find(" n=\"223\"/>") == -1
            || GetLastError() != ERROR_FILE_TOO_LARGE)
            return 12;
        int flags = CMarkup::DocModeAppend;
        if (CMarkup::WriteTextFile(Host("log.xml").c_str(), doc.GetDoc(), nullptr, &flags))
            return 13;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read("doc.xml"), old);
    EXPECT_EQ(Read("log.xml"), old); // an append that failed is cut off again
    EXPECT_EQ(Names(), names);
}

// Where no new file can be made beside the target (a folder the process may
// not write), the save fails and the target stays, though the target itself
// may be written. The superuser writes into any folder, so the check runs in
// a child that gives up its rights first.
TEST_F(MarkupFile, SaveNeedsRoomForANewFileBesideTheTarget)
{
    Write("doc.xml", "<old/>");
    const int status = InChild([&] {
        if (geteuid() == 0) {
            const uid_t nobody = 65534;
            if (chown(m_root.c_str(), nobody, nobody) != 0 || chown(Host("doc.xml").c_str(), nobody, nobody) != 0
                || setgid(nobody) != 0 || setuid(nobody) != 0)
                return 10;
        }
        if (chmod(Host("doc.xml").c_str(), 0666) != 0 || chmod(m_root.c_str(), 0555) != 0)
            return 11;
        CMarkup doc("<new/>");
        if (doc.Save(Host("doc.xml").c_str()) || doc.GetError() != "Access is denied.")
            return 12;
        return chmod(m_root.c_str(), 0755) == 0 ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read("doc.xml"), "<old/>");
    EXPECT_EQ(Names(), std::set<std::string> { "doc.xml" });
}

// A save replaces the file whole but keeps its permissions; through a
// symbolic link it replaces the file the link names, and the link stays.
TEST_F(MarkupFile, SaveKeepsPermissionsAndLinks)
{
    Write("doc.xml", "<old/>");
    ASSERT_EQ(chmod(Host("doc.xml").c_str(), 0640), 0);
    CMarkup doc("<new/>");
    ASSERT_TRUE(doc.Save(Host("doc.xml").c_str()));
    EXPECT_EQ(Read("doc.xml"), "<new/>");
    struct stat st;
    ASSERT_EQ(stat(Host("doc.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_EQ(symlink("doc.xml", Host("link.xml").c_str()), 0);
    CMarkup other("<other/>");
    ASSERT_TRUE(other.Save(Host("link.xml").c_str()));
    EXPECT_EQ(Read("doc.xml"), "<other/>");
    ASSERT_EQ(lstat(Host("link.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(Host("doc.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string> { "doc.xml", "link.xml" }));

    // A file marked read-only is refused, as before.
    ASSERT_EQ(chmod(Host("doc.xml").c_str(), 0444), 0);
    EXPECT_FALSE(other.Save(Host("doc.xml").c_str()));
    EXPECT_EQ(Read("doc.xml"), "<other/>");
}

// Only regular files are read or replaced: a FIFO (which would keep an open
// waiting for a writer), a device or a folder is refused at once with
// ERROR_ACCESS_DENIED, in the result and in GetLastError.
TEST_F(MarkupFile, FilesThatAreNotRegularAreRefused)
{
    ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0644), 0);
    const int status = InChild([&] {
        CMarkup doc("<old/>");
        if (doc.Load(Host("fifo").c_str()) || GetLastError() != ERROR_ACCESS_DENIED || !doc.GetDoc().IsEmpty()
            || doc.GetResult().Find("n=\"5\"") == -1)
            return 11;
        CString text;
        CString result;
        if (CMarkup::ReadTextFile(Host("fifo").c_str(), text, &result) || result.Find("n=\"5\"") == -1)
            return 12;
        CMarkup other("<new/>");
        if (other.Save(Host("fifo").c_str()) || GetLastError() != ERROR_ACCESS_DENIED)
            return 13;
        int flags = CMarkup::DocModeAppend;
        if (CMarkup::WriteTextFile(Host("fifo").c_str(), "<new/>", nullptr, &flags))
            return 14;
        return 0;
    });
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(lstat(Host("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // not replaced by a file

    for (const std::string& path : { std::string("/dev/zero"), std::string("/dev/null"), m_root }) {
        CMarkup doc("<old/>");
        EXPECT_FALSE(doc.Load(path.c_str())) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
        EXPECT_EQ(doc.GetError(), "Access is denied.") << path;
        EXPECT_TRUE(doc.GetDoc().IsEmpty()) << path;
    }
}

TEST_F(MarkupFile, MissingFileGivesTheSystemMessage)
{
    CMarkup doc("<old/>");
    EXPECT_FALSE(doc.Load(Host("missing.xml").c_str()));
    EXPECT_TRUE(doc.GetDoc().IsEmpty());
    EXPECT_EQ(doc.GetError(), "The system cannot find the file specified.");
    EXPECT_EQ(std::string(doc.GetResult()), "<file_error msg=\"The system cannot find the file specified.\" n=\"2\"/>");
    // A folder cannot be written as a file.
    EXPECT_FALSE(doc.Save(m_root.c_str()));
    EXPECT_EQ(doc.GetError(), "Access is denied.");
    EXPECT_NE(doc.GetResult().Find("n=\"5\""), -1);
}

TEST_F(MarkupFile, Utf8WithMark)
{
    Write("bom.xml", "\xEF\xBB\xBF<r/>");
    CMarkup doc;
    ASSERT_TRUE(doc.Load(Host("bom.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<r/>");
    EXPECT_EQ(std::string(doc.GetResult()),
        "<bom/><read encoding=\"UTF-8\" length=\"4\"/><converted_to encoding=\"\" length=\"4\"/>");
    EXPECT_EQ(doc.GetError(), "BOM + UTF-8 length 4 to length 4");
    EXPECT_EQ(doc.GetDocFlags(), CMarkup::DocUtf8Bom);
    // Saving writes the same mark and encoding back.
    doc.FindElem();
    doc.SetData("caf\xE9");
    ASSERT_TRUE(doc.Save(Host("bom2.xml").c_str()));
    EXPECT_EQ(Read("bom2.xml"), "\xEF\xBB\xBF<r>caf\xC3\xA9</r>");
    EXPECT_EQ(doc.GetError(), "BOM + length 11 to UTF-8 length 12");
}

TEST_F(MarkupFile, Utf8WithoutMark)
{
    // Text that begins with "<" and declares nothing is taken as UTF-8.
    Write("plain.xml", "<r>caf\xC3\xA9</r>");
    CMarkup doc;
    ASSERT_TRUE(doc.Load(Host("plain.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<r>caf\xE9</r>");
    EXPECT_EQ(doc.GetError(), "UTF-8 length 12 to length 11");
    EXPECT_EQ(doc.GetDocFlags(), 0);

    // Text that begins otherwise is tested for UTF-8.
    Write("spaced.xml", "\r\n<r>caf\xC3\xA9</r>");
    ASSERT_TRUE(doc.Load(Host("spaced.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "\r\n<r>caf\xE9</r>");
    EXPECT_EQ(std::string(doc.GetResult()),
        "<read encoding=\"UTF-8\" length=\"14\"/><converted_to encoding=\"\" length=\"13\"/><utf8_detection/>");
    EXPECT_EQ(doc.GetError(), "UTF-8 length 14 to length 13 (used UTF-8 detection)");

    // Not UTF-8: kept as it is.
    Write("ansi.xml", " <r>caf\xE9</r>");
    ASSERT_TRUE(doc.Load(Host("ansi.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), " <r>caf\xE9</r>");
    EXPECT_EQ(doc.GetError(), "length 12 (used UTF-8 detection)");

    // A character without an equivalent in 1252 is lost and reported.
    Write("greek.xml", "<r>\xCE\xB1</r>");
    ASSERT_TRUE(doc.Load(Host("greek.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<r>?</r>");
    EXPECT_EQ(doc.GetError(), "UTF-8 length 9 to length 8 (chars lost in conversion!)");
}

TEST_F(MarkupFile, DeclaredEncodings)
{
    Write("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>");
    CMarkup doc;
    ASSERT_TRUE(doc.Load(Host("latin.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>");
    EXPECT_EQ(doc.GetError(), "ISO-8859-1 length 51 to length 51");
    ASSERT_TRUE(doc.Save(Host("latin2.xml").c_str()));
    EXPECT_EQ(Read("latin2.xml"), Read("latin.xml"));
    EXPECT_EQ(doc.GetError(), "length 51 to ISO-8859-1 length 51");

    Write("win.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x80</r>");
    ASSERT_TRUE(doc.Load(Host("win.xml").c_str()));
    EXPECT_EQ(doc.GetError(), "windows-1252 length 53");

    // A document without mark or declaration is saved as UTF-8.
    doc.SetDoc("<r>\x80</r>");
    ASSERT_TRUE(doc.Save(Host("euro.xml").c_str()));
    EXPECT_EQ(Read("euro.xml"), "<r>\xE2\x82\xAC</r>");
    EXPECT_EQ(doc.GetError(), "length 8 to UTF-8 length 10");

    // An encoding the platform cannot convert keeps the bytes.
    Write("iscii.xml", "<?xml version=\"1.0\" encoding=\"x-iscii-de\"?><r>\xE9</r>");
    ASSERT_TRUE(doc.Load(Host("iscii.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<?xml version=\"1.0\" encoding=\"x-iscii-de\"?><r>\xE9</r>");
    EXPECT_NE(doc.GetError().Find("(chars lost in conversion!)"), -1);
}

TEST_F(MarkupFile, Utf16BothByteOrders)
{
    const std::string be("\xFE\xFF\0<\0r\0>\0\xE9\x20\xAC\0<\0/\0r\0>", 20);
    Write("be.xml", be);
    CMarkup doc;
    ASSERT_TRUE(doc.Load(Host("be.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<r>\xE9\x80</r>");
    EXPECT_EQ(std::string(doc.GetResult()),
        "<bom/><read encoding=\"UTF-16BE\" length=\"9\"/><endian_swap/>"
        "<converted_to encoding=\"\" length=\"9\"/>");
    EXPECT_EQ(doc.GetDocFlags(), CMarkup::DocUtf16Be);
    ASSERT_TRUE(doc.Save(Host("be2.xml").c_str()));
    EXPECT_EQ(Read("be2.xml"), be);
    EXPECT_EQ(std::string(doc.GetResult()),
        "<bom/><converted_from encoding=\"\" length=\"9\"/><endian_swap/>"
        "<write encoding=\"UTF-16BE\" length=\"9\"/>");
    EXPECT_EQ(doc.GetError(), "BOM + length 9 to endian swap UTF-16BE length 9");

    const std::string le("\xFF\xFE<\0r\0/\0>\0=\xD8\0\xDE", 14); // with U+1F600
    Write("le.xml", le);
    ASSERT_TRUE(doc.Load(Host("le.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<r/>?");
    EXPECT_EQ(doc.GetDocFlags(), CMarkup::DocUtf16Le);
    EXPECT_EQ(doc.GetError(), "BOM + UTF-16LE length 6 to length 5 (chars lost in conversion!)");
    doc.SetDoc("<r/>");
    ASSERT_TRUE(doc.Save(Host("le2.xml").c_str()));
    EXPECT_EQ(Read("le2.xml"), std::string("\xFF\xFE<\0r\0/\0>\0", 10));
}

TEST_F(MarkupFile, NullsAreRemoved)
{
    Write("nulls.xml", std::string("<r>a\0b\0c\0</r>", 13));
    CMarkup doc;
    ASSERT_TRUE(doc.Load(Host("nulls.xml").c_str()));
    EXPECT_EQ(doc.GetDoc(), "<r>abc</r>");
    EXPECT_NE(doc.GetError().Find("removed 3 nulls"), -1);
    EXPECT_NE(doc.GetResult().Find("<nulls_removed count=\"3\"/>"), -1);
}

TEST_F(MarkupFile, EmptyFile)
{
    Write("empty.xml", "");
    CMarkup doc(CMarkup::DocUtf8Bom);
    EXPECT_FALSE(doc.Load(Host("empty.xml").c_str())); // no root element
    EXPECT_TRUE(doc.GetDoc().IsEmpty());
    EXPECT_EQ(std::string(doc.GetResult()), "<read encoding=\"\" length=\"0\"/>");
    EXPECT_EQ(doc.GetError(), "length 0");
}

TEST_F(MarkupFile, AppendWritesNoSecondMark)
{
    int flags = CMarkup::DocUtf8Bom;
    CString result;
    ASSERT_TRUE(CMarkup::WriteTextFile(Host("log.xml").c_str(), "<a/>", &result, &flags));
    EXPECT_EQ(std::string(result),
        "<bom/><converted_from encoding=\"\" length=\"4\"/><write encoding=\"UTF-8\" length=\"4\"/>");
    flags = CMarkup::DocUtf8Bom | CMarkup::DocModeAppend;
    ASSERT_TRUE(CMarkup::WriteTextFile(Host("log.xml").c_str(), "<b/>", &result, &flags));
    EXPECT_EQ(
        std::string(result), "<converted_from encoding=\"\" length=\"4\"/><write encoding=\"UTF-8\" length=\"4\"/>");
    EXPECT_EQ(flags, CMarkup::DocUtf8Bom);
    EXPECT_EQ(Read("log.xml"), "\xEF\xBB\xBF<a/><b/>");
    // Appending to a new file writes the mark.
    flags = CMarkup::DocUtf8Bom | CMarkup::DocModeAppend;
    ASSERT_TRUE(CMarkup::WriteTextFile(Host("new.xml").c_str(), "<c/>", &result, &flags));
    EXPECT_EQ(Read("new.xml"), "\xEF\xBB\xBF<c/>");
    // A read ignores the append request.
    CString text;
    flags = CMarkup::DocModeAppend;
    ASSERT_TRUE(CMarkup::ReadTextFile(Host("log.xml").c_str(), text, nullptr, &flags));
    EXPECT_EQ(text, "<a/><b/>");
    EXPECT_EQ(flags, CMarkup::DocUtf8Bom);
}

TEST_F(MarkupFile, CallerEncodingOverridesOneByteFiles)
{
    Write("koi.txt", "\xF0\xD2\xC9");
    CString text;
    CString encoding = "KOI8-R";
    CString result;
    ASSERT_TRUE(CMarkup::ReadTextFile(Host("koi.txt").c_str(), text, &result, nullptr, &encoding));
    EXPECT_EQ(text, "???"); // no Cyrillic in 1252
    EXPECT_NE(result.Find("conversion_loss"), -1);
    CString learned;
    ASSERT_TRUE(CMarkup::ReadTextFile(Host("koi.txt").c_str(), text, nullptr, nullptr, &learned));
    EXPECT_EQ(learned, ""); // settled before the read: no mark, no declaration
    encoding = "KOI8-R";
    ASSERT_TRUE(CMarkup::WriteTextFile(Host("koi2.txt").c_str(), "abc", &result, nullptr, &encoding));
    EXPECT_EQ(Read("koi2.txt"), "abc");
}

// A file of single bytes named UTF-16 or UTF-32, by its declaration or by the
// caller, is converted as units of that size: never more units than its bytes
// hold (an odd byte at the end is left out).
TEST_F(MarkupFile, WideEncodingsNamedForAByteFileReadOnlyItsBytes)
{
    const std::string units("<\0r\0/\0>\0!", 9); // «<r/>» in UTF-16LE and one byte more
    for (const char* szEncoding : { "UTF-16", "UTF-32" }) {
        Write("wide.txt", units);
        CString text;
        CString encoding = szEncoding;
        CString result;
        ASSERT_TRUE(CMarkup::ReadTextFile(Host("wide.txt").c_str(), text, &result, nullptr, &encoding)) << szEncoding;
        EXPECT_LE(text.GetLength(), 9) << szEncoding; // zero bytes were removed first
        EXPECT_NE(result.Find("nulls_removed"), -1) << szEncoding;
    }
    // Declared in a file without mark: read as bytes, converted as UTF-16.
    Write("declared.xml", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r/>!");
    CMarkup doc;
    doc.Load(Host("declared.xml").c_str());
    EXPECT_NE(doc.GetResult().Find("converted_to"), -1);
}

TEST_F(MarkupFile, WindowsPathsReachTheFile)
{
    Write("win.xml", "<w/>");
    std::string windows = "C:" + Host("win.xml");
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    CMarkup doc;
    EXPECT_TRUE(doc.Load(windows.c_str()));
    EXPECT_EQ(doc.GetDoc(), "<w/>");
}

TEST(MarkupResult, ParserMessagesAndEntryRules)
{
    CMarkup twoErrors("<r><!x></y></r>");
    EXPECT_EQ(twoErrors.GetError(), "tag syntax error at offset 3 expecting 'DOCTYPE' [ or -");
    CMarkup unended("<a><b></a>");
    EXPECT_EQ(unended.GetError(), "start tag 'b' at offset 3 expecting end tag at offset 7");
    CMarkup lone("<r></x></r>");
    EXPECT_EQ(lone.GetError(), "lone end tag 'x' at offset 3");
    EXPECT_EQ(CMarkup("text").GetError(), "no root element");
    EXPECT_EQ(CMarkup("<a/><b/>").GetError(), "root element has sibling");
    EXPECT_EQ(CMarkup("<r>< x></r>").GetError(), "tag syntax error at offset 3 expecting tag name / ! or ?");
    EXPECT_EQ(CMarkup("<r><!-x--></r>").GetError(), "tag syntax error at offset 3 expecting - to begin comment");
    EXPECT_EQ(CMarkup("<r><![x[]]></r>").GetError(), "tag syntax error at offset 3 expecting 'CDATA'");
    EXPECT_EQ(CMarkup("<r/><a").GetError(), "unterminated tag at offset 4");

    CString result;
    ExposedMarkup::AddResultEntry(result, "e", "a\"<b", 0x40, 7, 9);
    EXPECT_EQ(std::string(result), "<e msg=\"a&quot;&lt;b\" offset=\"7\" offset2=\"9\"/>");
    ExposedMarkup::AddResultEntry(result, "e", "X", 0x20 | 0x08, 3);
    EXPECT_EQ(std::string(result), "<e msg=\"a&quot;&lt;b\" offset=\"3\" offset2=\"9\" encoding=\"X\"/>");
    ExposedMarkup::AddResultEntry(result, "missing", "X", 0x20);
    EXPECT_EQ(std::string(result), "<e msg=\"a&quot;&lt;b\" offset=\"3\" offset2=\"9\" encoding=\"X\"/>");
    while (result.GetLength() <= 999)
        ExposedMarkup::AddResultEntry(result, "bom");
    const CString full = result;
    ExposedMarkup::AddResultEntry(result, "bom");
    EXPECT_EQ(result, full);
}

} // namespace
