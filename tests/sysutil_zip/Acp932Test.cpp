// ZIP extraction in a double-byte ANSI code page (932, Shift_JIS), where the
// second byte of a character can be 0x5C, the backslash. The code page is
// read once per process, so this suite has a program of its own.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <torvane/Zrzipfile.h>

#include "support/ScratchDrive.h"
#include "support/ZipWriter.h"

using torvane::test::WriteZip;

namespace
{

struct UseCodePage932 {
    UseCodePage932() { setenv("TORVANE_ACP", "932", 1); }
} g_useCodePage932;

// "\x95\x5C" is one character (U+8868) whose second byte is '\\'; in UTF-8
// it is "\xE8\xA1\xA8".
const char kTable[] = "\x95\x5C";
const char kTableUtf8[] = "\xE8\xA1\xA8";

// Archives and targets on the scratch drive T:.
class Zip932 : public ScratchDrive
{
protected:
    // Every path below the root, relative to it (folders end in '/').
    std::set<std::string> Tree() const
    {
        std::set<std::string> names;
        for (auto& entry : std::filesystem::recursive_directory_iterator(m_root)) {
            std::string name = entry.path().string().substr(m_root.size() + 1);
            names.insert(entry.is_directory() ? name + "/" : name);
        }
        return names;
    }
};

// A folder whose name ends in a lead byte would swallow the separator after
// it, and entries would land beside the folder. Such a name is no text in
// code page 932: the extraction fails before it writes anything.
TEST_F(Zip932, ATargetEndingInALeadByteFailsAndNothingLandsBesideIt)
{
    ASSERT_EQ(GetACP(), 932u);
    ASSERT_EQ(mkdir((m_root + "/dir\x95").c_str(), 0755), 0);
    ASSERT_TRUE(WriteZip(m_root + "/a.zip", { { "x.txt", "x", true } }));
    const std::set<std::string> before = Tree();
    for (const std::string& folder : { std::string("T:\\dir\x95"), m_root + "/dir\x95" }) {
        SCOPED_TRACE(folder);
        unsigned long index = 0, count = 0;
        EXPECT_FALSE(CZrzipfile::ExtractZipFile("T:\\a.zip", folder.c_str(), index, count));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        EXPECT_EQ(Tree(), before);
    }
}

TEST_F(Zip932, FoldersAndEntriesNamedInCodePage932LandInUtf8)
{
    ASSERT_EQ(mkdir((m_root + "/" + kTableUtf8).c_str(), 0755), 0);
    // "表\表.txt", stored in code page 932: the 0x5C inside each character
    // separates nothing.
    const std::string entry = std::string(kTable) + "\\" + kTable + ".txt";
    ASSERT_TRUE(WriteZip(m_root + "/a.zip", { { entry, "inside", true } }));
    const std::string target = std::string(kTableUtf8) + "/" + kTableUtf8 + "/" + kTableUtf8 + ".txt";
    for (const std::string& folder : { std::string("T:\\") + kTable, std::string("T:\\") + kTable + "\\" }) {
        SCOPED_TRACE(folder);
        unsigned long index = 0, count = 0;
        ASSERT_TRUE(CZrzipfile::ExtractZipFile("T:\\a.zip", folder.c_str(), index, count));
        EXPECT_EQ(Read(target), "inside");
        EXPECT_EQ(Tree(),
            (std::set<std::string> {
                "a.zip", std::string(kTableUtf8) + "/", std::string(kTableUtf8) + "/" + kTableUtf8 + "/", target }));
    }

    // A name that is no text in code page 932 is refused, not written as
    // bytes.
    ASSERT_TRUE(WriteZip(m_root + "/bad.zip", { { "ok.txt", "ok", true }, { "bad\x95", "x", true } }));
    unsigned long index = 0, count = 0;
    EXPECT_FALSE(CZrzipfile::ExtractZipFile("T:\\bad.zip", "T:\\", index, count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(Read("ok.txt"), "ok");
    EXPECT_FALSE(std::filesystem::exists(m_root + "/bad\x95"));
}

// "\x83\x5C" (U+30BD) ends in the byte of a backslash, yet names a file.
TEST_F(Zip932, ANameEndingInATrailByte0x5CIsAFile)
{
    ASSERT_TRUE(WriteZip(m_root + "/so.zip", { { "\x83\x5C", "a file", true } }));
    unsigned long index = 0, count = 0;
    ASSERT_TRUE(CZrzipfile::ExtractZipFile("T:\\so.zip", "T:\\", index, count));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_root + "/\xE3\x82\xBD"));
    EXPECT_EQ(Read("\xE3\x82\xBD"), "a file");
}

} // namespace
