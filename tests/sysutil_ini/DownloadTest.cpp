// HttpDownLoad against a real HTTP server on 127.0.0.1. The download folder
// is configured in "Root.ini" beside this test program, so the tests of all
// processes running this program take turns through a lock file there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <torvane/INIFile.h>

#include "support/HttpServer.h"

namespace
{

using torvane::test::ChunkedPattern;
using torvane::test::HttpResponse;
using torvane::test::HttpServer;
using torvane::test::PatternByte;

// Returns the folder of the running program without a trailing slash, read from the /proc/self/exe
// link; for example "/opt/t/DownloadTest" gives "/opt/t". If the link cannot be read, it returns
// the empty string, which SetUp rejects.
std::string ProgramFolder()
{
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so one byte is kept free for the '\0' set below.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return std::string();
    exe[length] = '\0';
    return std::string(exe, strrchr(exe, '/') - exe);
}

// Builds size bytes where byte i is PatternByte(i), so the same size always gives the same
// content. Tests can therefore serve Generated(n) and compare the stored file with a second
// Generated(n).
std::string Generated(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = PatternByte(i);
    return data;
}

// Each test gets its own HttpServer. It holds an exclusive flock on a lock file in the program
// folder from SetUp until TearDown closes it, and it points Root.ini's DOWNLOAD_PATH at a folder
// named after this process.
class Download : public ::testing::Test
{
protected:
    void SetUp() override
    {
        torvane::test::BypassProxies();
        // Every test routes answers on this server, so a server that did not start fails the setup
        // before anything is fetched.
        ASSERT_TRUE(m_server.IsRunning());
        m_program = ProgramFolder();
        ASSERT_FALSE(m_program.empty());
        // O_CLOEXEC keeps the descriptor out of any program this process execs. Otherwise such a
        // program would share the open file and keep the flock after this test closes its copy.
        m_lock = open((m_program + "/.download-test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(m_lock, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        // Tries the lock without blocking every 20 ms. If the lock is still taken after 240
        // seconds, the ASSERT fails the setup and the test body does not run.
        while (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the lock file stayed taken";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The process id keeps the folders of parallel processes apart, for example
        // "downloads-1234".
        m_folder = "downloads-" + std::to_string(getpid());
        // DOWNLOAD_PATH is written Windows-style with backslashes and a trailing separator, for
        // example "downloads-1234\\".
        SetDownloadFolder(m_folder + "\\");
        // The snapshot is taken after Root.ini exists, so Root.ini counts as present. A later
        // comparison with ProgramEntries fails only on names a download added or removed.
        m_before = ProgramEntries();
    }
    void TearDown() override
    {
        // Removes Root.ini, the download folder and every name in m_cleanup while the lock is
        // still held. Closing the descriptor comes last and releases the flock for the next
        // waiting process.
        std::filesystem::remove(m_program + "/Root.ini");
        std::filesystem::remove_all(m_program + "/" + m_folder);
        for (const std::string& extra : m_cleanup)
            std::filesystem::remove_all(m_program + "/" + extra);
        if (m_lock >= 0)
            close(m_lock);
    }

    void SetDownloadFolder(const std::string& value)
    {
        // CRLF lines in binary mode reach the file byte for byte. The temporary stream is flushed
        // and closed at the end of the statement, so the file is complete before the next Fetch
        // reads it.
        std::ofstream(m_program + "/Root.ini", std::ios::binary) << "[PATH]\r\nDOWNLOAD_PATH=" << value << "\r\n";
    }
    // The request is zeroed first, so the copied name and URL end with a zero byte. The ASSERT_LT
    // checks keep at least one zero in each field; a failing check returns from Fetch without
    // calling HttpDownLoad.
    void Fetch(const std::string& name, const std::string& url)
    {
        tagDownLoadData request;
        memset(&request, 0, sizeof request);
        ASSERT_LT(name.size(), sizeof request.szFileName);
        ASSERT_LT(url.size(), sizeof request.szURL);
        memcpy(request.szFileName, name.data(), name.size());
        memcpy(request.szURL, url.data(), url.size());
        CINIFile::HttpDownLoad(&request);
    }
    // Only the body is set; status, headers and framing keep HttpResponse's defaults.
    void Serve(const std::string& path, const std::string& body)
    {
        HttpResponse response;
        response.body = body;
        m_server.Route(path, response);
    }
    // Host path of a name below the download folder.
    std::string Stored(const std::string& relative) const { return m_program + "/" + m_folder + "/" + relative; }
    // symlink_status reports the name itself, so a link counts as present even when its target is
    // missing.
    static bool Exists(const std::string& path)
    {
        return std::filesystem::exists(std::filesystem::symlink_status(path));
    }
    // Reads the whole file as bytes. A missing file gives the empty string because the stream
    // fails at once.
    static std::string Content(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every name in the download folder's tree.
    std::set<std::string> Tree() const
    {
        std::set<std::string> names;
        // With an error_code, a download folder that does not exist yields an empty set instead of
        // an exception. Names come back relative to the folder, such as "data/a/b".
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(m_program + "/" + m_folder, error);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            names.insert(std::filesystem::relative(it->path(), m_program + "/" + m_folder).string());
        return names;
    }
    // Lists only the top level of the program folder, without error_code, so a folder that cannot
    // be listed throws.
    std::set<std::string> ProgramEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_program))
            names.insert(entry.path().filename().string());
        return names;
    }

    HttpServer m_server;
    std::string m_program;
    std::string m_folder;
    std::set<std::string> m_before;
    std::vector<std::string> m_cleanup;
    // Stays -1 until SetUp opens the lock file, so TearDown closes only a descriptor that was
    // really opened.
    int m_lock = -1;
};

TEST_F(Download, AFileIsStoredWholeWithNothingLeftBeside)
{
    // 3 * 4096 + 100 = 12388 bytes, a size that is not a multiple of 4096.
    const std::string data = Generated(3 * 4096 + 100);
    Serve("/files/app.bin", data);
    Fetch("app.bin", m_server.Url("/files/app.bin"));
    EXPECT_EQ(Content(Stored("app.bin")), data);
    // The tree holds only app.bin, so no temporary ".KP" file was left beside it.
    EXPECT_EQ(Tree(), (std::set<std::string> { "app.bin" }));

    // The request was a plain GET of the URL.
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind(..., 0) == 0 checks that the raw request text begins with this request line.
    EXPECT_EQ(requests[0].rfind("GET /files/app.bin HTTP/1.1\r\n", 0), 0u);
}

TEST_F(Download, AnswersThatAreNoFileAreNotStored)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool chunked;
        bool stored;
    };
    // The table marks the edges. 21 bytes are refused and 22 stored, and an empty body is refused.
    // "<!DOCTYPE" in capitals is refused while the same text in lower case is stored, yet "<HTML"
    // counts as a page in any case. A 202 answer is stored like a 200.
    const Case cases[] = {
        { "html404.dat", 404, "<html><body>Not Found</body></html>", false, false },
        // Any status outside 2xx is a failure, whatever the body looks like.
        { "plain404.dat", 404, "Not Found: the server says so in plain text", false, false },
        { "plain500.dat", 500, "Internal error, in plain text and long enough", false, false },
        { "found302.dat", 302, "a redirect without a Location to follow", false, false },
        { "accepted202.dat", 202, "accepted: any 2xx answer carries the file", false, true },
        { "doctype.dat", 200, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html></html>", false, false },
        { "doctype-lower.dat", 200, "<!doctype html public \"-//W3C//DTD HTML 4.01//EN\"><html></html>", false, true },
        // The page test compares without case.
        { "html-upper.dat", 200, "<HTML><BODY>upper case is a page too</BODY></HTML>", false, false },
        { "html-mixed.dat", 200, "<Html><Body>mixed case is a page too</Body></Html>", false, false },
        { "chunked.dat", 200, std::string(10000, 'c'), true, false },
        { "short21.dat", 200, std::string(21, 's'), false, false },
        { "exact22.dat", 200, std::string(22, 'e'), false, true },
        { "empty.dat", 200, "", false, false },
    };
    for (const Case& c : cases) {
        HttpResponse response;
        response.status = c.status;
        // Only the status line's number decides the case; the reason text only follows it.
        response.reason = c.status < 300 ? "OK" : "Failed";
        response.body = c.body;
        response.chunked = c.chunked;
        // Each case has its own path and file name, so a file stored by one case cannot satisfy
        // another.
        m_server.Route(std::string("/") + c.name, response);
        Fetch(c.name, m_server.Url(std::string("/") + c.name));
        EXPECT_EQ(Exists(Stored(c.name)), c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(Content(Stored(c.name)), c.body) << c.name;
        }
        EXPECT_FALSE(Exists(Stored(std::string(c.name) + ".KP"))) << c.name;
    }
}

TEST_F(Download, FailedAnswersLeaveThePreviousDownloadAsItWas)
{
    // Frames the body with an exact Content-Length, so each of these answers fails by its status
    // alone.
    auto withLength = [](const std::string& status, const std::string& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* path;
        std::string raw;
    };
    // "/unavailable" carries no Content-Length, so its body ends when the connection closes. The
    // last two cases declare both Content-Length and chunked framing, and the two disagree: 300000
    // chunked bytes against 100 declared, or 500 chunked bytes against 100000 declared.
    const Case cases[] = {
        { "/not-found", withLength("404 Not Found", "Not Found: no such file on this host") },
        { "/server-error", withLength("500 Internal Server Error", "<HTML><BODY>Internal Server Error</BODY></HTML>") },
        { "/unavailable", "HTTP/1.1 503 Service Unavailable\r\n\r\nback later, the connection ends the body" },
        // Framed both ways: the body could end at either place.
        { "/more-than-declared",
            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"
                + ChunkedPattern(300000, 65536) },
        { "/less-than-declared",
            "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nTransfer-Encoding: chunked\r\n\r\n"
                + ChunkedPattern(500, 500) },
    };
    std::filesystem::create_directories(m_program + "/" + m_folder);
    const std::string previous = "the previous download, which is still good";
    for (const Case& c : cases) {
        // Truncates and rewrites keep.dat before every case, so each case starts from the same
        // good copy.
        std::ofstream(Stored("keep.dat"), std::ios::binary | std::ios::trunc) << previous;
        HttpResponse response;
        response.raw = c.raw;
        m_server.Route(c.path, response);
        Fetch("keep.dat", m_server.Url(c.path));
        const std::string kept = Content(Stored("keep.dat"));
        // Comparing with == and printing only the size keeps a large wrong body out of the failure
        // message.
        EXPECT_TRUE(kept == previous) << c.path << ": " << kept.size() << " bytes in its place";
        EXPECT_EQ(Tree(), (std::set<std::string> { "keep.dat" })) << c.path;
    }
    // Exactly one request per case, so a failed answer is not fetched a second time.
    EXPECT_EQ(m_server.Requests().size(), std::size(cases));
}

TEST_F(Download, NestedNamesMakeTheirFolders)
{
    // DOWNLOAD_PATH itself has a subfolder here, and the name adds two more levels with
    // backslashes. All four levels must be created, as the expected tree lists.
    SetDownloadFolder(m_folder + "\\data\\");
    Serve("/c.dat", Generated(5000));
    Fetch("a\\b\\c.dat", m_server.Url("/c.dat"));
    EXPECT_EQ(Content(Stored("data/a/b/c.dat")), Generated(5000));
    EXPECT_EQ(Tree(), (std::set<std::string> { "data", "data/a", "data/a/b", "data/a/b/c.dat" }));
}

TEST_F(Download, WithoutTheConfigurationFilesGoToTheProgramFolder)
{
    // The process id keeps the name unique across processes. m_cleanup has TearDown remove the
    // file even when an expectation fails.
    const std::string name = "download-test-" + std::to_string(getpid()) + ".dat";
    m_cleanup.push_back(name);
    Serve("/plain", Generated(100));
    // With Root.ini gone, the file lands directly in the program folder.
    std::filesystem::remove(m_program + "/Root.ini");
    Fetch(name, m_server.Url("/plain"));
    EXPECT_EQ(Content(m_program + "/" + name), Generated(100));

    // A file without the key reads the same.
    std::filesystem::remove(m_program + "/" + name);
    // The section is present but has no DOWNLOAD_PATH key.
    std::ofstream(m_program + "/Root.ini") << "[PATH]\r\nOTHER=x\r\n";
    Fetch(name, m_server.Url("/plain"));
    EXPECT_EQ(Content(m_program + "/" + name), Generated(100));
}

TEST_F(Download, OldCopiesAndOldTemporaryFilesAreReplaced)
{
    std::filesystem::create_directories(m_program + "/" + m_folder);
    // The old copy is longer than the 30 new bytes, so a file overwritten in place would keep a
    // tail. The exact content check shows it was replaced whole.
    std::ofstream(Stored("file.dat")) << "the old copy, longer than the new one by far ..............";
    std::ofstream(Stored("file.dat.KP")) << "a temporary file from an earlier attempt";
    Serve("/file.dat", Generated(30));
    Fetch("file.dat", m_server.Url("/file.dat"));
    EXPECT_EQ(Content(Stored("file.dat")), Generated(30));
    EXPECT_EQ(Tree(), (std::set<std::string> { "file.dat" }));

    // A link in the temporary file's place is replaced, not written through.
    std::ofstream(m_program + "/" + m_folder + "-victim") << "untouched";
    m_cleanup.push_back(m_folder + "-victim");
    // The link at the temporary name points outside the download folder. The victim's unchanged
    // content and a tree holding only file.dat show the link was removed, not written through.
    ASSERT_EQ(symlink((m_program + "/" + m_folder + "-victim").c_str(), Stored("file.dat.KP").c_str()), 0);
    Serve("/file.dat", Generated(40));
    Fetch("file.dat", m_server.Url("/file.dat"));
    EXPECT_EQ(Content(Stored("file.dat")), Generated(40));
    EXPECT_EQ(Content(m_program + "/" + m_folder + "-victim"), "untouched");
    EXPECT_EQ(Tree(), (std::set<std::string> { "file.dat" }));
}

TEST_F(Download, ATransferCutShortLeavesTheOldCopyAndNoTemporaryFile)
{
    std::filesystem::create_directories(m_program + "/" + m_folder);
    std::ofstream(Stored("big.dat")) << "old copy";
    for (bool chunked : { false, true }) {
        HttpResponse response;
        // A 100000-byte generated body with dropAfter set to 50000, sent once plain and once
        // chunked; each time the old copy must stay alone.
        response.generatedSize = 100000;
        response.dropAfter = 50000;
        response.chunked = chunked;
        m_server.Route("/big.dat", response);
        Fetch("big.dat", m_server.Url("/big.dat"));
        EXPECT_EQ(Content(Stored("big.dat")), "old copy");
        EXPECT_EQ(Tree(), (std::set<std::string> { "big.dat" }));
    }
    // Nothing at all answers: the same.
    Fetch("big.dat", "http://127.0.0.1:" + std::to_string(torvane::test::UnusedPort()) + "/big.dat");
    EXPECT_EQ(Content(Stored("big.dat")), "old copy");
    EXPECT_EQ(Tree(), (std::set<std::string> { "big.dat" }));
}

TEST_F(Download, AFileThatCannotBeReplacedStaysAsItWas)
{
    std::filesystem::create_directories(m_program + "/" + m_folder);
    std::ofstream(Stored("locked.dat")) << "read-only copy";
    // The attribute is set through the Windows-style path GetAppPath builds, for example
    // "C:\\...\\downloads-1234\\locked.dat", which names the same file as Stored("locked.dat").
    ASSERT_TRUE(SetFileAttributesA(
        (CINIFile::GetAppPath() + m_folder.c_str() + "\\locked.dat").GetString(), FILE_ATTRIBUTE_READONLY));
    Serve("/locked.dat", Generated(1000));
    Fetch("locked.dat", m_server.Url("/locked.dat"));
    EXPECT_EQ(Content(Stored("locked.dat")), "read-only copy");
    EXPECT_EQ(Tree(), (std::set<std::string> { "locked.dat" }));
    // Gives the file back its write permission before TearDown removes the folder.
    chmod(Stored("locked.dat").c_str(), 0644);
}

// Inside the download folder no link is followed, whatever it names; the
// download folder itself is the user's setting and may be one.
TEST_F(Download, LinksInsideTheFolderAreNeverFollowed)
{
    // Both names lie beside the download folder, outside it, and m_cleanup removes them after the
    // test.
    const std::string outside = m_folder + "-outside";
    const std::string linked = m_folder + "-link";
    m_cleanup.push_back(outside);
    m_cleanup.push_back(linked);
    struct Link {
        std::string at; // relative to the program folder
        std::string target; // absolute, or relative to the link's folder
    };
    struct Case {
        const char* label;
        std::string downloadFolder; // DOWNLOAD_PATH
        std::vector<std::string> folders; // made before, relative to the program folder
        std::vector<Link> links;
        std::string name;
        std::string storedAt; // where the file lands, relative to the program folder; empty: nowhere
    };
    const std::string outsidePath = m_program + "/" + outside;
    // The first three cases expect nothing stored because a level of the name is a link, whether
    // absolute or relative. In the fourth, the name itself is a link and must become a regular
    // file. In the last two, the link is the configured folder or lies on the way to it, so the
    // file lands through it in m_folder.
    const Case cases[] = {
        { "a level that is a link", m_folder + "\\", { m_folder }, { { m_folder + "/lnk", outsidePath } }, "lnk\\x.dat",
            "" },
        { "a deeper level that is a link", m_folder + "\\", { m_folder, m_folder + "/a" },
            { { m_folder + "/a/lnk", outsidePath } }, "a\\lnk\\b\\x.dat", "" },
        { "a relative link to a folder beside", m_folder + "\\", { m_folder },
            { { m_folder + "/up", "../" + outside } }, "up\\x.dat", "" },
        { "the file name is a link", m_folder + "\\", { m_folder },
            { { m_folder + "/victim.dat", outsidePath + "/victim.dat" } }, "victim.dat", m_folder + "/victim.dat" },
        { "the download folder is a link", linked + "\\", { m_folder }, { { linked, m_folder } }, "sub\\x.dat",
            m_folder + "/sub/x.dat" },
        { "a link on the way to the download folder", linked + "\\data\\", { m_folder }, { { linked, m_folder } },
            "x.dat", m_folder + "/data/x.dat" },
    };
    const std::string data = Generated(5000);
    Serve("/linked", data);
    for (const Case& c : cases) {
        // Each case starts from scratch: no download folder, no link, and a fresh outside folder
        // holding only victim.dat.
        std::filesystem::remove_all(m_program + "/" + m_folder);
        std::filesystem::remove_all(outsidePath);
        std::filesystem::remove(m_program + "/" + linked);
        std::filesystem::create_directories(outsidePath);
        std::ofstream(outsidePath + "/victim.dat", std::ios::binary) << "untouched";
        for (const std::string& folder : c.folders)
            std::filesystem::create_directories(m_program + "/" + folder);
        for (const Link& link : c.links)
            ASSERT_EQ(symlink(link.target.c_str(), (m_program + "/" + link.at).c_str()), 0) << c.label;
        SetDownloadFolder(c.downloadFolder);

        Fetch(c.name, m_server.Url("/linked"));

        std::set<std::string> outsideNames;
        // Whatever the case, the outside folder must still hold only victim.dat, with its content
        // untouched.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outsidePath))
            outsideNames.insert(std::filesystem::relative(entry.path(), outsidePath).string());
        EXPECT_EQ(outsideNames, std::set<std::string> { "victim.dat" }) << c.label;
        EXPECT_EQ(Content(outsidePath + "/victim.dat"), "untouched") << c.label;
        // recursive_directory_iterator does not descend through links to folders by default, and
        // symlink_status sees each name itself. This check therefore covers only what lies in the
        // download folder.
        if (c.storedAt.empty()) {
            // No file at all, temporary ones included: only the folders and links made above.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_program + "/" + m_folder))
                EXPECT_FALSE(std::filesystem::is_regular_file(entry.symlink_status()))
                    << c.label << ": " << entry.path();
        } else {
            const std::string stored = m_program + "/" + c.storedAt;
            // symlink_status makes a link at the stored place fail is_regular_file.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(stored))) << c.label;
            EXPECT_EQ(Content(stored), data) << c.label;
            EXPECT_FALSE(Exists(stored + ".KP")) << c.label;
        }
    }
}

TEST_F(Download, NamesThatLeaveTheFolderAreRefusedWithoutATrace)
{
    Serve("/evil", Generated(1000));
    // Parent levels with backslashes or slashes, absolute paths and drive letters are all refused,
    // and so are "...", ".. " and a trailing separator. "a\\..b" is accepted below.
    const char* names[] = {
        "..\\escaped.dat",
        "a\\..\\..\\escaped.dat",
        "a/../../escaped.dat",
        "..",
        "a\\..",
        "...\\escaped.dat",
        ".. \\escaped.dat",
        "\\escaped.dat",
        "/tmp/escaped.dat",
        "C:\\escaped.dat",
        "C:escaped.dat",
        "T:\\escaped.dat",
        "a\\",
        "",
    };
    for (const char* name : names) {
        Fetch(name, m_server.Url("/evil"));
        // Compared with m_before, which already includes Root.ini, so any name a refused download
        // left in the program folder shows.
        EXPECT_EQ(ProgramEntries(), m_before) << name;
        EXPECT_FALSE(Exists(m_program + "/" + m_folder)) << name;
    }
    EXPECT_FALSE(Exists("/tmp/escaped.dat"));
    // No request reached the server, so these names are refused before anything is fetched.
    EXPECT_TRUE(m_server.Requests().empty());

    // The same names' harmless relatives are fine.
    Fetch("a\\..b\\ok.dat", m_server.Url("/evil"));
    // "..b" as a whole level is an ordinary folder name.
    EXPECT_EQ(Content(Stored("a/..b/ok.dat")), Generated(1000));
}

TEST_F(Download, OnlyHttpIsFetchedAlsoAcrossRedirects)
{
    HttpResponse toFile;
    toFile.status = 302;
    toFile.reason = "Found";
    toFile.headers = { { "Location", "file:///etc/passwd" } };
    toFile.body = "redirected somewhere else entirely, see Location";
    m_server.Route("/to-file", toFile);
    // The copy keeps the 302 status and the body; only Location changes, to a relative path on the
    // same server.
    HttpResponse toGood = toFile;
    toGood.headers = { { "Location", "/good" } };
    m_server.Route("/to-good", toGood);
    Serve("/good", Generated(500));

    for (const std::string& url : { std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
             std::string("/etc/passwd"), m_server.Url("/to-file") }) {
        Fetch("out.dat", url);
        EXPECT_FALSE(Exists(Stored("out.dat"))) << url;
        EXPECT_FALSE(Exists(Stored("out.dat.KP"))) << url;
    }
    Fetch("out.dat", m_server.Url("/to-good"));
    EXPECT_EQ(Content(Stored("out.dat")), Generated(500));
}

TEST_F(Download, RequestsThatDoNotFitTheirBuffersAreRefused)
{
    Serve("/x", Generated(100));
    // Fields without their terminating zero.
    tagDownLoadData request;
    // Only the name field is filled, with 'a' and no zero inside it. The URL is then copied with
    // its terminating zero.
    memset(&request, 'a', sizeof request.szFileName);
    std::string url = m_server.Url("/x");
    memcpy(request.szURL, url.c_str(), url.size() + 1);
    CINIFile::HttpDownLoad(&request);
    memset(&request, 0, sizeof request);
    strcpy(request.szFileName, "x.dat");
    // Now the name is terminated but the URL field is filled entirely with 'h' and has no zero.
    memset(request.szURL, 'h', sizeof request.szURL);
    CINIFile::HttpDownLoad(&request);
    CINIFile::HttpDownLoad(nullptr);
    // Neither unterminated request nor the null one added or removed a name in the program folder.
    EXPECT_EQ(ProgramEntries(), m_before);

    // A final path over 256 characters.
    const std::string base = CINIFile::GetAppPath().GetString() + m_folder + "\\";
    // The name length makes base plus name exactly 257 characters, where base is the Windows-style
    // path from GetAppPath. With a 60-character base, that is 197 'n's.
    Fetch(std::string(257 - base.size(), 'n'), url);
    EXPECT_EQ(ProgramEntries(), m_before);
    EXPECT_TRUE(m_server.Requests().empty());
    // Exactly 256 fits.
    Fetch(std::string(256 - base.size(), 'm'), url);
    // One character fewer, 256 in all, is stored.
    EXPECT_EQ(Content(Stored(std::string(256 - base.size(), 'm'))), Generated(100));
}

} // namespace
