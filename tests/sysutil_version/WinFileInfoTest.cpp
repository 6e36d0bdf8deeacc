/*
 * Tests CWinFileInfo against version-resource fixtures. OpenWinFile loads a file's resource into
 * the object, and then the fixed-info, numeric-version and string getters read from that buffer
 * using the first translation found. A subclass exposes the language-charset word, the stored size
 * and the buffer. This lets the tests check that a new object, and one whose open failed, hold
 * only zeros. String results that depend on the code page are checked in a child process started
 * with a different ANSI code page.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <torvane/WinFileInfo.h>

namespace
{

std::string Fixture(const char* name)
{
    // An empty name yields the path of the version directory itself, which one failing case relies
    // on.
    return std::string(TORVANE_FIXTURES) + "/version/" + name;
}

// Shows the members the results come from.
class CExposedFileInfo : public CWinFileInfo
{
public:
    DWORD LangCharset() const { return m_dwLangCharset; }
    DWORD InfoSize() const { return m_dwInfoSize; }
    // Every byte must be zero, so a failed open has to clear the buffer and not only reset the
    // size.
    bool BufferIsZero() const
    {
        for (BYTE b : m_VersionInfo)
            if (b)
                return false;
        return true;
    }
};

std::string Text(const char* value)
{
    return value ? value : "<null>";
}

// What an object says when it holds no version resource.
void ExpectEmpty(CExposedFileInfo& info)
{
    EXPECT_EQ(info.GetFixedFileInfo(), nullptr);
    // The outputs start nonzero, so the checks show that a failing getter writes 0 rather than
    // leaving its arguments as they were.
    unsigned long ms = 1, ls = 2;
    EXPECT_FALSE(info.GetFileVersion(ms, ls));
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(ls, 0u);
    ms = 3;
    ls = 4;
    EXPECT_FALSE(info.GetProductVersion(ms, ls));
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(ls, 0u);
    EXPECT_EQ(info.GetCompanyName(), nullptr);
    EXPECT_EQ(info.GetFileVersion(), nullptr);
    EXPECT_EQ(info.QueryValue("CompanyName"), nullptr);
    EXPECT_EQ(info.LangCharset(), 0u);
    EXPECT_EQ(info.InfoSize(), 0u);
    EXPECT_TRUE(info.BufferIsZero());
}

TEST(WinFileInfo, ANewObjectHoldsNothing)
{
    CExposedFileInfo info;
    ExpectEmpty(info);
}

TEST(WinFileInfo, NumbersAndStringsOfTheFirstTranslation)
{
    CExposedFileInfo info;
    ASSERT_TRUE(info.OpenWinFile(Fixture("full.dll").c_str()));
    EXPECT_EQ(info.LangCharset(), 0x040904E4u);
    EXPECT_EQ(info.InfoSize(), 0x3a8u);
    ASSERT_NE(info.GetFixedFileInfo(), nullptr);
    EXPECT_EQ(info.GetFixedFileInfo()->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    unsigned long ms = 0, ls = 0;
    EXPECT_TRUE(info.GetFileVersion(ms, ls));
    // Each word holds two 16-bit parts, high part first: 0x00010002 and 0x00030004 are the 1.2 and
    // the 3.4 of the string 1.2.3.4.
    EXPECT_EQ(ms, 0x00010002u);
    EXPECT_EQ(ls, 0x00030004u);
    EXPECT_TRUE(info.GetProductVersion(ms, ls));
    EXPECT_EQ(ms, 0x00050006u);
    EXPECT_EQ(ls, 0x00070008u);

    // The second translation has its own CompanyName and FileVersion: the
    // first one's are the ones read.
    EXPECT_EQ(Text(info.GetCompanyName()), "Torvane Test Company");
    EXPECT_EQ(Text(info.GetFileVersion()), "1.2.3.4");
    EXPECT_EQ(Text(info.GetProductVersion()), "5.6.7.8");
    EXPECT_EQ(Text(info.GetInternalName()), "full");
    EXPECT_EQ(Text(info.GetLegalCopyright()), "Copyright \xA9 2024 Torvane");
    EXPECT_EQ(Text(info.GetOriginalFilename()), "full.dll");
    EXPECT_EQ(Text(info.GetProductName()), "Torvane Fixtures");
    EXPECT_EQ(Text(info.GetFileDescription()), "Version fixture library");
    // A value that is present but empty comes back as an empty string, while an absent name and a
    // null name both give null.
    EXPECT_EQ(Text(info.QueryValue("Comments")), "");
    EXPECT_EQ(info.QueryValue("NoSuchName"), nullptr);
    EXPECT_EQ(info.QueryValue(nullptr), nullptr);

    // The string points into the object's own buffer.
    const char* company = info.GetCompanyName();
    // The string and the fixed info both lie within the loaded resource, which is at most 4096
    // bytes, so the string follows the fixed info within that span.
    const auto* fixed = reinterpret_cast<const char*>(info.GetFixedFileInfo());
    EXPECT_GT(company, fixed);
    EXPECT_LT(company, fixed + 4096);
}

TEST(WinFileInfo, NamesTooLongForThePathAreNotLookedUp)
{
    CExposedFileInfo info;
    ASSERT_TRUE(info.OpenWinFile(Fixture("full.dll").c_str()));
    // "\StringFileInfo\" and 8 digits and "\" take 25 of the 128 bytes.
    EXPECT_EQ(info.QueryValue(std::string(102, 'N').c_str()), nullptr);
    // 102 characters plus the 25 fixed bytes make 127, leaving room for the terminator in 128, and
    // 103 is one past. The fixture has no such names, and the CompanyName lookup afterwards shows
    // that no length, even 5000, disturbs the object.
    EXPECT_EQ(info.QueryValue(std::string(103, 'N').c_str()), nullptr);
    EXPECT_EQ(info.QueryValue(std::string(5000, 'N').c_str()), nullptr);
    EXPECT_EQ(Text(info.GetCompanyName()), "Torvane Test Company");
}

TEST(WinFileInfo, ChineseTranslationInUtf16)
{
    CExposedFileInfo info;
    ASSERT_TRUE(info.OpenWinFile(Fixture("chinese.exe").c_str()));
    EXPECT_EQ(info.LangCharset(), 0x080404B0u);
    unsigned long ms = 0, ls = 0;
    EXPECT_TRUE(info.GetFileVersion(ms, ls));
    EXPECT_EQ(ms, 0x00020000u);
    EXPECT_EQ(ls, 0x00000001u);
    EXPECT_EQ(Text(info.GetFileVersion()), "2.0.0.1");
    // Expectations depend on the process's ANSI code page. Under any page other than 936 or 1252,
    // only the numbers and the version string are checked.
    if (GetACP() == 936) {
        EXPECT_EQ(Text(info.GetCompanyName()), "\xca\xbe\xc0\xfd\xb9\xab\xcb\xbe");
        EXPECT_EQ(Text(info.GetProductName()), "Torvane \xb2\xe2\xca\xd4");
    } else if (GetACP() == 1252) {
        // Characters the code page lacks become question marks.
        EXPECT_EQ(Text(info.GetCompanyName()), "????");
        EXPECT_EQ(Text(info.GetProductName()), "Torvane ??");
    }
}

// The ANSI code page is fixed for a process: the GBK case runs in a child
// started with it.
TEST(WinFileInfo, ChineseStringsInTheChineseCodePage)
{
    // Keeps a process already running under 936 from forking again.
    if (GetACP() == 936)
        GTEST_SKIP() << "this process is the child";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set before exec so the new process starts under code page 936. The exec runs the same
        // binary with only the UTF-16 test selected, and _exit(127) reports a failed exec as a
        // nonzero status.
        setenv("TORVANE_ACP", "936", 1);
        execl("/proc/self/exe", "child", "--gtest_filter=WinFileInfo.ChineseTranslationInUtf16", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WinFileInfo, TheResourceSizeLimitIs4096Bytes)
{
    CExposedFileInfo info;
    ASSERT_TRUE(info.OpenWinFile(Fixture("size4096.dll").c_str()));
    EXPECT_EQ(info.InfoSize(), 4096u);
    EXPECT_EQ(Text(info.GetFileVersion()), "4.0.9.6");
    const char* comments = info.QueryValue("Comments");
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(strlen(comments), 1900u);

    // One byte over the limit is refused, and the earlier 4096-byte load is cleared along with it.
    EXPECT_FALSE(info.OpenWinFile(Fixture("size4097.dll").c_str()));
    ExpectEmpty(info);
}

TEST(WinFileInfo, FailedOpensLeaveNothingBehind)
{
    // The inputs are fixtures lacking a fixed part, a version resource or any resources, a missing
    // file, the fixture directory itself, and the running test binary.
    const std::string failing[] = { Fixture("nofixed.dll"), Fixture("noversion.dll"), Fixture("noresources.dll"),
        Fixture("missing.dll"), Fixture(""), "/proc/self/exe" };
    for (const std::string& file : failing) {
        SCOPED_TRACE(file);
        CExposedFileInfo info;
        // Loading full.dll first means each failure must clear a previous result, and the reopen
        // afterwards shows the object is still usable.
        ASSERT_TRUE(info.OpenWinFile(Fixture("full.dll").c_str()));
        EXPECT_FALSE(info.OpenWinFile(file.c_str()));
        ExpectEmpty(info);
        // And the object can be used again.
        ASSERT_TRUE(info.OpenWinFile(Fixture("chinese.exe").c_str()));
        EXPECT_EQ(info.LangCharset(), 0x080404B0u);
    }
    CExposedFileInfo info;
    // A null path fails on a fresh object and leaves it empty.
    EXPECT_FALSE(info.OpenWinFile(nullptr));
    ExpectEmpty(info);
}

} // namespace
