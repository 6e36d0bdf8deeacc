// CINIFile's path helpers in a double-byte ANSI code page (932, Shift_JIS),
// where the second byte of a character can be 0x5C, the backslash. The code
// page is read once per process, so this suite has a program of its own.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <torvane/INIFile.h>

namespace
{

struct UseCodePage932 {
    UseCodePage932() { setenv("TORVANE_ACP", "932", 1); }
} g_useCodePage932;

// "\x95\x5C" is one character (U+8868) whose second byte is '\\'.
const char kTable[] = "\x95\x5C";

TEST(IniPathsCodePage932, SeparatorsInsideCharactersDoNotSplit)
{
    ASSERT_EQ(GetACP(), 932u);
    const std::string folder = std::string("C:\\") + kTable + "\\";
    const std::string file = std::string("name") + kTable;
    EXPECT_STREQ(CINIFile::GetFolderPathFromFullPath((folder + file).c_str()), folder.c_str());
    EXPECT_STREQ(CINIFile::GetFileFullNameFromFullPath((folder + file).c_str()), file.c_str());
    EXPECT_STREQ(CINIFile::GetFolderPathFromFullPath(file.c_str()), "");
    // A full stop inside a character neither: "\x81\x2E" is no full stop.
    const std::string dotted = std::string("a.b\\x\x81\x2Ey");
    EXPECT_STREQ(CINIFile::GetFileExtNameFromFullPath(dotted.c_str()), "b\\x\x81\x2Ey");
    // Case folding passes double-byte characters whole: the second byte of
    // "\x82\x41" is no letter A to lower into "\x82\x61", another character.
    EXPECT_NE(CINIFile::HashString("\x82\x41"), CINIFile::HashString("\x82\x61"));
    EXPECT_EQ(CINIFile::HashString("X\x82\x41"), CINIFile::HashString("x\x82\x41"));
}

TEST(IniPathsCodePage932, FoldersWithSuchCharactersAreMadeWhole)
{
    char pattern[] = "/tmp/torvane-ini932-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("TORVANE_DRIVE_T", pattern, 1);
    const std::string path = std::string("T:\\") + kTable + "\\inner";
    EXPECT_TRUE(CINIFile::CreateMultiLevelDir(path.c_str()));
    // One folder named by the two bytes, not a folder "\x95" with "inner"
    // below an empty name.
    EXPECT_TRUE(std::filesystem::is_directory(std::string(pattern) + "/\x95\x5C/inner"));
    EXPECT_FALSE(std::filesystem::exists(std::string(pattern) + "/\x95"));
    unsetenv("TORVANE_DRIVE_T");
    std::filesystem::remove_all(pattern);
}

} // namespace
