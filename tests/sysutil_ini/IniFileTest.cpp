#include <gtest/gtest.h>

#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <torvane/INIFile.h>
#include <torvane/XOREncrypt.h>

#include "support/ChildProcess.h"
#include "support/RepeatedText.h"
#include "support/ScratchDrive.h"

namespace
{

class IniFile : public ScratchDrive
{
};

// Gives the calling process (a child of the test) a file system of its own:
// a private mount namespace (inside a user namespace of its own when not
// root) in which a small tmpfs mounted on `folder` becomes the root. Calls
// that could reach the machine's own root are safe there. Returns "" once
// inside, else why it could not.
std::string EnterScratchRoot(const std::string& folder)
{
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "no mount namespace";
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mounts cannot be made private";
    if (mount("scratch-root", folder.c_str(), "tmpfs", 0, "size=4m") != 0)
        return "no tmpfs";
    if (chroot(folder.c_str()) != 0 || chdir("/") != 0)
        return "no chroot";
    return "";
}

TEST_F(IniFile, PlainAndIntegerValuesRoundTrip)
{
    CINIFile ini("T:\\settings.ini");
    EXPECT_STREQ(ini.GetKeyVal("Main", "Name", "fallback"), "fallback");
    EXPECT_EQ(ini.GetKeyVal("Main", "Count", 17), 17);

    ini.SetKeyValString("Main", "Name", CString("Torvane"));
    ini.SetKeyValString("Main", "Count", 42);
    ini.SetKeyValString("Main", "Negative", -12);
    EXPECT_STREQ(ini.GetKeyVal("main", "NAME", "fallback"), "Torvane");
    EXPECT_EQ(ini.GetKeyVal("Main", "Count", 0), 42);
    EXPECT_EQ(ini.GetKeyVal("Main", "Negative", 0), -12);
    EXPECT_STREQ(ini.GetKeyVal("Main", "Count", ""), "42");
    EXPECT_STREQ(ini.GetKeyVal("Main", "Missing", "d"), "d");
    EXPECT_STREQ(ini.GetKeyVal("Other", "Name", nullptr), "");
    EXPECT_EQ(Read("settings.ini"), "[Main]\r\nName=Torvane\r\nCount=42\r\nNegative=-12\r\n");

    // Values are read into 256 bytes: at most 255 characters.
    ini.SetKeyValString("Main", "Long", CString('x', 300));
    EXPECT_EQ(ini.GetKeyVal("Main", "Long", "").GetLength(), 255);

    // Copies work on the same file; SetINIFileName moves one elsewhere.
    CINIFile copy = ini;
    EXPECT_STREQ(copy.GetKeyVal("Main", "Name", ""), "Torvane");
    copy.SetINIFileName("T:\\other.ini");
    EXPECT_STREQ(copy.GetKeyVal("Main", "Name", "none"), "none");
    ini = copy;
    EXPECT_STREQ(ini.GetKeyVal("Main", "Name", "none"), "none");
}

TEST_F(IniFile, ScrambledValuesRoundTripAndDifferEachTime)
{
    CINIFile ini("T:\\secret.ini");
    char output[64];
    ini.SetKeyDesValString("Login", "Password", "abc");
    const CString first = ini.GetKeyVal("Login", "Password", "");
    ASSERT_EQ(first.GetLength(), 20);
    EXPECT_EQ(strspn(first, "0123456789abcdef"), 20u);
    ini.GetKeyDesVal("Login", "Password", "", output, 4);
    EXPECT_STREQ(output, "abc");

    ini.SetKeyDesValString("Login", "Password", "abc");
    EXPECT_NE(ini.GetKeyVal("Login", "Password", ""), first);
    ini.GetKeyDesVal("Login", "Password", "", output, sizeof output);
    EXPECT_STREQ(output, "abc");

    // Too small an output gives the empty string.
    strcpy(output, "junk");
    ini.GetKeyDesVal("Login", "Password", "", output, 3);
    EXPECT_STREQ(output, "");

    // Sixty bytes fit (240 characters); a longer value is not written and
    // the key keeps what it had.
    const std::string sixty(60, 'q');
    ini.SetKeyDesValString("Login", "Long", sixty.c_str());
    EXPECT_EQ(ini.GetKeyVal("Login", "Long", "").GetLength(), 240);
    ini.GetKeyDesVal("Login", "Long", "", output, sizeof output);
    EXPECT_EQ(std::string(output), sixty);
    const CString stored = ini.GetKeyVal("Login", "Long", "");
    ini.SetKeyDesValString("Login", "Long", std::string(61, 'r').c_str());
    EXPECT_EQ(ini.GetKeyVal("Login", "Long", ""), stored);

    // The empty value scrambles to the empty string.
    ini.SetKeyDesValString("Login", "Empty", "");
    EXPECT_STREQ(ini.GetKeyVal("Login", "Empty", "missing"), "");
    strcpy(output, "junk");
    ini.GetKeyDesVal("Login", "Empty", "", output, sizeof output);
    EXPECT_STREQ(output, "");
}

TEST_F(IniFile, ScrambledDefaultsAndForeignValues)
{
    CINIFile ini("T:\\secret.ini");
    char scrambledDefault[64];
    ASSERT_EQ(CXOREncrypt::EncryptData("dflt", scrambledDefault, sizeof scrambledDefault), 20);
    Write("secret.ini", "[S]\r\nplain=hello world, not scrambled\r\nshort=0a1b\r\n");
    struct Case {
        const char* key;
        const char* fallback;
        const char* expected;
    };
    const Case cases[] = {
        { "missing", "1", "" }, // a plain default is no scrambled text
        { "missing", scrambledDefault, "dflt" },
        { "plain", scrambledDefault, "" },
        { "short", "", "" },
    };
    for (const Case& c : cases) {
        char output[32] = "junk";
        ini.GetKeyDesVal("S", c.key, c.fallback, output, sizeof output);
        EXPECT_STREQ(output, c.expected) << c.key;
    }
}

TEST(IniPaths, PathsSplitAtTheLastSeparator)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        { "C:\\a\\b.txt", "C:\\a\\", "b.txt", "txt" },
        { "b.txt", "", "b.txt", "txt" },
        { "C:\\a\\b", "C:\\a\\", "b", "C:\\a\\b" },
        { "C:\\a.d\\b", "C:\\a.d\\", "b", "d\\b" },
        { "C:\\a\\", "C:\\a\\", "", "C:\\a\\" },
        { "archive.tar.gz", "", "archive.tar.gz", "gz" },
        { "", "", "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CINIFile::GetFolderPathFromFullPath(c.path), c.folder) << c.path;
        EXPECT_STREQ(CINIFile::GetFileFullNameFromFullPath(c.path), c.name) << c.path;
        EXPECT_STREQ(CINIFile::GetFileExtNameFromFullPath(c.path), c.extension) << c.path;
    }
}

