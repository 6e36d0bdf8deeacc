/*
 * Tests of the INI profile calls (reading strings, integers and name lists, and writing or
 * deleting keys and sections) and of the system and Windows folder queries, run against paths on
 * the scratch drive T:. The Profile fixture points XDG_CONFIG_HOME at a "config" folder under the
 * scratch root, so a bare or null file name lands there, and it restores the variable when the
 * test ends. Each test lays down file text with Write, calls the API with "T:\\..." paths, and
 * checks the outcome through Get, Read, Host and Entries. The tests that fork writers, or that
 * could block or crash, run that work in child processes through RunBounded or WaitBounded, so a
 * hang or abort cannot stop the run.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <torvane/platform.h>

#include "support/ChildProcess.h"
#include "support/ScratchDrive.h"

namespace
{

// The scratch drive T:, and its folder "config" as the Windows folder.
class Profile : public ScratchDrive
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first because m_root and the drive come from it, and nothing below
        // can work without them.
        ScratchDrive::SetUp();
        if (m_root.empty())
            return;
        const char* config = getenv("XDG_CONFIG_HOME");
        // Both the value and whether it existed are kept, because an unset variable and one set to
        // "" must be put back differently in TearDown.
        m_savedConfig = config ? config : "";
        m_hadConfig = config != nullptr;
        // The overwrite flag 1 replaces any value the caller's environment had, so every bare
        // profile name in these tests resolves under the scratch root.
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        // The result is ignored, so a folder that is already there is not an error.
        mkdir((m_root + "/config").c_str(), 0755);
    }
    void TearDown() override
    {
        // The environment is restored before the base TearDown, the reverse of the order SetUp
        // used.
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_savedConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        ScratchDrive::TearDown();
    }
    static std::string Get(const char* section, const char* key, const char* file, const char* fallback = "<none>")
    {
        // With 256 bytes, longer values come back cut to 255 characters plus the terminator, which
        // is the rule ResultsAreCutToTheBuffer checks.
        char value[256];
        GetPrivateProfileStringA(section, key, fallback, value, sizeof value, file);
        return value;
    }
    // Names left in a folder (to find stray temporary files).
    std::vector<std::string> Entries(const std::string& relative) const
    {
        std::vector<std::string> names;
        // directory_iterator yields neither "." nor "..", and it lists in no fixed order, which is
        // why callers sort before they compare.
        for (const auto& entry : std::filesystem::directory_iterator(Host(relative)))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Holds the caller's XDG_CONFIG_HOME while the test runs; m_hadConfig tells whether there was
    // one at all.
    std::string m_savedConfig;
    bool m_hadConfig = false;
};

TEST_F(Profile, ValuesAreFoundWithoutCaseAndWithoutBlanksOrQuotes)
{
    Write("a.ini",
        "; settings\r\n"
        "top=outside any section\r\n"
        "[Main]\r\n"
        "  Name = Torvane  \r\n"
        "Quoted=\"  kept blanks  \"\r\n"
        "Single='x'\r\n"
        "Unbalanced=\"x\r\n"
        "Empty=\r\n"
        "Flag\r\n"
        "Twice=first\r\n"
        "twice=second\r\n"
        "Equals=a=b\r\n"
        "[ Other ]\r\n"
        "Name=other\r\n"
        "[main]\r\n"
        "Late=hidden by the first [Main]\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The cases pin the parsing rules. Sections and keys match without case and with surrounding
    // blanks trimmed. Values are trimmed unless they are wrapped in matching double or single
    // quotes, and a lone quote is kept. A key without '=' reads as empty. The first of two
    // duplicate keys wins. Only the first '=' splits a line. A second "[main]" is never searched.
    // Keys above the first section cannot be reached with "".
    const Case cases[] = {
        { "Main", "Name", "Torvane" },
        { "MAIN", "name", "Torvane" },
        { " main ", " NAME ", "Torvane" },
        { "Main", "Quoted", "  kept blanks  " },
        { "Main", "Single", "x" },
        { "Main", "Unbalanced", "\"x" },
        { "Main", "Empty", "" },
        { "Main", "Flag", "" },
        { "Main", "Twice", "first" },
        { "Main", "Equals", "a=b" },
        { "Other", "Name", "other" },
        { "Main", "Late", "<none>" },
        { "Main", "missing", "<none>" },
        { "Missing", "Name", "<none>" },
        { "", "top", "<none>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, "T:\\a.ini"), c.expected) << c.section << "/" << c.key;

    // A missing file still yields the default, and it sets ERROR_FILE_NOT_FOUND as the last error.
    EXPECT_EQ(Get("Main", "Name", "T:\\missing.ini"), "<none>");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Trailing blanks of a default go; a null default is empty.
    EXPECT_EQ(Get("Main", "missing", "T:\\a.ini", "  def  "), "  def");
    // The buffer starts as "x", so the empty result proves the call wrote the terminator and did
    // not leave the buffer untouched.
    char value[16] = "x";
    EXPECT_EQ(GetPrivateProfileStringA("Main", "missing", nullptr, value, sizeof value, "T:\\a.ini"), 0u);
    EXPECT_STREQ(value, "");
}

TEST_F(Profile, ResultsAreCutToTheBuffer)
{
    Write("a.ini", "[S]\nlong=0123456789\n[T]\n[U]\n");
    char value[8];
    // An 8-byte buffer holds 7 characters and the terminator, so "0123456789" is cut to "0123456"
    // and the return is nSize - 1 = 7.
    EXPECT_EQ(GetPrivateProfileStringA("S", "long", "", value, sizeof value, "T:\\a.ini"), 7u);
    EXPECT_STREQ(value, "0123456");
    // A default that is too long is cut by the same rule as a found value.
    EXPECT_EQ(GetPrivateProfileStringA("S", "missing", "0123456789", value, sizeof value, "T:\\a.ini"), 7u);
    EXPECT_STREQ(value, "0123456");

    // Lists: names, each ended by a zero, and one more zero.
    char list[32];
    // A null section asks for the section names: "S", "T" and "U", each with its zero, make 6, and
    // the final extra zero is not counted.
    ASSERT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof list, "T:\\a.ini"), 6u);
    EXPECT_EQ(std::string(list, 7), std::string("S\0T\0U\0\0", 7));
    // Section "s" matches "[S]" without case, and a null key lists that section's keys: "long" and
    // its zero give 5.
    ASSERT_EQ(GetPrivateProfileStringA("s", nullptr, nullptr, list, sizeof list, "T:\\a.ini"), 5u);
    EXPECT_EQ(std::string(list, 6), std::string("long\0\0", 6));
    // A section without keys returns 0, yet its buffer still holds two zeros.
    EXPECT_EQ(GetPrivateProfileStringA("T", nullptr, nullptr, list, sizeof list, "T:\\a.ini"), 0u);
    EXPECT_EQ(std::string(list, 2), std::string("\0\0", 2));
    // A list that does not fit ends in two zeros; the result is nSize - 2.
    char small[5];
    // Traced: 5 bytes fit "S\0T\0" plus the closing zero, so "U" is dropped and 5 - 2 = 3 is
    // returned.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, small, sizeof small, "T:\\a.ini"), 3u);
    EXPECT_EQ(std::string(small, 5), std::string("S\0T\0\0", 5));
}

TEST_F(Profile, IntegersAreReadAsTheSystemReadsThem)
{
    Write("n.ini",
        "[N]\n"
        "plain=42\n"
        "negative= -7\n"
        "plus=+9\n"
        "hex=0x1F\n"
        "binary=0b101\n"
        "octal=0o17\n"
        "trailing=12abc\n"
        "letters=abc\n"
        "empty=\n"
        "quoted=\"15\"\n"
        "big=4294967295\n"
        "wrapped=4294967296\n");
    struct Case {
        const char* key;
        UINT expected;
    };
    // Leading blanks and a sign are accepted. The prefixes 0x, 0b and 0o select hex, binary and
    // octal. Digits stop at the first other character. Letters alone read as 0. An empty value
    // falls back to the default, as a missing key does. Quotes are removed first. Values wrap
    // modulo 2^32, so 4294967295 is 0xFFFFFFFF and 4294967296 becomes 0.
    const Case cases[] = {
        { "plain", 42 },
        { "negative", static_cast<UINT>(-7) },
        { "plus", 9 },
        { "hex", 31 },
        { "binary", 5 },
        { "octal", 15 },
        { "trailing", 12 },
        { "letters", 0 },
        { "empty", 99 },
        { "quoted", 15 },
        { "big", 0xFFFFFFFFu },
        { "wrapped", 0 },
        { "missing", 99 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileIntA("n", c.key, 99, "T:\\n.ini"), c.expected) << c.key;
    // A missing file gives the default, here -5 seen as an unsigned value.
    EXPECT_EQ(GetPrivateProfileIntA("N", "plain", -5, "T:\\none.ini"), static_cast<UINT>(-5));
}

TEST_F(Profile, WritesEditOnlyTheirOwnLines)
{
    Write("w.ini",
        "; header comment\r\n"
        "[First]\r\n"
        "Keep = as written \r\n"
        "Change=old\r\n"
        "\r\n"
        "; about Second\r\n"
        "[Second]\r\n"
        "Gone=x\r\n");
    // Only the value changes: the expected text keeps the file's own spelling "[First]" and
    // "Change" although the call used other case.
    ASSERT_TRUE(WritePrivateProfileStringA("FIRST", "change", "new", "T:\\w.ini"));
    // A new key goes after the section's last key, ahead of the blank line that separates it from
    // the next section.
    ASSERT_TRUE(WritePrivateProfileStringA("first", "Added", "1", "T:\\w.ini"));
    // Deleting a key removes its whole line and leaves the header "[Second]" even when it is left
    // empty.
    ASSERT_TRUE(WritePrivateProfileStringA("Second", "gone", nullptr, "T:\\w.ini"));
    // A new section is appended at the end. The value is written with its leading blanks, which
    // the read below then trims.
    ASSERT_TRUE(WritePrivateProfileStringA("Third", "Fresh", "  padded value", "T:\\w.ini"));
    EXPECT_EQ(Read("w.ini"),
        "; header comment\r\n"
        "[First]\r\n"
        "Keep = as written \r\n"
        "Change=new\r\n"
        "Added=1\r\n"
        "\r\n"
        "; about Second\r\n"
        "[Second]\r\n"
        "[Third]\r\n"
        "Fresh=  padded value\r\n");
    EXPECT_EQ(Get("Third", "Fresh", "T:\\w.ini"), "padded value");

    // A whole section goes with a null key; deleting what is not there is
    // no error.
    ASSERT_TRUE(WritePrivateProfileStringA("first", nullptr, nullptr, "T:\\w.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Nowhere", "x", nullptr, "T:\\w.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Nowhere", nullptr, nullptr, "T:\\w.ini"));
    EXPECT_EQ(Read("w.ini"),
        "; header comment\r\n"
        "[Second]\r\n"
        "[Third]\r\n"
        "Fresh=  padded value\r\n");
    // A call with all three names null is accepted and returns TRUE.
    EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, "T:\\w.ini"));
}

TEST_F(Profile, FilesAreCreatedButNotTheirFolders)
{
    // A new file is written with CRLF line ends.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", "T:\\new.ini"));
    EXPECT_EQ(Read("new.ini"), "[S]\r\nk=v\r\n");
    struct stat st;
    ASSERT_EQ(stat(Host("new.ini").c_str(), &st), 0);
    // umask can only be read by setting it, so the mask is set and then put straight back.
    mode_t mask = umask(022);
    umask(mask);
    // A new file gets 0666 less the umask; with umask 022 that is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    // The missing folder is not created, and the failure reports ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "T:\\nofolder\\new.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Deleting from a file that does not exist creates nothing.
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, "T:\\absent.ini"));
    EXPECT_FALSE(PathFileExistsA("T:\\absent.ini"));

    // A file named without a folder lives in the Windows folder.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "bare", "bare.ini"));
    EXPECT_EQ(Read("config/bare.ini"), "[S]\r\nk=bare\r\n");
    EXPECT_EQ(Get("S", "k", "bare.ini"), "bare");
    // A null file name means win.ini in the Windows folder, which the fixture placed under the
    // scratch root.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "win", nullptr));
    EXPECT_EQ(Read("config/win.ini"), "[S]\r\nk=win\r\n");
}

TEST_F(Profile, WritesKeepTheFilesFormAndPermissions)
{
    // LF files stay LF; a byte order mark stays in front.
    Write("lf.ini", "\xEF\xBB\xBF[S]\nk=1\n");
    // The byte order mark at the start does not hide the first section header.
    EXPECT_EQ(Get("s", "k", "T:\\lf.ini"), "1");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "j", "2", "T:\\lf.ini"));
    // The added line uses the file's LF ends, not CRLF, and the mark stays first.
    EXPECT_EQ(Read("lf.ini"), "\xEF\xBB\xBF[S]\nk=1\nj=2\n");

    chmod(Host("lf.ini").c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "3", "T:\\lf.ini"));
    struct stat st;
    ASSERT_EQ(stat(Host("lf.ini").c_str(), &st), 0);
    // A write keeps the mode that the file already had, not the one a new file would get.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Through a link the file it names changes; the link stays.
    ASSERT_EQ(symlink(Host("lf.ini").c_str(), Host("link.ini").c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "4", "T:\\link.ini"));
    // lstat, not stat, is used so the test sees the link itself and not the file it names.
    ASSERT_EQ(lstat(Host("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Get("S", "k", "T:\\lf.ini"), "4");

    // The read-only attribute refuses writes.
    ASSERT_TRUE(SetFileAttributesA("T:\\lf.ini", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "5", "T:\\lf.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The refused write left the value 4 in place.
    EXPECT_EQ(Get("S", "k", "T:\\lf.ini"), "4");

    // Nothing but the files themselves is left in the folder.
    std::vector<std::string> names = Entries("");
    // The sort makes the comparison independent of directory order. The list shows that no
    // temporary or lock file stayed behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "config", "lf.ini", "link.ini" }));
}

TEST_F(Profile, TextsThatWouldCorruptTheFileAreRefused)
{
    Write("c.ini", "[S]\r\nk=v\r\n");
    const std::string before = Read("c.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each case would add a line break, a key containing '=' or starting with '[' or ';', or a
    // section containing ']'. On the next read any of these would parse as a new section, a split
    // key or a comment.
    const Case cases[] = {
        { "S", "k", "one\r\n[Injected]\r\nx=y" },
        { "S", "k", "line\nbreak" },
        { "S", "a\nb", "v" },
        { "S\r\n", "k", "v" },
        { "S", "key=name", "v" },
        { "S]x", "k", "v" },
        { "S", "[k", "v" },
        { "S", ";k", "v" },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, "T:\\c.ini")) << c.value;
        // Every refusal sets ERROR_INVALID_PARAMETER.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The file is compared byte for byte with its state before the loop, so a partial write would
    // be caught.
    EXPECT_EQ(Read("c.ini"), before);
    // A key without a section is refused.
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", "T:\\c.ini"));
}

TEST_F(Profile, ConcurrentWritersLoseNoKeys)
{
    const int kWrites = 50;
    auto writer = [](const char* key) {
        for (int i = 0; i < kWrites; ++i) {
            char value[16];
            snprintf(value, sizeof value, "%d", i);
            // The results are not checked here; the final reads show whether any update was lost.
            WritePrivateProfileStringA("S", key, value, "T:\\shared.ini");
        }
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    // Each thread's last value is 49. A lost read-modify-write would leave an older value, or -1
    // when the key is missing.
    EXPECT_EQ(GetPrivateProfileIntA("S", "a", -1, "T:\\shared.ini"), static_cast<UINT>(kWrites - 1));
    EXPECT_EQ(GetPrivateProfileIntA("S", "b", -1, "T:\\shared.ini"), static_cast<UINT>(kWrites - 1));
}

TEST_F(Profile, ReadersAndAWriterKilledAtAnyMomentSeeOnlyWholeFiles)
{
    // Two versions of a large file; a writer process flips between them
    // while this one reads, until it is killed. Every read, and the file the
    // kill leaves, is one version whole.
    const std::string big(200000, 'x');
    const std::string small = "y";
    ASSERT_TRUE(WritePrivateProfileStringA("S", "value", small.c_str(), "T:\\crash.ini"));
    // Both expected images come from real writes, so the comparisons use exactly the bytes the
    // writer produces.
    const std::string smallFile = Read("crash.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "value", big.c_str(), "T:\\crash.ini"));
    const std::string bigFile = Read("crash.ini");

    for (int round = 0; round < 5; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child alternates between the two values: odd i writes big and even i writes small.
        if (child == 0) {
            // Bounded even if the parent were gone: at most 20000 writes.
            for (int i = 0; i < 20000; ++i)
                WritePrivateProfileStringA("S", "value", (i % 2 ? big : small).c_str(), "T:\\crash.ini");
            // _exit ends the child without running atexit handlers or flushing stdio buffers it
            // shares with the parent.
            _exit(0);
        }
        int torn = 0;
        // Reads in the parent race the child's writes; any content that is neither whole version
        // counts as torn.
        for (int read = 0; read < 100; ++read) {
            const std::string seen = Read("crash.ini");
            if (seen != smallFile && seen != bigFile)
                ++torn;
        }
        // The pause grows with the round, from 3 ms in round 0 to 15 ms in round 4, so the kill
        // lands at a different point of the writes each time.
        timespec pause { 0, (round + 1) * 3000000L };
        nanosleep(&pause, nullptr);
        // SIGKILL cannot be caught, so the writer gets no chance to finish or clean up.
        kill(child, SIGKILL);
        int status = 0;
        // Reaping the child ensures it has stopped before the file and the folder are checked, and
        // leaves no zombie.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(torn, 0) << "round " << round;
        const std::string content = Read("crash.ini");
        EXPECT_TRUE(content == smallFile || content == bigFile) << "round " << round << ": " << content.size();
        // A temporary file may be left by the killed writer, never the file
        // itself in a broken state; it is named apart from the file.
        for (const std::string& name : Entries(""))
            EXPECT_TRUE(name == "crash.ini" || name == "config" || name.rfind(".crash.ini.", 0) == 0) << name;
    }
}

TEST_F(Profile, WritersInSeveralProcessesLoseNoKeys)
{
    // Each process adds keys of its own; a read-modify-write that another
    // process's write overtook would drop the other's latest keys.
    const int kProcesses = 2;
    const int kKeys = 60;
    std::vector<pid_t> children;
    // Child p writes keys p<p>_0 to p<p>_59, so the two processes never touch the same key.
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i) {
                char key[32];
                snprintf(key, sizeof key, "p%d_%d", p, i);
                // The write comes before "&& ok", so every key is still attempted after a failure.
                ok = WritePrivateProfileStringA("S", key, "1", "T:\\shared.ini") && ok;
            }
            // The exit status carries whether every write succeeded.
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = -1;
        // A writer that does not finish within the bound fails the test instead of hanging it.
        ASSERT_TRUE(WaitBounded(child, 120, status)) << "a writer did not finish";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    int missing = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kKeys; ++i) {
            char key[32];
            snprintf(key, sizeof key, "p%d_%d", p, i);
            // The default 0 makes a missing key count as lost.
            if (GetPrivateProfileIntA("S", key, 0, "T:\\shared.ini") != 1)
                ++missing;
        }
    EXPECT_EQ(missing, 0);
    // The lock lives only while a write holds it.
    std::vector<std::string> names = Entries("");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "config", "shared.ini" }));
}

TEST_F(Profile, WritesByRootKeepTheFilesOwnerGroupAndMode)
{
    // chown to another user needs root, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    Write("user.ini", "[S]\r\nk=1\r\n");
    // The ids are arbitrary and need no matching account.
    const uid_t owner = 4321;
    const gid_t group = 8765;
    ASSERT_EQ(chown(Host("user.ini").c_str(), owner, group), 0);
    ASSERT_EQ(chmod(Host("user.ini").c_str(), 0620), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "2", "T:\\user.ini"));
    struct stat st;
    ASSERT_EQ(stat(Host("user.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so those must stay clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0620u);
    EXPECT_EQ(Get("S", "k", "T:\\user.ini"), "2");
}

TEST_F(Profile, FilesThatAreNotRegularFilesAreRefusedWithoutBlocking)
{
    // Opening a FIFO for reading can block until a writer appears, and a folder cannot be read as
    // a file; both must be refused.
    ASSERT_EQ(mkfifo(Host("fifo.ini").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(Host("folder.ini").c_str(), 0755), 0);
    // Runs in a child process: a read that blocked, or an exception that
    // aborted, must not take the test run with it.
    const std::string report = RunBounded(
        [] {
            LimitMemory(); // should a device be read without end
            std::string failures;
            // "C:" names the host root, as the SystemFolders tests show, so the first two are the
            // device files /dev/zero and /dev/null.
            for (const char* file : { "C:\\dev\\zero", "C:\\dev\\null", "T:\\folder.ini", "T:\\fifo.ini" }) {
                auto fail = [&](const char* what) { failures += std::string(file) + ": " + what + "\n"; };
                // Each read must return its default and report ERROR_ACCESS_DENIED.
                if (Get("S", "k", file, "dflt") != "dflt" || GetLastError() != ERROR_ACCESS_DENIED)
                    fail("value read");
                if (GetPrivateProfileIntA("S", "k", 7, file) != 7)
                    fail("integer read");
                char list[8] = "xxxxxxx";
                // The list starts filled with 'x', so zeros in its first two bytes prove the empty
                // list was written.
                if (GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof list, file) != 0 || list[0]
                    || list[1] || GetLastError() != ERROR_ACCESS_DENIED)
                    fail("section list");
                if (WritePrivateProfileStringA("S", "k", "v", file) || GetLastError() != ERROR_ACCESS_DENIED)
                    fail("write");
            }
            return failures;
        },
        60);
    EXPECT_EQ(report, "");
    // Nothing was made beside them, nor in /dev.
    std::vector<std::string> names = Entries("");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "config", "fifo.ini", "folder.ini" }));
    // No lock file was made beside /dev/zero either.
    EXPECT_FALSE(std::filesystem::exists("/dev/.zero.lock"));
}

TEST_F(Profile, AProfileTooLargeForMemoryFailsWithoutAnException)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing";
#else
    // Sparse: large to the allocator, nothing on the disk.
    const off_t size = off_t(1) << 42;
    {
        // The temporary ofstream creates the empty file and closes it at the end of the statement.
        std::ofstream(Host("huge.ini"));
    }
    // 1 << 42 is 4398046511104 bytes. Extending with truncate makes a sparse file, so nothing is
    // written to disk.
    if (truncate(Host("huge.ini").c_str(), size) != 0)
        GTEST_SKIP() << "the file system holds no file of " << size << " bytes";
    const std::string report = RunBounded(
        [] {
            LimitMemory();
            std::string failures;
            // Each call must fail with ERROR_NOT_ENOUGH_MEMORY, and the reads must return their
            // defaults. An exception would end the child, and the report would not be empty.
            if (Get("S", "k", "T:\\huge.ini", "dflt") != "dflt" || GetLastError() != ERROR_NOT_ENOUGH_MEMORY)
                failures += "value read\n";
            if (GetPrivateProfileIntA("S", "k", 7, "T:\\huge.ini") != 7 || GetLastError() != ERROR_NOT_ENOUGH_MEMORY)
                failures += "integer read\n";
            if (WritePrivateProfileStringA("S", "k", "v", "T:\\huge.ini") || GetLastError() != ERROR_NOT_ENOUGH_MEMORY)
                failures += "write\n";
            return failures;
        },
        60);
    EXPECT_EQ(report, "");
#endif
}

TEST(SystemFolders, SystemFolderHoldsTheCRuntime)
{
    char folder[MAX_PATH];
    // The returned length does not count the terminator.
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof folder);
    EXPECT_EQ(strlen(folder), length);
    EXPECT_EQ(std::string(folder, 3), "C:\\");
    // The folder is "C:\\" plus a host path, with no trailing backslash.
    EXPECT_NE(folder[length - 1], '\\');
    EXPECT_TRUE(PathFileExistsA((std::string(folder) + "\\libc.so.6").c_str())) << folder;
    EXPECT_TRUE(GetFileAttributesA(folder) & FILE_ATTRIBUTE_DIRECTORY);

    // Too small: the size needed, terminator included, and nothing written.
    char small[4] = "abc";
    EXPECT_EQ(GetSystemDirectoryA(small, sizeof small), length + 1);
    EXPECT_STREQ(small, "abc");
    // A null buffer of size 0 just asks for the size needed.
    EXPECT_EQ(GetSystemDirectoryA(nullptr, 0), length + 1);
}

TEST(SystemFolders, WindowsFolderIsTheUsersConfigurationFolder)
{
    const char* saved = getenv("XDG_CONFIG_HOME");
    std::string keep = saved ? saved : "";
    // The trailing slash is given on purpose, to show below that it is dropped.
    setenv("XDG_CONFIG_HOME", "/tmp/some/config/", 1);
    char folder[MAX_PATH];
    // Traced: "/tmp/some/config/" becomes "C:" plus the path with backslashes and without the
    // trailing slash, "C:\\tmp\\some\\config", which is 18 characters.
    EXPECT_EQ(GetWindowsDirectoryA(folder, sizeof folder), 18u);
    EXPECT_STREQ(folder, "C:\\tmp\\some\\config");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    // With the variable unset, the folder falls back to $HOME/.config.
    GetWindowsDirectoryA(folder, sizeof folder);
    std::string expected = "C:" + std::string(home) + "/.config";
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(folder), expected);
    // If it was unset before the test, it stays unset from the call above.
    if (saved)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

} // namespace
