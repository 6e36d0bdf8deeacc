/*
 * Exercises the platform layer's Windows file API on a scratch folder that the tests reach as
 * drive T:. Each check looks both at the Windows-side result and at the files on the host, through
 * the fixture's Host, Read, Write and Exists. Tests cover folders, copy and move, wildcard search,
 * file handles, file times and the current folder. They also cover the runtime's fopen family,
 * symbolic links, how far '..' can climb on a drive, and the mapping between ANSI names and UTF-8
 * names on the disk. Failures are checked for the Windows code that GetLastError leaves.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <torvane/platform.h>

#include "support/ScratchDrive.h"

namespace
{

// Joins the two 32-bit halves into the single 64-bit count a FILETIME holds, so that times can be
// compared as one number.
unsigned long long FileTimeValue(const FILETIME& ft)
{
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Adds nothing to ScratchDrive; it only gives the file tests their own fixture name.
class Files : public ScratchDrive
{
};

TEST_F(Files, FoldersAreCreatedAndRemovedWithWindowsErrors)
{
    // Both separators are accepted, so 'T:/a/b' creates b inside a. A missing parent gives
    // ERROR_PATH_NOT_FOUND, and so does the K: drive, which has no folder behind it.
    EXPECT_TRUE(CreateDirectoryA("T:\\a", nullptr));
    EXPECT_TRUE(CreateDirectoryA("T:/a/b", nullptr));
    EXPECT_FALSE(CreateDirectoryA("T:\\a", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA("T:\\missing\\child", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A folder that still holds b cannot be removed, so the child is removed first.
    EXPECT_FALSE(RemoveDirectoryA("T:\\a"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(RemoveDirectoryA("T:\\a\\b"));
    EXPECT_TRUE(RemoveDirectoryA("T:\\a"));
    EXPECT_FALSE(PathFileExistsA("T:\\a"));
    EXPECT_FALSE(CreateDirectoryA("K:\\unmapped", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, CopyReplacesOnlyWhenAllowedAndNeverLeavesHalfATarget)
{
    Write("src.txt", "payload");
    // The source's mode 0640 must carry over to the copy; stat on the host checks it.
    chmod(Host("src.txt").c_str(), 0640);
    ASSERT_TRUE(CopyFileA("T:\\src.txt", "T:\\dst.txt", TRUE));
    EXPECT_EQ(Read("dst.txt"), "payload");
    struct stat st;
    stat(Host("dst.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    Write("src.txt", "newer");
    // With bFailIfExists TRUE an existing target is refused with ERROR_FILE_EXISTS; with FALSE it
    // is overwritten.
    EXPECT_FALSE(CopyFileA("T:\\src.txt", "T:\\dst.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileA("T:\\src.txt", "T:\\dst.txt", FALSE));
    EXPECT_EQ(Read("dst.txt"), "newer");

    EXPECT_FALSE(CopyFileA("T:\\nothing.txt", "T:\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(CopyFileA("T:\\src.txt", "T:\\no\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // A read-only target blocks both replacement by copy and deletion, each with
    // ERROR_ACCESS_DENIED, until FILE_ATTRIBUTE_NORMAL clears the attribute.
    ASSERT_TRUE(SetFileAttributesA("T:\\dst.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA("T:\\dst.txt") & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CopyFileA("T:\\src.txt", "T:\\dst.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("T:\\dst.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributesA("T:\\dst.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA("T:\\dst.txt"));

    // Nothing but the source is left: no temporary copies.
    std::vector<std::string> names;
    // Lists the scratch root on the host, so that any file left behind by the failed copies would
    // show up in the names.
    for (auto& entry : std::filesystem::directory_iterator(m_root))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "src.txt" });
}

TEST_F(Files, MoveRefusesAnExistingTargetUnlessAskedToReplace)
{
    Write("a", "A");
    Write("b", "B");
    // MoveFileA reports an existing target as ERROR_ALREADY_EXISTS, not as ERROR_FILE_EXISTS the
    // way CopyFileA does; MOVEFILE_REPLACE_EXISTING lets the move overwrite b.
    EXPECT_FALSE(MoveFileA("T:\\a", "T:\\b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExA("T:\\a", "T:\\b", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read("b"), "A");
    EXPECT_TRUE(MoveFileA("T:\\b", "T:\\c"));
    EXPECT_FALSE(PathFileExistsA("T:\\b"));
    EXPECT_TRUE(PathFileExistsA("T:\\c"));
    // Deleting a missing file in an existing folder gives ERROR_FILE_NOT_FOUND, and in a missing
    // folder ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(DeleteFileA("T:\\b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileA("T:\\nofolder\\b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// Collects the names FindFirstFileA and FindNextFileA yield for a pattern, in the order the search
// gives them. When error is passed it receives the last error once the search ends. That is the
// failure code of FindFirstFileA when nothing matched, and otherwise the code left when
// FindNextFileA returned FALSE. FindClose runs only when a search handle was obtained.
std::vector<std::string> FindAll(const char* pattern, DWORD* error = nullptr)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return names;
    }
    do
        names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    if (error)
        *error = GetLastError();
    FindClose(search);
    return names;
}

TEST_F(Files, FindMatchesWildcardsInTheLastComponent)
{
    // Exact vectors are compared, so the search must give names in byte order, with '.' and '..'
    // first and 'Makefile' before the lowercase names. readme.txt gets four bytes for the size
    // check below.
    mkdir(Host("d").c_str(), 0777);
    Write("d/readme.txt", "1234");
    Write("d/notes.txt", "");
    Write("d/Makefile", "");
    Write("d/a1.log", "");
    Write("d/a22.log", "");
    using Names = std::vector<std::string>;
    // '*' and '*.*' both match every entry, including '.', '..' and a name without a dot such as
    // Makefile. '?' matches exactly one character, so a?.log leaves out a22.log. A pattern without
    // wildcards finds that entry itself, even a folder, as T:\d yields 'd'.
    struct Case {
        const char* pattern;
        Names names;
    } cases[] = {
        { "T:\\d\\*", { ".", "..", "Makefile", "a1.log", "a22.log", "notes.txt", "readme.txt" } },
        { "T:\\d\\*.*", { ".", "..", "Makefile", "a1.log", "a22.log", "notes.txt", "readme.txt" } },
        { "T:\\d\\*.txt", { "notes.txt", "readme.txt" } },
        { "T:\\d\\a?.log", { "a1.log" } },
        { "T:\\d\\a*.log", { "a1.log", "a22.log" } },
        { "T:\\d\\README.TXT", {} }, // names are case-sensitive
        { "T:\\d\\readme.txt", { "readme.txt" } },
        { "T:\\d", { "d" } },
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(FindAll(c.pattern, &error), c.names) << c.pattern;
        // An empty result must come from FindFirstFileA failing with ERROR_FILE_NOT_FOUND; a
        // non-empty one ends with ERROR_NO_MORE_FILES from FindNextFileA.
        EXPECT_EQ(error, static_cast<DWORD>(c.names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES)) << c.pattern;
    }
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA("T:\\d\\readme.txt", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // readme.txt was written with four bytes, so the low size word is 4 and the directory bit is
    // clear.
    EXPECT_EQ(data.nFileSizeLow, 4u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(search);

    DWORD error = 0;
    // A pattern that ends in a separator matches nothing and gives ERROR_FILE_NOT_FOUND; a
    // wildcard inside a missing folder gives ERROR_PATH_NOT_FOUND.
    EXPECT_TRUE(FindAll("T:\\d\\", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(FindAll("T:\\nothere\\*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, FileHandlesReadWriteSeekAndTruncate)
{
    HANDLE file = CreateFileA(
        "T:\\h.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    // After ten bytes are written, seeking to 4 and reading up to 16 bytes returns only the six
    // that remain, '456789'. Then -3 from FILE_END lands at 10 - 3 = 7.
    EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
    char buffer[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "456789");
    EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
    // An unknown move method moves nothing.
    EXPECT_EQ(SetFilePointer(file, 1, nullptr, 3), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 7u);
    // Truncation happens at the current position, which the rejected move left at 7, so the file
    // shrinks from 10 to 7 bytes.
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, nullptr), 7u);
    EXPECT_TRUE(CloseHandle(file));

    EXPECT_EQ(CreateFileA("T:\\h.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(CreateFileA("T:\\none.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // OPEN_ALWAYS succeeds on an existing file but sets ERROR_ALREADY_EXISTS, which tells it apart
    // from a fresh creation.
    file = CreateFileA("T:\\h.bin", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
}

TEST_F(Files, FileTimesRoundTripThroughTheHost)
{
    // Fields are in the order year, month, day of week, day, hour, minute, second, millisecond;
    // the day of week goes in as 0.
    SYSTEMTIME st = { 2021, 3, 0, 14, 15, 9, 26, 500 };
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(FileTimeValue(ft), 132602081665000000ULL);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 2021);
    EXPECT_EQ(back.wDayOfWeek, 0); // a Sunday
    EXPECT_EQ(back.wMilliseconds, 500);

    // A DOS date packs the day in bits 0-4, the month in bits 5-8 and the years since 1980 from
    // bit 9. A DOS time packs hours from bit 11, minutes in bits 5-10 and seconds halved in bits
    // 0-4, so 28 becomes the 56 seconds checked below.
    FILETIME dos;
    // 2010-06-30 12:34:56 as a DOS date and time.
    ASSERT_TRUE(DosDateTimeToFileTime(
        static_cast<WORD>((30 << 9) | (6 << 5) | 30), static_cast<WORD>((12 << 11) | (34 << 5) | 28), &dos));
    ASSERT_TRUE(FileTimeToSystemTime(&dos, &back));
    EXPECT_EQ(back.wHour, 12);
    EXPECT_EQ(back.wSecond, 56);

    Write("t.txt", "x");
    HANDLE file = CreateFileA("T:\\t.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Only the last-write time is set and read back, since the other two pointers are null.
    // CompareFileTime returning 0 shows that the host kept the value, milliseconds included.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &ft));
    FILETIME got;
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &got));
    EXPECT_EQ(CompareFileTime(&got, &ft), 0);
    CloseHandle(file);
}

TEST_F(Files, CurrentFolderAndFullPathsInWindowsForm)
{
    char saved[MAX_PATH];
    // The starting folder is saved so that it can be restored before the test ends.
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    mkdir(Host("cwd").c_str(), 0777);
    ASSERT_TRUE(SetCurrentDirectoryA("T:\\cwd"));
    char now[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof now, now);
    EXPECT_EQ(std::string(now, length), "T:\\cwd");
    // A 3-byte buffer cannot take 'T:\cwd', so instead of the copied length the call returns that
    // length plus one for the terminating NUL.
    EXPECT_EQ(GetCurrentDirectoryA(3, now), length + 1) << "a short buffer reports the size needed";
    char full[MAX_PATH];
    LPSTR part = nullptr;
    // The relative path is made absolute against T:\cwd, and its '.' and '..' are resolved by the
    // text, without sub having to exist. part points at the last component inside full.
    length = GetFullPathNameA("sub\\..\\x\\.\\file.txt", sizeof full, full, &part);
    EXPECT_EQ(std::string(full, length), "T:\\cwd\\x\\file.txt");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "file.txt");
    // A missing folder gives ERROR_FILE_NOT_FOUND here, not ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(SetCurrentDirectoryA("T:\\none"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(SetCurrentDirectoryA(saved));
}

TEST_F(Files, RuntimeFopenTakesWindowsPathsAndReportsSystemErrors)
{
    // fopen takes the T: path directly, and its failures below set both errno and the Windows last
    // error.
    FILE* file = fopen("T:\\r.txt", "wt");
    ASSERT_NE(file, nullptr);
    fputs("text", file);
    fclose(file);
    EXPECT_EQ(Read("r.txt"), "text");

    errno = 0;
    EXPECT_EQ(fopen("T:\\missing.txt", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // std::fopen also sets the last error, here ERROR_PATH_NOT_FOUND for a missing folder.
    EXPECT_EQ(std::fopen("T:\\missing\\x.txt", "r"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    SetFileAttributesA("T:\\r.txt", FILE_ATTRIBUTE_READONLY);
    // With the read-only attribute, append mode is refused with ERROR_ACCESS_DENIED while read
    // mode still opens. _access with mode 0 tests existence and with mode 2 tests write
    // permission.
    EXPECT_EQ(fopen("T:\\r.txt", "a"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    file = fopen("T:\\r.txt", "r");
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_EQ(_access("T:\\r.txt", 0), 0);
    EXPECT_EQ(_access("T:\\r.txt", 2), -1);
    EXPECT_EQ(_mkdir("T:\\m"), 0);
    EXPECT_EQ(_rmdir("T:\\m"), 0);
}

TEST_F(Files, SymbolicLinksAreReportedAsReparsePoints)
{
    ASSERT_TRUE(CreateDirectoryA("T:\\real", nullptr));
    Write("real/file.txt", "x");
    // The links are made directly on the host with symlink, one to a folder and one to a file.
    ASSERT_EQ(symlink(Host("real").c_str(), Host("linked").c_str()), 0);
    ASSERT_EQ(symlink(Host("real/file.txt").c_str(), Host("file-link").c_str()), 0);
    struct Case {
        const char* name;
        DWORD attributes;
    };
    // Only the directory, archive and reparse-point bits are compared. A link carries its target's
    // kind plus FILE_ATTRIBUTE_REPARSE_POINT, and a plain file carries FILE_ATTRIBUTE_ARCHIVE.
    const Case cases[] = {
        { "T:\\real", FILE_ATTRIBUTE_DIRECTORY },
        { "T:\\linked", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT },
        { "T:\\file-link", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT },
        { "T:\\real\\file.txt", FILE_ATTRIBUTE_ARCHIVE },
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(c.name, &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(
            data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT),
            c.attributes)
            << c.name;
        FindClose(search);
    }
    // The same in a listing.
    WIN32_FIND_DATAA data;
    // In the root only 'linked' begins with 'link', so the first entry must be it and must carry
    // the reparse bit as a direct lookup does.
    HANDLE search = FindFirstFileA("T:\\link*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "linked");
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    FindClose(search);
}

// ".." in a path with a drive is resolved by the text, as Windows does, and
// stops at the drive's root: such a path never leaves the drive's folder.
// U: is a folder three levels inside the scratch folder, so a path that
// climbed out of it would show there.
TEST_F(Files, DrivePathsNeverClimbAboveTheDrivesFolder)
{
    ASSERT_TRUE(std::filesystem::create_directories(Host("top/mid/u/a")));
    setenv("TORVANE_DRIVE_U", Host("top/mid/u").c_str(), 1);
    struct Case {
        const char* path;
        const char* lands; // relative to the drive's folder
    };
    // Each case climbs with '..' more times than the path is deep, and the extra steps stop at
    // U:'s root. For example, U:\a\..\..\x1.txt goes into a, back to the root, then tries to go
    // higher and stays, landing at x1.txt. A missing folder before '..' does not matter, because
    // the text is resolved first.
    const Case cases[] = {
        { "U:\\a\\..\\..\\x1.txt", "x1.txt" },
        { "U:\\..\\x2.txt", "x2.txt" },
        { "U:..\\..\\x3.txt", "x3.txt" },
        { "U:/a/./../../../a/x4.txt", "a/x4.txt" },
        { "U:\\missing\\..\\x5.txt", "x5.txt" },
        { "U:\\a\\..\\.\\a\\.\\x6.txt", "a/x6.txt" },
        { "U:\\..\\caf\xE9\\..\\..\\\xE9.txt", "\xC3\xA9.txt" },
    };
    for (const Case& c : cases) {
        HANDLE file = CreateFileA(c.path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << c.path;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        // Each file is looked for on the host at its expected place, and GetFileAttributesA must
        // find it again through the same unresolved path.
        EXPECT_TRUE(Exists(std::string("top/mid/u/") + c.lands)) << c.path;
        EXPECT_NE(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES) << c.path;
    }
    // A folder path with a trailing separator is accepted, and the climb again stops at U:'s root,
    // creating top/mid/u/d.
    EXPECT_TRUE(CreateDirectoryA("U:\\..\\a\\..\\..\\d\\", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(Host("top/mid/u/d")));

    using Names = std::vector<std::string>;
    const Names top = { ".", "..", "a", "d", "x1.txt", "x2.txt", "x3.txt", "x5.txt", "\xE9.txt" };
    // Three spellings of U:'s root must all list the same entries. Both sides are sorted, since
    // only the set of names is compared here.
    for (const char* pattern : { "U:\\..\\*", "U:\\a\\..\\..\\*", "U:..\\*" }) {
        Names names = FindAll(pattern);
        std::sort(names.begin(), names.end());
        Names expected = top;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << pattern;
    }
    unsetenv("TORVANE_DRIVE_U");

    // Nothing landed outside the drive's folder.
    Names outside;
    // Walks the whole scratch tree and keeps every entry outside top/mid/u/; only the three
    // folders leading down to U:'s root may be found there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root)) {
        const std::string name = std::filesystem::relative(entry.path(), m_root).string();
        if (name.rfind("top/mid/u/", 0) != 0)
            outside.push_back(name);
    }
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (Names { "top", "top/mid", "top/mid/u" }));

    // Relative and host paths keep their meaning: their ".." is the file
    // system's.
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA("T:\\top\\mid\\u\\a"));
    HANDLE file = CreateFileA("..\\..\\r1.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    ASSERT_TRUE(SetCurrentDirectoryA(saved));
    EXPECT_TRUE(Exists("top/mid/r1.txt"));
    // A host path with '..' is also left to the file system and likewise reaches top/mid.
    file = CreateFileA(
        (Host("top/mid/u/a") + "/../../r2.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    EXPECT_TRUE(Exists("top/mid/r2.txt"));
}

// Paths are ANSI (code page 1252 here) at the interface and UTF-8 on the
// disk: "\xE9" names "é", "\x80" the euro sign, and names read back from the
// system come in the ANSI code page again.
TEST_F(Files, AnsiPathsAreUtf8OnTheDisk)
{
    // Every expectation below assumes code page 1252, so the test stops at once under another ANSI
    // code page.
    ASSERT_EQ(GetACP(), 1252u);
    ASSERT_TRUE(CreateDirectoryA("T:\\caf\xE9", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(Host("caf\xC3\xA9")));
    HANDLE file = CreateFileA("T:\\caf\xE9\\\x80.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(Exists("caf\xC3\xA9/\xE2\x82\xAC.txt"));
    EXPECT_NE(GetFileAttributesA("T:\\caf\xE9\\\x80.txt"), INVALID_FILE_ATTRIBUTES);
    FILE* stream = fopen("T:\\caf\xE9\\r\xE9.txt", "wb");
    ASSERT_NE(stream, nullptr);
    fclose(stream);
    EXPECT_TRUE(Exists("caf\xC3\xA9/r\xC3\xA9.txt"));

    using Names = std::vector<std::string>;
    // Names come back converted to ANSI, in the byte order of their on-disk forms, so the name
    // starting with 'r' comes first.
    EXPECT_EQ(FindAll("T:\\caf\xE9\\*.txt"), (Names { "r\xE9.txt", "\x80.txt" }));
    // "?" is one character, however many bytes it takes on the disk.
    EXPECT_EQ(FindAll("T:\\caf?"), Names { "caf\xE9" });
    EXPECT_EQ(FindAll("T:\\caf\xE9\\?.txt"), Names { "\x80.txt" });
    EXPECT_EQ(FindAll("T:\\caf\xE9\\r?.txt"), Names { "r\xE9.txt" });

    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA("T:\\caf\xE9"));
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer, length), "T:\\caf\xE9");
    LPSTR part = nullptr;
    length = GetFullPathNameA("\xE9t\xE9.txt", sizeof buffer, buffer, &part);
    EXPECT_EQ(std::string(buffer, length), "T:\\caf\xE9\\\xE9t\xE9.txt");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "\xE9t\xE9.txt");
    ASSERT_TRUE(SetCurrentDirectoryA(saved));

    // TMPDIR is pointed at the scratch folder so that GetTempPathA reports it. It is then
    // restored, or removed if it was unset, before any check can fail and skip the restore.
    const char* tmpdir = getenv("TMPDIR");
    const std::string savedTmp = tmpdir ? tmpdir : "";
    setenv("TMPDIR", Host("caf\xC3\xA9").c_str(), 1);
    length = GetTempPathA(sizeof buffer, buffer);
    if (tmpdir)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(std::string(buffer, length), "T:\\caf\xE9\\");

    // A module opened from such a folder reports its name the same way.
    std::filesystem::copy_file(TORVANE_FIXTURES "/version/full.dll", Host("caf\xC3\xA9/m\xC3\xA9.dll"));
    // Loading the file only as data is enough for GetModuleFileNameA to report the module's path
    // in ANSI form.
    HMODULE module = LoadLibraryExA("T:\\caf\xE9\\m\xE9.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    length = GetModuleFileNameA(module, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), "T:\\caf\xE9\\m\xE9.dll");
    FreeLibrary(module);
}

// Names on the disk that the ANSI code page cannot hold come back with "?"
// for each such character, as Windows' ANSI calls give them; so do bytes
// that are no UTF-8.
TEST_F(Files, NamesTheAnsiCodePageLacksComeBackWithQuestionMarks)
{
    mkdir(Host("d").c_str(), 0777);
    Write("d/\xE6\x97\xA5\xE6\x9C\xAC.txt", "");
    Write("d/\xFF.bin", "");
    Write("d/plain", "");
    using Names = std::vector<std::string>;
    // The order is fixed with 'plain' first, which matches the byte order of the disk names before
    // they are converted to question marks.
    EXPECT_EQ(FindAll("T:\\d\\*"), (Names { ".", "..", "plain", "??.txt", "?.bin" }));
}

} // namespace
