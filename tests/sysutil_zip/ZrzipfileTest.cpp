/*
 * Tests CZrzipfile::ExtractZipFile against archives built with WriteZip, each test in a temporary
 * folder of its own. The fixture Zip creates a root holding "target" and "elsewhere" and makes
 * "elsewhere" the current folder. Its Extract wrapper also checks that the current folder is
 * unchanged after every call. TearDown returns to the first folder and deletes the root. The
 * helpers read and write files, tell links from folders (lstat against stat) and list a folder as
 * a set of relative names. Tests can then compare whole trees, the entry count, the index of the
 * last entry reached and the GetLastError code.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <torvane/Zrzipfile.h>

#include "support/ZipWriter.h"

using torvane::test::DosDateTime;
using torvane::test::WriteZip;
using torvane::test::ZipItem;

namespace
{

// Inserting rdbuf copies every byte. A file that cannot be opened yields no bytes, so it reads as
// an empty string; tests that must tell a missing file from an empty one also call Exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteTextFile(const std::string& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Binary
    // mode writes the bytes unchanged, and a failure to open is silently ignored.
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link counts as existing even when it points nowhere.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder here, unlike in IsRealFolder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder itself, not a link to one.
bool IsRealFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentFolder()
{
    // If getcwd fails this returns an empty string rather than throwing.
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Every path below folder, relative to it (folders end in '/'; links are
// listed, not followed).
void Collect(const std::string& folder, const std::string& prefix, std::set<std::string>& out)
{
    // A folder that cannot be opened adds nothing, so a missing folder gives an empty tree.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        // A link to a folder is listed as a plain name and is not entered, so a tree never
        // includes what lies at the other end of a link.
        if (IsRealFolder(path)) {
            out.insert(prefix + name + "/");
            Collect(path, prefix + name + "/", out);
        } else {
            out.insert(prefix + name);
        }
    }
    closedir(dir);
}

std::set<std::string> Tree(const std::string& folder)
{
    std::set<std::string> out;
    Collect(folder, "", out);
    return out;
}

void RemoveTree(const std::string& folder)
{
    // Deletes depth first and ignores every failure, so it can be called on a folder that is
    // already gone.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        // Links are never entered; they go to unlink below, which removes the link itself and
        // leaves its target alone.
        if (IsRealFolder(path)) {
            // Write and search permission are restored first, so a folder whose permissions a test
            // reduced can still be emptied.
            chmod(path.c_str(), 0755);
            RemoveTree(path);
        } else {
            unlink(path.c_str());
        }
    }
    closedir(dir);
    // The folder is removed last, once everything inside it is gone.
    rmdir(folder.c_str());
}

// Text that deflates well and spans several of the extractor's blocks.
std::string CompressibleText(size_t size)
{
    std::string text;
    // Each line carries its own number, so lines are similar enough to deflate well but not
    // identical. The loop overshoots the size and resize then cuts to the exact byte count.
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + " of a text that repeats itself\n";
    text.resize(size);
    return text;
}

// Bytes that do not deflate (a linear congruential sequence).
std::string NoiseBytes(size_t size)
{
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be reproduced.
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte of the state is kept, because the low bits of such a sequence repeat with
        // short periods.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Each test gets a fresh root from mkdtemp holding the target and elsewhere folders, and is left
// inside elsewhere.
class Zip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_original = CurrentFolder();
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/tv-zip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_target = m_root + "/target";
        m_elsewhere = m_root + "/elsewhere";
        ASSERT_EQ(mkdir(m_target.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(m_elsewhere.c_str(), 0755), 0);
        // Calls start from a folder that is neither the archive's nor the target.
        ASSERT_EQ(chdir(m_elsewhere.c_str()), 0);
    }

    void TearDown() override
    {
        // The test returns to the first folder before deleting the root, so the folder being
        // removed is not the current one.
        if (chdir(m_original.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_original;
        RemoveTree(m_root);
    }

    // Extracts and checks that the current folder came back.
    bool Extract(const std::string& archive, const std::string& folder, unsigned long& index, unsigned long& count)
    {
        const std::string before = CurrentFolder();
        // The real call gets the same arguments; index and count are passed by reference, and this
        // wrapper only adds the check on the current folder.
        bool result = CZrzipfile::ExtractZipFile(archive.c_str(), folder.c_str(), index, count);
        EXPECT_EQ(CurrentFolder(), before) << "the current folder was not restored";
        return result;
    }

    // The current folder before SetUp, restored by TearDown.
    std::string m_original;
    std::string m_root;
    std::string m_target;
    std::string m_elsewhere;
};

TEST_F(Zip, FoldersAndFilesAreUnpackedInArchiveOrder)
{
    // 700 KiB of text spans several of the extractor's blocks. The 300 KiB + 7 bytes of noise give
    // an odd size that does not end on a round boundary.
    const std::string big = CompressibleText(700 * 1024);
    const std::string noise = NoiseBytes(300 * 1024 + 7);
    const std::string archive = m_root + "/a.zip";
    ASSERT_TRUE(WriteZip(archive,
        {
            { "a/", "", false },
            { "a/b.txt", big, true },
            { "c.txt", "stored text", false },
            { "a/deep/er/noise.bin", noise, true },
            { "empty.txt", "", true },
        }));
    // The 99 starting values show that the call writes both outputs.
    unsigned long index = 99, count = 99;
    ASSERT_TRUE(Extract(archive, m_target, index, count));
    // count is the number of entries (5), and index is the zero-based position of the last one
    // handled (4).
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(index, 4u);
    EXPECT_TRUE(IsFolder(m_target + "/a"));
    EXPECT_EQ(ReadFile(m_target + "/a/b.txt"), big);
    EXPECT_EQ(ReadFile(m_target + "/c.txt"), "stored text");
    EXPECT_EQ(ReadFile(m_target + "/a/deep/er/noise.bin"), noise);
    EXPECT_TRUE(Exists(m_target + "/empty.txt"));
    EXPECT_EQ(ReadFile(m_target + "/empty.txt"), "");
    EXPECT_EQ(Tree(m_target),
        (std::set<std::string> {
            "a/", "a/b.txt", "a/deep/", "a/deep/er/", "a/deep/er/noise.bin", "c.txt", "empty.txt" }))
        << "no temporary files are left behind";
}

TEST_F(Zip, TheThreeEntryExampleCountsThreeAndEndsAtIndexTwo)
{
    const std::string archive = m_root + "/abc.zip";
    ASSERT_TRUE(WriteZip(archive, { { "a/", "", false }, { "a/b.txt", "b", true }, { "c.txt", "c", true } }));
    unsigned long index = 0, count = 0;
    ASSERT_TRUE(Extract(archive, m_target, index, count));
    // With entries "a/", "a/b.txt" and "c.txt", count is 3 and the last index reached is 2.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(Tree(m_target), (std::set<std::string> { "a/", "a/b.txt", "c.txt" }));
}

TEST_F(Zip, ArchivesWithoutEntriesSucceedWithACountOfZero)
{
    struct Case {
        const char* what;
        const char* comment;
    } cases[] = { { "bare end record", nullptr }, { "end record with a comment", "made empty on purpose" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = m_root + "/empty.zip";
        // The first case writes only the end record; the second adds an archive comment, which
        // moves the end record away from the file's last bytes.
        ASSERT_TRUE(WriteZip(archive, {}, c.comment));
        // The odd starting values make it visible which output is reset: count becomes 0 while
        // index keeps 4242.
        unsigned long index = 4242, count = 77;
        EXPECT_TRUE(Extract(archive, m_target, index, count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(index, 4242u) << "the index is left alone";
        EXPECT_TRUE(Tree(m_target).empty());
    }
}

TEST_F(Zip, WhatIsNoArchiveFails)
{
    WriteTextFile(m_root + "/text.zip", "this is not an archive at all, only some text");
    // An end record whose central directory claims entries that are not there.
    WriteTextFile(m_root + "/lying.zip", std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2e\0\0\0\0\0\0\0\0\0", 22));
    WriteTextFile(m_root + "/zero.zip", "");
    // missing.zip is never created. Every case must fail and write nothing into the target; index
    // and count are not checked.
    for (const char* name : { "missing.zip", "text.zip", "lying.zip", "zero.zip" }) {
        SCOPED_TRACE(name);
        unsigned long index = 5, count = 6;
        EXPECT_FALSE(Extract(m_root + "/" + name, m_target, index, count));
        EXPECT_TRUE(Tree(m_target).empty());
    }
}

TEST_F(Zip, AMissingTargetFolderFailsWithoutUnpackingAnywhere)
{
    const std::string archive = m_root + "/a.zip";
    ASSERT_TRUE(WriteZip(archive, { { "x.txt", "x", true } }));
    unsigned long index = 0, count = 0;
    EXPECT_FALSE(Extract(archive, m_root + "/no-such-folder", index, count));
    // The entry must land neither in the current folder nor in the archive's folder.
    EXPECT_FALSE(Exists(m_elsewhere + "/x.txt"));
    EXPECT_FALSE(Exists(m_root + "/x.txt"));
}

TEST_F(Zip, ARelativeArchivePathIsTakenFromTheTargetFolder)
{
    // The same name in the folder that is current before the call holds a
    // different archive: it must not be the one read.
    ASSERT_TRUE(WriteZip(m_target + "/pack.zip", { { "from-target.txt", "right", true } }));
    ASSERT_TRUE(WriteZip(m_elsewhere + "/pack.zip", { { "from-elsewhere.txt", "wrong", true } }));
    unsigned long index = 0, count = 0;
    // "pack.zip" is read from m_target, even though m_elsewhere is current and holds a different
    // pack.zip.
    ASSERT_TRUE(Extract("pack.zip", m_target, index, count));
    EXPECT_EQ(ReadFile(m_target + "/from-target.txt"), "right");
    EXPECT_FALSE(Exists(m_target + "/from-elsewhere.txt"));
    EXPECT_FALSE(Exists(m_elsewhere + "/from-target.txt"));

    // The target folder may be relative too: it is resolved against the
    // current folder, and so is nothing else.
    ASSERT_EQ(mkdir((m_elsewhere + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteZip(m_elsewhere + "/sub/inner.zip", { { "inner.txt", "inner", false } }));
    // The relative target "sub" is resolved against the current folder (elsewhere), and the
    // relative archive name is then looked up in elsewhere/sub.
    ASSERT_TRUE(Extract("inner.zip", "sub", index, count));
    EXPECT_EQ(ReadFile(m_elsewhere + "/sub/inner.txt"), "inner");
}

TEST_F(Zip, ExistingFilesAreReplacedAndFoldersReused)
{
    ASSERT_EQ(mkdir((m_target + "/a").c_str(), 0755), 0);
    // The old content is longer than the new one, so a replacement that did not truncate would
    // leave old bytes after "new".
    WriteTextFile(m_target + "/a/old.txt", "a much longer old content that must not survive in any part");
    WriteTextFile(m_target + "/keep.txt", "untouched");
    const std::string archive = m_root + "/a.zip";
    ASSERT_TRUE(WriteZip(archive, { { "a/", "", false }, { "a/old.txt", "new", true } }));
    unsigned long index = 0, count = 0;
    ASSERT_TRUE(Extract(archive, m_target, index, count));
    EXPECT_EQ(ReadFile(m_target + "/a/old.txt"), "new");
    EXPECT_EQ(ReadFile(m_target + "/keep.txt"), "untouched");
}

TEST_F(Zip, AnEntryThatCannotBeWrittenStopsTheExtractionThere)
{
    struct Case {
        const char* what;
        void (*prepare)(const std::string& target);
        const char* blocked; // the second entry of the archive
    } cases[] = {
        { "a read-only file of the same name",
            [](const std::string& target) {
                WriteTextFile(target + "/b.txt", "keep");
                chmod((target + "/b.txt").c_str(), 0444);
            },
            "b.txt" },
        { "a folder of the same name", [](const std::string& target) { mkdir((target + "/b.txt").c_str(), 0755); },
            "b.txt" },
        { "a file where a folder of the path must be",
            [](const std::string& target) { WriteTextFile(target + "/dir", "keep"); }, "dir/b.txt" },
        { "a file where a folder entry must be",
            [](const std::string& target) { WriteTextFile(target + "/dir", "keep"); }, "dir/" },
    };
    // For each case the target is rebuilt empty and then blocked, so one case leaves nothing
    // behind for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(m_target);
        ASSERT_EQ(mkdir(m_target.c_str(), 0755), 0);
        c.prepare(m_target);
        const std::set<std::string> before = Tree(m_target);
        const std::string archive = m_root + "/blocked.zip";
        // The blocked name is always the second entry, at index 1, so the first entry must be
        // written and the third left unwritten.
        ASSERT_TRUE(WriteZip(archive, { { "a.txt", "a", true }, { c.blocked, "new", true }, { "c.txt", "c", true } }));
        unsigned long index = 0, count = 0;
        EXPECT_FALSE(Extract(archive, m_target, index, count));
        // count is the archive's 3 entries even though extraction stopped at index 1.
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(ReadFile(m_target + "/a.txt"), "a") << "entries before the failure stay";
        EXPECT_FALSE(Exists(m_target + "/c.txt")) << "entries after the failure are not touched";
        std::set<std::string> after = Tree(m_target);
        after.erase("a.txt");
        EXPECT_EQ(after, before) << "what was in the way is left as it was";
        // Only the read-only case leaves b.txt as a file; its content must still be "keep".
        if (Exists(m_target + "/b.txt") && !IsFolder(m_target + "/b.txt")) {
            EXPECT_EQ(ReadFile(m_target + "/b.txt"), "keep");
        }
    }
}

TEST_F(Zip, NamesReachingOutsideTheFolderFailWithoutWritingAnything)
{
    // The drive C: maps to a folder of the test, so a name with a drive that
    // escaped would land there.
    const std::string drive = m_root + "/drive";
    ASSERT_EQ(mkdir(drive.c_str(), 0755), 0);
    // Maps the drive C: to a folder inside the test, so a name with a drive that escaped would
    // still land within the root.
    setenv("TORVANE_DRIVE_C", drive.c_str(), 1);
    // The process id makes the escape name unique per run, so a file found under /tmp or / can
    // only come from this extraction.
    const std::string escape = "tv-zip-escape-" + std::to_string(getpid());
    const std::string hostile[] = {
        "../" + escape,
        "/tmp/" + escape,
        "\\tmp\\" + escape,
        "C:\\" + escape,
        "C:" + escape,
        "c:/" + escape,
        "a/../../" + escape,
        "a\\..\\..\\" + escape,
        "a/b/../../../" + escape,
        "../",
        "..",
        "a/../b.txt",
    };
    ASSERT_EQ(mkdir((m_target + "/inner").c_str(), 0755), 0);
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        const std::string archive = m_elsewhere + "/hostile.zip";
        ASSERT_TRUE(
            WriteZip(archive, { { "ok.txt", "ok", true }, { name, "escaped", true }, { "after.txt", "x", true } }));
        // The whole root is listed, not just the target, so a file written anywhere in the test's
        // folders is caught.
        const std::set<std::string> rootBefore = Tree(m_root);
        // Unpacked one level down, so that one ".." would still stay inside
        // the test's folders if it were followed.
        unsigned long index = 0, count = 0;
        EXPECT_FALSE(Extract(archive, m_target + "/inner", index, count));
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(count, 3u);
        std::set<std::string> rootAfter = Tree(m_root);
        // ok.txt is the only entry expected to be written; dropping it should leave the root
        // exactly as it was.
        rootAfter.erase("target/inner/ok.txt");
        EXPECT_EQ(rootAfter, rootBefore) << "nothing but the first entry was written";
        EXPECT_FALSE(Exists("/tmp/" + escape));
        EXPECT_FALSE(Exists("/" + escape));
        // ok.txt is removed so that the next name starts from the same tree.
        unlink((m_target + "/inner/ok.txt").c_str());
    }
    unsetenv("TORVANE_DRIVE_C");
}

TEST_F(Zip, FolderEntriesWithoutATrailingSeparator)
{
    ZipItem dosFolder { "dos-folder", "", false };
    // A DOS directory attribute with no trailing slash still marks the entry as a folder.
    dosFolder.externalAttributes = FILE_ATTRIBUTE_DIRECTORY;
    ZipItem unixFolder { "unix-folder", "", false };
    unixFolder.madeOnUnix = true;
    // For archives made on Unix, the high 16 bits hold the file mode; 040755 is a directory with
    // permissions 755.
    unixFolder.externalAttributes = (040755u << 16) | FILE_ATTRIBUTE_DIRECTORY;
    ZipItem unixFile { "unix-file", "", false };
    unixFile.madeOnUnix = true;
    // The mode 0100644 is a regular file, so this name with no slash must become a file.
    unixFile.externalAttributes = 0100644u << 16;
    const std::string archive = m_root + "/folders.zip";
    // x.txt inside dos-folder shows that the folder made from the attribute can hold entries.
    ASSERT_TRUE(WriteZip(archive, { dosFolder, unixFolder, unixFile, { "dos-folder/x.txt", "x", true } }));
    unsigned long index = 0, count = 0;
    ASSERT_TRUE(Extract(archive, m_target, index, count));
    EXPECT_TRUE(IsFolder(m_target + "/dos-folder"));
    EXPECT_TRUE(IsFolder(m_target + "/unix-folder"));
    EXPECT_TRUE(Exists(m_target + "/unix-file"));
    EXPECT_FALSE(IsFolder(m_target + "/unix-file"));
    EXPECT_EQ(ReadFile(m_target + "/dos-folder/x.txt"), "x");
}

TEST_F(Zip, HarmlessDotsAndBackslashesStayInside)
{
    const std::string archive = m_root + "/dots.zip";
    // "./" and "/./" are dropped, a backslash separates like '/', and "..name" and "x.." are
    // ordinary names, as the reads below expect.
    ASSERT_TRUE(WriteZip(archive,
        { { "./a.txt", "a", true }, { "dir\\b.txt", "b", true }, { "..name", "c", true }, { "x..", "d", true },
            { "d/./e.txt", "e", true } }));
    unsigned long index = 0, count = 0;
    ASSERT_TRUE(Extract(archive, m_target, index, count));
    EXPECT_EQ(ReadFile(m_target + "/a.txt"), "a");
    EXPECT_EQ(ReadFile(m_target + "/dir/b.txt"), "b");
    EXPECT_EQ(ReadFile(m_target + "/..name"), "c");
    EXPECT_EQ(ReadFile(m_target + "/x.."), "d");
    EXPECT_EQ(ReadFile(m_target + "/d/e.txt"), "e");
}

TEST_F(Zip, DamagedDataFailsAndLeavesTheOldFile)
{
    WriteTextFile(m_target + "/data.bin", "previous version");
    const std::string archive = m_root + "/bad.zip";
    ZipItem bad { "data.bin", "some new content", false };
    // The stored CRC does not match the data, so the mismatch only shows after the whole entry has
    // been read.
    bad.corruptCrc = true;
    ASSERT_TRUE(WriteZip(archive, { { "first.txt", "1", true }, bad }));
    unsigned long index = 0, count = 0;
    EXPECT_FALSE(Extract(archive, m_target, index, count));
    // The first entry succeeds and the damaged one stops extraction at index 1.
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(ReadFile(m_target + "/data.bin"), "previous version");
    // The tree shows that neither a partial file nor a temporary file remains beside the old one.
    EXPECT_EQ(Tree(m_target), (std::set<std::string> { "data.bin", "first.txt" })) << "no partial file is left";
}

// Every byte of a small archive changed in turn: each extraction succeeds or
// fails, but stays inside its folder (the sanitizers check the reading).
TEST_F(Zip, DamagedArchivesStayInsideTheFolder)
{
    const std::string archive = m_root + "/good.zip";
    ASSERT_TRUE(WriteZip(archive,
        { { "a/", "", false }, { "a/b.txt", CompressibleText(3000), true }, { "c.bin", NoiseBytes(700), false },
            { "d/e/f.txt", "short", true } }));
    const std::string original = ReadFile(archive);
    const std::string damaged = m_elsewhere + "/damaged.zip";
    int succeeded = 0, failed = 0;
    // Every fifth byte is damaged in turn. Odd offsets flip only the lowest bit and even ones flip
    // several bits, so both small and large changes are covered.
    for (size_t at = 0; at < original.size(); at += 5) {
        std::string bytes = original;
        bytes[at] = static_cast<char>(bytes[at] ^ (at % 2 ? 0x01 : 0xA5));
        WriteTextFile(damaged, bytes);
        // A fresh target for each damaged copy stops one run's files from hiding another's.
        RemoveTree(m_target);
        ASSERT_EQ(mkdir(m_target.c_str(), 0755), 0);
        unsigned long index = 0, count = 0;
        if (Extract(damaged, m_target, index, count))
            ++succeeded;
        else
            ++failed;
        std::set<std::string> outside;
        // Everything outside target/ is kept, plus target/ itself, so that only stray files
        // outside the target can change the set.
        for (const std::string& path : Tree(m_root))
            if (path.rfind("target/", 0) != 0 || path == "target/")
                outside.insert(path);
        EXPECT_EQ(outside, (std::set<std::string> { "elsewhere/", "elsewhere/damaged.zip", "good.zip", "target/" }))
            << "byte " << at;
    }
    // At least one damaged byte must make the extraction fail; otherwise damage would not be
    // detected at all.
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0) << "some bytes (times, attributes) change nothing that is checked";
}

TEST_F(Zip, FileTimesAndAttributesComeFromTheArchive)
{
    const std::string archive = m_root + "/times.zip";
    ZipItem dos { "dos.txt", "dos time", true };
    dos.dosDateTime = DosDateTime(2021, 6, 15, 13, 45, 30);
    ZipItem unixTime { "unix.txt", "unix time", true };
    unixTime.dosDateTime = DosDateTime(2021, 6, 15, 13, 45, 30);
    unixTime.unixModificationTime = 1234567891; // odd seconds: a DOS time cannot hold it
    ZipItem readOnly { "ro.txt", "read-only", true };
    // DOS attributes carry the read-only bit directly, with no Unix mode.
    readOnly.externalAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    ZipItem unixReadOnly { "unix-ro.txt", "read-only on unix", true };
    unixReadOnly.madeOnUnix = true;
    // The Unix mode 0100444 has no write bits, so the file must come out read-only.
    unixReadOnly.externalAttributes = 0100444u << 16;
    ZipItem unixWritable { "unix-rw.txt", "writable on unix", true };
    unixWritable.madeOnUnix = true;
    unixWritable.externalAttributes = 0100644u << 16;
    ASSERT_TRUE(WriteZip(archive, { dos, unixTime, readOnly, unixReadOnly, unixWritable }));
    unsigned long index = 0, count = 0;
    ASSERT_TRUE(Extract(archive, m_target, index, count));

    struct tm local = {};
    local.tm_year = 2021 - 1900;
    // tm_mon counts from zero, so 5 is June, and tm_isdst = -1 lets mktime decide daylight saving
    // for that local date.
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    struct stat st;
    ASSERT_EQ(stat((m_target + "/dos.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, mktime(&local)) << "DOS times are local times";
    ASSERT_EQ(stat((m_target + "/unix.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567891) << "the extended timestamp wins over the DOS time";

    for (const char* name : { "ro.txt", "unix-ro.txt" }) {
        SCOPED_TRACE(name);
        // GetFileAttributesA reports the read-only attribute derived from the file on disk.
        const DWORD attributes = GetFileAttributesA((m_target + "/" + name).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    }
    EXPECT_FALSE(GetFileAttributesA((m_target + "/unix-rw.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(GetFileAttributesA((m_target + "/dos.txt").c_str()) & FILE_ATTRIBUTE_READONLY);

    // A read-only file unpacked once blocks the same archive the next time.
    EXPECT_FALSE(Extract(archive, m_target, index, count));
    // dos.txt and unix.txt are replaced again, but ro.txt, the third entry at index 2, is
    // read-only from the first run and stops the extraction.
    EXPECT_EQ(index, 2u);
}

TEST_F(Zip, TargetGivenInWindowsFormWithADrive)
{
    // Q: is mapped to the root, so "Q:\\target\\w.zip" names m_target/w.zip.
    setenv("TORVANE_DRIVE_Q", m_root.c_str(), 1);
    ASSERT_TRUE(WriteZip(m_target + "/w.zip", { { "sub/w.txt", "windows", true } }));
    unsigned long index = 0, count = 0;
    EXPECT_TRUE(Extract("Q:\\target\\w.zip", "Q:\\target", index, count));
    unsetenv("TORVANE_DRIVE_Q");
    EXPECT_EQ(ReadFile(m_target + "/sub/w.txt"), "windows");
}

// A link already inside the target folder never carries an entry out of it:
// the entry fails there, and nothing is written where the link points.
TEST_F(Zip, EntriesNeverPassThroughALinkInsideTheTarget)
{
    const std::string outside = m_root + "/outside";
    struct Case {
        const char* what;
        // c.target is appended to the outside folder. "/made" gives a dangling link to
        // outside/made, which does not exist yet.
        const char* link; // made inside the target, pointing to outside + target
        const char* target;
        const char* entry;
    } cases[] = {
        { "a file below a linked folder", "lnkdir", "", "lnkdir/x.txt" },
        { "a folder entry naming a linked folder", "lnkdir", "", "lnkdir/" },
        { "a folder entry below a linked folder", "lnkdir", "", "lnkdir/sub/" },
        { "a linked folder deeper down", "a/lnk", "", "a/lnk/deep/x.txt" },
        { "a link that points nowhere yet", "dangling", "/made", "dangling/x.txt" },
        { "backslashes do not hide the link", "lnkdir", "", "lnkdir\\x.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(m_target);
        RemoveTree(outside);
        ASSERT_EQ(mkdir(m_target.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        // The folder "a" lets the case "a/lnk" create its link one level down.
        ASSERT_EQ(mkdir((m_target + "/a").c_str(), 0755), 0);
        ASSERT_EQ(symlink((outside + c.target).c_str(), (m_target + "/" + c.link).c_str()), 0);
        const std::string archive = m_root + "/links.zip";
        ASSERT_TRUE(WriteZip(archive,
            { { "first.txt", "1", true }, { c.entry, "through the link", true }, { "after.txt", "x", true } }));
        unsigned long index = 0, count = 0;
        EXPECT_FALSE(Extract(archive, m_target, index, count));
        // An entry that would pass through a link fails with ERROR_ACCESS_DENIED, unlike the
        // invalid-name errors.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(index, 1u);
        EXPECT_TRUE(Tree(outside).empty()) << "nothing was written through the link";
        EXPECT_FALSE(Exists(outside + "/made"));
        EXPECT_EQ(ReadFile(m_target + "/first.txt"), "1");
        EXPECT_FALSE(Exists(m_target + "/after.txt"));
        struct stat st;
        // The extraction neither follows nor removes the link, and the link remains one.
        EXPECT_TRUE(lstat((m_target + "/" + c.link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link stays";
    }
    RemoveTree(outside);
}

TEST_F(Zip, AFileEntryReplacesALinkOfItsNameNotWhatItPointsTo)
{
    const std::string outside = m_root + "/outside.txt";
    WriteTextFile(outside, "outside");
    ASSERT_EQ(symlink(outside.c_str(), (m_target + "/x.txt").c_str()), 0);
    const std::string archive = m_root + "/replace.zip";
    ASSERT_TRUE(WriteZip(archive, { { "x.txt", "from the archive", true } }));
    unsigned long index = 0, count = 0;
    ASSERT_TRUE(Extract(archive, m_target, index, count));
    // The file the link pointed to keeps its content; only the link at x.txt is replaced.
    EXPECT_EQ(ReadFile(outside), "outside");
    struct stat st;
    ASSERT_EQ(lstat((m_target + "/x.txt").c_str(), &st), 0);
    // lstat shows x.txt is now a regular file, not a link.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(m_target + "/x.txt"), "from the archive");
}

TEST_F(Zip, ATargetFolderReachedThroughALinkIsTheCallersChoice)
{
    const std::string via = m_root + "/via";
    ASSERT_EQ(symlink(m_target.c_str(), via.c_str()), 0);
    const std::string archive = m_root + "/via.zip";
    ASSERT_TRUE(WriteZip(archive, { { "d/x.txt", "x", true } }));
    unsigned long index = 0, count = 0;
    // Links are checked only inside the target, so a target folder given through a link extracts
    // into the folder it points to.
    ASSERT_TRUE(Extract(archive, via, index, count));
    EXPECT_EQ(ReadFile(m_target + "/d/x.txt"), "x");
}

// Names stored in the ANSI code page (1252 here) and names the archive
// marks as UTF-8 both reach the disk in UTF-8, the file system's encoding;
// so does the target folder's name.
TEST_F(Zip, NamesReachTheDiskInUtf8)
{
    // The single byte 0xE9 in the ANSI name becomes the two UTF-8 bytes 0xC3 0xA9 on disk, as the
    // expected tree shows.
    ZipItem ansi { "caf\xE9.txt", "ansi", true };
    ZipItem utf8 { "na\xC3\xAFve/\xE6\x97\xA5.txt", "utf-8", true };
    utf8.utf8Name = true;
    const std::string folder = m_target + "/dossier\xC3\xA9";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string archive = m_root + "/names.zip";
    ASSERT_TRUE(WriteZip(archive, { ansi, utf8 }));
    unsigned long index = 0, count = 0;
    // The target is given in ANSI ("\xE9") and must resolve to the folder created with its UTF-8
    // name.
    ASSERT_TRUE(Extract(archive, m_target + "/dossier\xE9", index, count));
    EXPECT_EQ(
        Tree(folder), (std::set<std::string> { "caf\xC3\xA9.txt", "na\xC3\xAFve/", "na\xC3\xAFve/\xE6\x97\xA5.txt" }));
    EXPECT_EQ(ReadFile(folder + "/caf\xC3\xA9.txt"), "ansi");

    // 0xFF never occurs in valid UTF-8, so a name marked UTF-8 that contains it is no text.
    ZipItem broken { "bad\xFF.txt", "x", true };
    broken.utf8Name = true;
    ASSERT_TRUE(WriteZip(archive, { { "ok.txt", "ok", true }, broken }));
    // The invalid name fails with ERROR_INVALID_NAME at index 1, after ok.txt has been written.
    EXPECT_FALSE(Extract(archive, m_target, index, count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(Tree(m_target).count("ok.txt"), 1u);
}

// What an extraction on a thread of its own reported.
struct BoundedExtraction {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool result = true;
    DWORD error = 0;
};

TEST_F(Zip, ArchivesThatAreNoRegularFilesAreRefusedWithoutWaiting)
{
    const std::string fifo = m_root + "/fifo.zip";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir((m_root + "/folder.zip").c_str(), 0755), 0);
    // A FIFO, a folder and a character device: none is a regular file, and a plain read of any of
    // them could block or never end.
    for (const std::string& archive : { fifo, m_root + "/folder.zip", std::string("/dev/zero") }) {
        SCOPED_TRACE(archive);
        BoundedExtraction run;
        // The call runs on a worker thread, so an extraction that blocks on the archive cannot
        // hang the test thread.
        std::thread worker([&] {
            unsigned long index = 0, count = 0;
            const bool result = CZrzipfile::ExtractZipFile(archive.c_str(), m_target.c_str(), index, count);
            const DWORD error = GetLastError();
            std::lock_guard<std::mutex> lock(run.mutex);
            run.result = result;
            run.error = error;
            run.finished = true;
            run.done.notify_all();
        });
        bool finished;
        {
            std::unique_lock<std::mutex> lock(run.mutex);
            // finished records whether the call returned within 60 seconds with no writer ever
            // opening the FIFO.
            finished = run.done.wait_for(lock, std::chrono::seconds(60), [&] { return run.finished; });
        }
        // A blocked reader is released by a writer that goes at once, as
        // often as it opens the FIFO again.
        for (int attempt = 0; attempt < 600; ++attempt) {
            std::unique_lock<std::mutex> lock(run.mutex);
            if (run.done.wait_for(lock, std::chrono::milliseconds(100), [&] { return run.finished; }))
                break;
            lock.unlock();
            // With O_NONBLOCK, opening for writing fails while no reader is present, and otherwise
            // opens and closes at once, which gives a blocked reader end of file.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
        }
        worker.join();
        EXPECT_TRUE(finished) << "the extraction waited on the archive";
        EXPECT_FALSE(run.result);
        // Each non-regular archive is refused with ERROR_ACCESS_DENIED and writes nothing.
        EXPECT_EQ(run.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(Tree(m_target).empty());
    }
}

// The process's current folder is never changed: a thread that watches it
// while two others extract two archives at once sees it as it was, and
// each archive lands whole in its own folder.
TEST_F(Zip, ExtractionsOnTwoThreadsLeaveTheCurrentFolderAlone)
{
    const std::string before = CurrentFolder();
    const std::string targets[2] = { m_target + "/one", m_target + "/two" };
    std::vector<ZipItem> items[2];
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(mkdir(targets[t].c_str(), 0755), 0);
        // 150 entries spread over seven folders by i % 7; for example i = 10 gives "d3/f10.txt".
        for (int i = 0; i < 150; ++i)
            items[t].push_back({ "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt",
                "archive " + std::to_string(t), true });
        ASSERT_TRUE(WriteZip(m_root + "/a" + std::to_string(t) + ".zip", items[t]));
    }
    // The watcher polls the current folder until both workers have decremented running to 0.
    std::atomic<int> running { 2 };
    std::atomic<bool> moved { false };
    std::thread watcher([&] {
        while (running.load() > 0) {
            if (CurrentFolder() != before)
                moved = true;
            std::this_thread::yield();
        }
    });
    bool results[2] = { false, false };
    unsigned long counts[2] = { 0, 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t)
        workers.emplace_back([&, t] {
            unsigned long index = 0;
            // Three rounds replace the same files again; results and counts keep the last round's
            // values.
            for (int round = 0; round < 3; ++round)
                results[t] = CZrzipfile::ExtractZipFile(
                    (m_root + "/a" + std::to_string(t) + ".zip").c_str(), targets[t].c_str(), index, counts[t]);
            --running;
        });
    for (std::thread& worker : workers)
        worker.join();
    watcher.join();
    EXPECT_FALSE(moved.load()) << "the current folder changed during an extraction";
    EXPECT_EQ(CurrentFolder(), before);
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(results[t]);
        EXPECT_EQ(counts[t], 150u);
        std::set<std::string> expected;
        for (const ZipItem& item : items[t]) {
            // find('/') + 1 keeps the folder with its slash, for example "d3/", alongside the full
            // entry name.
            expected.insert(item.name.substr(0, item.name.find('/') + 1));
            expected.insert(item.name);
        }
        EXPECT_EQ(Tree(targets[t]), expected);
        for (const ZipItem& item : items[t])
            EXPECT_EQ(ReadFile(targets[t] + "/" + item.name), item.data) << item.name;
    }
    // elsewhere is the current folder, so a path wrongly resolved against it would show up here.
    EXPECT_TRUE(Tree(m_elsewhere).empty()) << "nothing landed in the current folder";
}

} // namespace