TEST(IniPaths, PathsLongerThanAnIntCanCountAreSplit)
{
    // Offsets past 2^31 do not fit an int. A part too long for a CString
    // comes back as the empty string.
    const size_t nLong = (size_t(1) << 31) + 10;
    {
        RepeatedText path("C:\\", 'd', nLong, "\\Name.Ext");
        ASSERT_NE(path.Text(), nullptr);
        EXPECT_STREQ(CINIFile::GetFolderPathFromFullPath(path.Text()), "");
        EXPECT_STREQ(CINIFile::GetFileFullNameFromFullPath(path.Text()), "Name.Ext");
        EXPECT_STREQ(CINIFile::GetFileExtNameFromFullPath(path.Text()), "Ext");
        const std::string tail = std::string(40, 'd') + "\\Name.Ext";
        EXPECT_EQ(CINIFile::HashString(path.Text()), CINIFile::HashString(tail.c_str()));
    }
    {
        RepeatedText path("C:\\a.d\\", 'n', nLong, "");
        ASSERT_NE(path.Text(), nullptr);
        EXPECT_STREQ(CINIFile::GetFolderPathFromFullPath(path.Text()), "C:\\a.d\\");
        EXPECT_STREQ(CINIFile::GetFileFullNameFromFullPath(path.Text()), "");
        EXPECT_STREQ(CINIFile::GetFileExtNameFromFullPath(path.Text()), "");
    }
}

TEST(IniPaths, HashStringFoldsCaseAndKeepsTheLast31Characters)
{
    struct Case {
        const char* text;
        unsigned long hash;
    };
    const Case cases[] = {
        { "abc", 582 },
        { "ABC", 582 },
        { "", 0 },
        { "a", 194 },
        // A byte above 127 counts with its sign: (0 ^ 0xFFFFFFE9) << 1.
        { "\xE9", 0xFFFFFFD2ul },
        // 1252 lowercases its accented capitals too.
        { "\xC9", 0xFFFFFFD2ul },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CINIFile::HashString(c.text), c.hash) << c.text;
    const std::string tail(31, 'k');
    EXPECT_EQ(CINIFile::HashString(("x" + tail).c_str()), CINIFile::HashString(("y" + tail).c_str()));
    EXPECT_NE(
        CINIFile::HashString(("x" + tail.substr(1)).c_str()), CINIFile::HashString(("y" + tail.substr(1)).c_str()));
    for (const char* text : { "q", "hello", "Mixed Case Text" })
        EXPECT_EQ(CINIFile::HashString(text) & 1, 0u) << text;
}

