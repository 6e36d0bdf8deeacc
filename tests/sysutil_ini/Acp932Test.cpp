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
    // One folder named by the character (in UTF-8 on the disk), not a folder
    // "\x95" with "inner" below an empty name.
    EXPECT_TRUE(std::filesystem::is_directory(std::string(pattern) + "/\xE8\xA1\xA8/inner"));
    EXPECT_FALSE(std::filesystem::exists(std::string(pattern) + "/\x95"));
    unsetenv("TORVANE_DRIVE_T");
    std::filesystem::remove_all(pattern);
}

// The platform's file functions take paths in code page 932 and hand names
// back in it; bytes that are no text in it name nothing.
TEST(IniPathsCodePage932, PathsAreConvertedAtTheSystemCall)
{
    char pattern[] = "/tmp/torvane-ini932-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("TORVANE_DRIVE_T", pattern, 1);
    const std::string folder = std::string("T:\\") + kTable;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string file = folder + "\\" + kTable + ".txt";
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_TRUE(std::filesystem::exists(std::string(pattern) + "/\xE8\xA1\xA8/\xE8\xA1\xA8.txt"));

    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "\\*.txt").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::string(data.cFileName), std::string(kTable) + ".txt");
    FindClose(search);

    // The file part starts after the last real separator, not after the
    // second byte of the character.
    char full[MAX_PATH];
    LPSTR part = nullptr;
    const std::string named = folder + "\\" + kTable;
    const DWORD length = GetFullPathNameA(named.c_str(), sizeof full, full, &part);
    EXPECT_EQ(std::string(full, length), named);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, kTable);

    // A lead byte at the end, or before a byte that cannot follow it.
    for (const char* bad : { "T:\\dir\x95", "T:\\a\x81 b", "T:\\dir\x95\\x.txt\x95" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(CreateDirectoryA(bad, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        EXPECT_EQ(GetFileAttributesA(bad), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
    unsetenv("TORVANE_DRIVE_T");
    std::filesystem::remove_all(pattern);
}

} // namespace