TEST_F(IniFile, FoldersAreCreatedLevelByLevel)
{
    EXPECT_TRUE(CINIFile::CreateMultiLevelDir("T:\\x\\y\\z"));
    EXPECT_TRUE(std::filesystem::is_directory(Host("x/y/z")));
    EXPECT_TRUE(CINIFile::CreateMultiLevelDir("T:\\x\\y\\z\\")); // all there already
    EXPECT_TRUE(CINIFile::CreateMultiLevelDir("T:\\"));
    EXPECT_TRUE(CINIFile::CreateMultiLevelDir("T:\\x\\new/mixed\\"));
    EXPECT_TRUE(std::filesystem::is_directory(Host("x/new/mixed")));

    // A file in the way stops the creation; what was made stays.
    Write("x/blocker", "file");
    EXPECT_FALSE(CINIFile::CreateMultiLevelDir("T:\\x\\blocker\\inner"));
    EXPECT_FALSE(CINIFile::CreateMultiLevelDir(""));
    EXPECT_FALSE(CINIFile::CreateMultiLevelDir(nullptr));

    // Relative paths make their first folder too.
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    EXPECT_TRUE(CINIFile::CreateMultiLevelDir("rel\\a\\b"));
    EXPECT_TRUE(CINIFile::CreateMultiLevelDir("ab"));
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Host("rel/a/b")));
    EXPECT_TRUE(std::filesystem::is_directory(Host("ab")));
}

TEST_F(IniFile, DeleteDirectoryEmptiesTheTreeButKeepsItsFolders)
{
    ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\tree\\sub\\deeper"));
    ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\outside"));
    Write("tree/a.txt", "a");
    Write("tree/noext", "n");
    Write("tree/sub/b.dat", "b");
    Write("tree/sub/deeper/c", "c");
    Write("outside/keep.txt", "k");
    // Links inside the tree: to a folder and a file elsewhere.
    ASSERT_EQ(symlink(Host("outside").c_str(), Host("tree/sub/link-to-outside").c_str()), 0);
    ASSERT_EQ(symlink(Host("outside/keep.txt").c_str(), Host("tree/file-link").c_str()), 0);

    EXPECT_TRUE(CINIFile::DeleteDirectory("T:\\tree"));
    EXPECT_FALSE(Exists("tree/a.txt"));
    EXPECT_FALSE(Exists("tree/noext"));
    EXPECT_FALSE(Exists("tree/sub/b.dat"));
    EXPECT_FALSE(Exists("tree/sub/deeper/c"));
    EXPECT_FALSE(std::filesystem::is_symlink(Host("tree/file-link")));
    EXPECT_TRUE(std::filesystem::is_directory(Host("tree/sub/deeper")));
    EXPECT_EQ(Read("outside/keep.txt"), "k");

    EXPECT_TRUE(CINIFile::DeleteDirectory("T:\\missing"));
    // A path beyond the helper's 260-byte buffers is left alone.
    const std::string deep = "T:\\tree\\" + std::string(255, 'd');
    EXPECT_TRUE(CINIFile::DeleteDirectory(deep.c_str()));
}

TEST_F(IniFile, DeleteDirectoryRemovesLinksFifosAndDevicesAsNames)
{
    ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\tree\\sub"));
    ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\outside\\inner"));
    Write("outside/keep.txt", "k");
    Write("outside/inner/keep.txt", "k");
    Write("tree/sub/f", "f");
    Write("tree/read-only", "r");
    ASSERT_EQ(chmod(Host("tree/read-only").c_str(), 0444), 0);
    ASSERT_EQ(mkfifo(Host("tree/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink(Host("outside").c_str(), Host("tree/folder-link").c_str()), 0);
    ASSERT_EQ(symlink(Host("outside/keep.txt").c_str(), Host("tree/sub/file-link").c_str()), 0);

    EXPECT_TRUE(CINIFile::DeleteDirectory("T:\\tree"));
    for (const char* gone : { "tree/sub/f", "tree/fifo", "tree/folder-link", "tree/sub/file-link" })
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Host(gone)))) << gone;
    // DeleteFileA leaves read-only files; folders stay; what links name is
    // untouched.
    EXPECT_EQ(Read("tree/read-only"), "r");
    EXPECT_TRUE(std::filesystem::is_directory(Host("tree/sub")));
    EXPECT_EQ(Read("outside/keep.txt"), "k");
    EXPECT_EQ(Read("outside/inner/keep.txt"), "k");
}

TEST_F(IniFile, DeleteDirectoryRefusesADriveAloneAndAnyPathToItsRoot)
{
    // T: is this test's scratch folder, so a wrong answer costs only it.
    ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\x\\y"));
    Write("top.txt", "t");
    Write("x/y/deep.txt", "d");
    for (const char* path : { "T:", "t:", "T:\\", "T:/", "T:\\\\", "T:\\.", "T:\\x\\..", "T:\\x\\y\\..\\..\\", "T:\\..",
             "T:\\x\\..\\..\\x\\..", "T:.\\" }) {
        SetLastError(0);
        EXPECT_FALSE(CINIFile::DeleteDirectory(path)) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
        ASSERT_TRUE(Exists("top.txt") && Exists("x/y/deep.txt")) << "deleted through " << path;
    }
    // A folder below the root is emptied as before.
    EXPECT_TRUE(CINIFile::DeleteDirectory("T:\\x\\y\\..\\"));
    EXPECT_FALSE(Exists("x/y/deep.txt"));
    EXPECT_TRUE(Exists("top.txt"));
}

TEST_F(IniFile, DeleteDirectoryRefusesTheHostsRoots)
{
    // In a child process whose root is a scratch tmpfs: a root that were not
    // refused would be emptied there, not on this machine.
    ASSERT_EQ(mkdir(Host("root").c_str(), 0755), 0);
    const std::string folder = Host("root");
    const std::string report = RunBounded(
        [&] {
            const std::string why = EnterScratchRoot(folder);
            if (!why.empty())
                return "skip: " + why;
            // Files in the root, below it, and on a file system mounted
            // below it; links that name the root.
            mkdir("/tmp", 0755);
            mkdir("/mnt", 0755);
            if (mount("mounted", "/mnt", "tmpfs", 0, "size=1m") != 0)
                return std::string("skip: no second tmpfs");
            const char* kept[] = { "/keep.txt", "/tmp/keep.txt", "/mnt/keep.txt" };
            for (const char* file : kept)
                std::ofstream(file) << "k";
            if (symlink("/", "/root-link") != 0 || symlink("/", "/tmp/root-link") != 0)
                return std::string("skip: no links");
            setenv("TORVANE_DRIVE_R", "/", 1);
            setenv("TORVANE_DRIVE_M", "/mnt", 1);
            unsetenv("TORVANE_DRIVE_C");

            std::string failures;
            for (const char* path : { "", "\\", "/", "//", "\\\\", "C:", "C:\\", "C:/", "/.", "/..", "\\..\\",
                     "/tmp/..", "C:\\tmp\\..", "R:", "R:\\", "M:\\", "M:\\.", "/mnt", "\\mnt\\", "/root-link",
                     "C:\\tmp\\root-link", "root-link", ".", "tmp\\..", "mnt" }) {
                SetLastError(0);
                if (CINIFile::DeleteDirectory(path) || GetLastError() != ERROR_ACCESS_DENIED)
                    failures += std::string("not refused: \"") + path + "\"\n";
                for (const char* file : kept)
                    if (access(file, F_OK) != 0) {
                        failures += std::string(file) + " deleted through \"" + path + "\"\n";
                        return failures;
                    }
            }
            // The same call empties a folder below the root, without going
            // through the link to the root that it holds.
            if (!CINIFile::DeleteDirectory("/tmp") || access("/tmp/keep.txt", F_OK) == 0
                || access("/tmp/root-link", F_OK) == 0 || access("/keep.txt", F_OK) != 0
                || access("/mnt/keep.txt", F_OK) != 0)
                failures += "/tmp not emptied alone\n";
            return failures;
        },
        60);
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

TEST_F(IniFile, DeleteDirectoryNeverFollowsASubfolderSwappedForALink)
{
    // As soon as the deletion has begun (its first deletion, seen through
    // inotify), the subfolder "sub" is moved away and a link to a folder
    // outside the tree put in its place, while the many files listed with
    // it keep the walk busy. Several rounds, since where "sub" comes in the
    // listing varies.
    ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\outside"));
    const char* kept[] = { "outside/a", "outside/b", "outside/c" };
    for (const char* file : kept)
        Write(file, "k");
    for (int round = 0; round < 6; ++round) {
        std::filesystem::remove_all(Host("tree"));
        std::filesystem::remove_all(Host("held"));
        ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\tree\\sub"));
        Write("tree/sub/inner.txt", "i");
        for (int i = 0; i < 2000; ++i)
            Write("tree/f" + std::to_string(i), "f");
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, Host("tree").c_str(), IN_DELETE), 0);
        std::thread swapper([&] {
            pollfd ready { watch, POLLIN, 0 };
            if (poll(&ready, 1, 30000) == 1 && rename(Host("tree/sub").c_str(), Host("held").c_str()) == 0)
                symlink(Host("outside").c_str(), Host("tree/sub").c_str());
        });
        EXPECT_TRUE(CINIFile::DeleteDirectory("T:\\tree"));
        swapper.join();
        close(watch);
        bool intact = true;
        for (const char* file : kept)
            intact = Exists(file) && intact;
        ASSERT_TRUE(intact) << "files outside the tree deleted in round " << round;
        EXPECT_FALSE(Exists("tree/f0"));
    }
}

TEST_F(IniFile, ExistenceAndCopy)
{
    Write("source.txt", "new content");
    Write("target.txt", "old");
    ASSERT_TRUE(CINIFile::CreateMultiLevelDir("T:\\folder"));
    struct Case {
        const char* path;
        bool exists;
    };
    const Case cases[] = {
        { "T:\\source.txt", true },
        { "T:\\folder", true },
        { "T:\\sou*.txt", true },
        { "T:\\s?urce.txt", true },
        { "T:\\missing", false },
        { "T:\\*.none", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CINIFile::IsFileExist(c.path), c.exists) << c.path;

    CINIFile::CopyFileTo("T:\\target.txt", "T:\\source.txt");
    EXPECT_EQ(Read("target.txt"), "new content");
    CINIFile::CopyFileTo("T:\\fresh.txt", "T:\\missing.txt");
    EXPECT_FALSE(Exists("fresh.txt"));
}

TEST(IniPaths, ProgramAndSystemFolders)
{
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    exe[length] = '\0';
    std::string folder = "C:" + std::string(exe, strrchr(exe, '/') + 1 - exe);
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    EXPECT_STREQ(CINIFile::GetAppPath(), folder.c_str());
    {
        CWinApp app; // the application object's module is the program
        EXPECT_STREQ(CINIFile::GetAppPath(), folder.c_str());
    }

    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    EXPECT_STREQ(CINIFile::GetWinSysPath(), (std::string(system) + "\\").c_str());
}

TEST_F(IniFile, Md5OfFilesAndStrings)
{
    struct Case {
        std::string content;
        const char* md5;
    };
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6" },
    };
    for (const Case& c : cases) {
        Write("f.bin", c.content);
        std::string file = "unchanged";
        EXPECT_TRUE(CINIFile::getFileMd5Value((m_root + "/f.bin").c_str(), file));
        EXPECT_EQ(file, c.md5);
        std::string text;
        CINIFile::getStringMD5Value(c.content.c_str(), text);
        EXPECT_EQ(text, c.md5);
    }

    // Across many blocks, with zero bytes inside: the digest of the whole,
    // the same as the string digest of the same bytes where they have no
    // zero.
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(1 + i % 251);
    Write("big.bin", big);
    std::string fromFile, fromText;
    ASSERT_TRUE(CINIFile::getFileMd5Value("T:\\big.bin", fromFile));
    CINIFile::getStringMD5Value(big.c_str(), fromText);
    EXPECT_EQ(fromFile, fromText);
    EXPECT_EQ(fromFile.size(), 32u);

    std::string kept = "kept";
    SetLastError(0);
    EXPECT_FALSE(CINIFile::getFileMd5Value("T:\\missing.bin", kept));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(kept, "kept");
    EXPECT_FALSE(CINIFile::getFileMd5Value(nullptr, kept));
    CINIFile::getStringMD5Value(nullptr, kept);
    EXPECT_EQ(kept, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(IniFile, Md5OfWhatIsNoRegularFileIsRefusedWithoutBlocking)
{
    ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(Host("folder").c_str(), 0755), 0);
    // In a child process: a FIFO would block the open, a device the read
    // for ever.
    const std::string report = RunBounded(
        [] {
            std::string failures;
            for (const char* file : { "T:\\fifo", "C:\\dev\\zero", "C:\\dev\\null", "T:\\folder" }) {
                std::string md5 = "kept";
                SetLastError(0);
                if (CINIFile::getFileMd5Value(file, md5) || md5 != "kept" || GetLastError() != ERROR_ACCESS_DENIED)
                    failures += std::string(file) + "\n";
            }
            return failures;
        },
        60);
    EXPECT_EQ(report, "");
}

} // namespace
