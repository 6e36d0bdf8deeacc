/*
 * Exercises CInternetSession and CHttpFile against a local HttpServer from the test support code.
 * Each test routes canned HttpResponse values to paths, opens them through OpenURL, and checks
 * bodies, headers, error numbers and timing. The Inet fixture sets up proxy bypass and requires a
 * running server before each test. Open builds the URL from the server, and ReadAll drains a file
 * block by block while noting whether any short block came before the end. Errors arrive as thrown
 * CInternetException pointers, which InternetErrorOf turns into their number and deletes.
 * RunBounded and the last test spawn openssl and python3 to stand up a TLS server with a
 * self-signed certificate.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <torvane/platform.h>

#include "support/HttpServer.h"

namespace
{

using torvane::test::ChunkedPattern;
using torvane::test::HttpResponse;
using torvane::test::HttpServer;
using torvane::test::PatternByte;

// Closes and deletes an opened file, as callers of OpenURL do.
struct FileCloser {
    // Runs Close and then delete on the file the unique_ptr owns. Every exit from a test,
    // including a failed ASSERT, therefore releases the opened file.
    void operator()(CHttpFile* file) const
    {
        file->Close();
        delete file;
    }
};
using HttpFilePtr = std::unique_ptr<CHttpFile, FileCloser>;

// The error of the CInternetException that `action` throws; 0 when it
// throws none.
template <typename Action> DWORD InternetErrorOf(Action action)
{
    // Only CInternetException pointers are caught; any other exception passes on to gtest.
    // m_dwError is copied out before Delete releases the object.
    try {
        action();
    } catch (CInternetException* e) {
        DWORD error = e->m_dwError;
        e->Delete();
        return error;
    }
    return 0;
}

class Inet : public ::testing::Test
{
protected:
    // Proxy bypass is set up before any session exists. An ASSERT failure in SetUp makes gtest
    // skip the test body, so no test runs without the server.
    void SetUp() override
    {
        torvane::test::BypassProxies();
        ASSERT_TRUE(m_server.IsRunning());
    }

    // Passes context 1 and the given flags to OpenURL. If OpenURL throws, nothing is owned;
    // otherwise the returned HttpFilePtr closes and deletes the file when it leaves scope.
    HttpFilePtr Open(CInternetSession& session, const std::string& path, DWORD flags = INTERNET_FLAG_TRANSFER_ASCII)
    {
        return HttpFilePtr(static_cast<CHttpFile*>(session.OpenURL(m_server.Url(path).c_str(), 1, flags)));
    }

    // Reads the whole body in blocks of `block` bytes; every block but the
    // last must be full.
    static std::string ReadAll(CHttpFile& file, UINT block, bool* allFull = nullptr)
    {
        std::string body;
        std::string buffer(block, '\0');
        bool full = true;
        bool ended = false;
        // The loop ends only when Read returns 0. ended is set at the first short block, and any
        // later block with data clears full. Example: a 10000-byte body in 4096-byte blocks reads
        // 4096, 4096, 1808, then 0, so ended is set at 1808 and full stays true.
        for (;;) {
            UINT got = file.Read(&buffer[0], block);
            if (got == 0)
                break;
            if (ended)
                full = false; // a short block that was not the last
            if (got < block)
                ended = true;
            // Append copies only the bytes this read delivered, because buffer may still hold
            // bytes from an earlier, longer read.
            body.append(buffer, 0, got);
        }
        // allFull is optional. ReadAll itself never fails a test; each caller decides whether
        // short blocks matter.
        if (allFull)
            *allFull = full;
        return body;
    }

    // gtest builds a new fixture object for each test, so routes set in one test are not seen by
    // another.
    HttpServer m_server;
};

TEST_F(Inet, BodyArrivesInFullBlocksOfTheSizeAsked)
{
    std::string body;
    for (int i = 0; i < 10000; ++i)
        body += static_cast<char>('a' + i % 26);
    HttpResponse response;
    response.body = body;
    response.headers = { { "Content-Type", "text/plain" }, { "X-Thing", "one" }, { "X-Thing", "two" } };
    m_server.Route("/file.txt", response);

    CInternetSession session;
    // Each block size gets a fresh file. Sizes 1 and 7 force many tiny reads, 4096 splits the body
    // into 4096, 4096 and 1808, and 100000 exceeds the body so one read returns all 10000 bytes.
    for (UINT block : { 1u, 7u, 4096u, 100000u }) {
        HttpFilePtr file = Open(session, "/file.txt");
        bool allFull = false;
        EXPECT_EQ(ReadAll(*file, block, &allFull), body) << block;
        EXPECT_TRUE(allFull) << block;
        // The test expects the position to equal the bytes delivered, 10000 here.
        EXPECT_EQ(file->GetPosition(), body.size());
        // Past the end every read gives nothing.
        char byte;
        EXPECT_EQ(file->Read(&byte, 1), 0u);
    }
}

TEST_F(Inet, QueryInfoReportsTheFinalResponsesHeaders)
{
    HttpResponse response;
    response.status = 404;
    response.reason = "Not Found";
    response.body = "nothing here";
    response.headers = { { "Content-Type", "text/plain" }, { "X-Thing", "one" }, { "x-thing", "two" } };
    m_server.Route("/missing", response);

    CInternetSession session;
    HttpFilePtr file = Open(session, "/missing");

    DWORD number = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, number));
    // 12 is the length of "nothing here"; the route set no Content-Length header of its own.
    EXPECT_EQ(number, 12u);
    DWORD raw = 0;
    DWORD size = sizeof raw;
    ASSERT_TRUE(file->QueryInfo(0x20000005, &raw, &size));
    EXPECT_EQ(raw, 12u);
    ASSERT_TRUE(file->QueryInfoStatusCode(number));
    EXPECT_EQ(number, 404u);

    CString text;
    EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_TYPE, text));
    EXPECT_STREQ(text, "text/plain");
    EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_TEXT, text));
    EXPECT_STREQ(text, "Not Found");
    EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_VERSION, text));
    EXPECT_STREQ(text, "HTTP/1.1");

    // Repeated headers by index, names without case.
    char name[64] = "X-THING";
    size = sizeof name;
    DWORD index = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CUSTOM, name, &size, &index));
    EXPECT_STREQ(name, "one");
    // On success size holds the value's length without the terminator, 3 for "one".
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(index, 1u);
    strcpy(name, "X-Thing");
    size = sizeof name;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CUSTOM, name, &size, &index));
    EXPECT_STREQ(name, "two");
    strcpy(name, "X-Thing");
    size = sizeof name;
    EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CUSTOM, name, &size, &index));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));

    // A buffer too small is told the size it needs.
    char small[4];
    size = sizeof small;
    EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_TYPE, small, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // 11 is the 10 bytes of "text/plain" plus the terminating zero. On this failure size counts
    // the terminator, unlike the success above where 3 excludes it.
    EXPECT_EQ(size, 11u);

    // A header the response lacks, and one that is not a number.
    EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_LAST_MODIFIED, text));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
    // Content-Type holds text, so asking for it as a number must fail rather than yield 0.
    EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_TYPE, number));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER));

    // Header queries leave the body untouched, so the 404 body still reads in full afterwards.
    EXPECT_EQ(ReadAll(*file, 4096), "nothing here");
}

TEST_F(Inet, ChunkedAndCloseDelimitedBodiesHaveNoContentLength)
{
    // Neither a chunked body nor one ended by closing the connection carries Content-Length. The
    // 50000-byte chunked body must come back equal to the route's body, with no chunk framing in
    // it.
    HttpResponse chunked;
    chunked.body = std::string(50000, 'c');
    chunked.chunked = true;
    m_server.Route("/chunked", chunked);
    HttpResponse closing;
    closing.body = "until the connection closes";
    closing.contentLength = false;
    m_server.Route("/closing", closing);

    CInternetSession session;
    for (const char* path : { "/chunked", "/closing" }) {
        HttpFilePtr file = Open(session, path);
        DWORD length = 0;
        EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length)) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
        // path is a const char*, so it is wrapped in std::string to compare text rather than
        // pointers.
        EXPECT_EQ(ReadAll(*file, 4096), path == std::string("/chunked") ? chunked.body : closing.body);
    }
}

TEST_F(Inet, ABodyCutShortIsAnErrorNotAnEnd)
{
    struct Case {
        const char* path;
        bool chunked;
    };
    for (const Case& c : { Case { "/dropped", false }, Case { "/dropped-chunked", true } }) {
        HttpResponse response;
        // The server sends at most 70000 of 200000 generated bytes and then drops the connection.
        // With and without chunking, the reader must get an exception rather than a 0 that would
        // look like a normal end.
        response.generatedSize = 200000;
        response.dropAfter = 70000;
        response.chunked = c.chunked;
        m_server.Route(c.path, response);

        CInternetSession session;
        HttpFilePtr file = Open(session, c.path);
        std::string buffer(4096, '\0');
        size_t total = 0;
        DWORD error = InternetErrorOf([&] {
            // Read returns 0 only at a clean end, which would leave error at 0 and fail the
            // expectation below.
            while (UINT got = file->Read(&buffer[0], 4096))
                total += got;
        });
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED)) << c.path;
        // Only an upper bound is checked: fewer bytes than were sent before the drop may have been
        // delivered.
        EXPECT_LE(total, 70000u);
        // The file stays failed.
        EXPECT_EQ(InternetErrorOf([&] { file->Read(&buffer[0], 4096); }),
            static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
    }
}

TEST_F(Inet, NoMoreThanOneNetworkBlockIsHeldBetweenReads)
{
    HttpResponse response;
    // 8 * 1024 * 1024 = 8388608 bytes read in 4096-byte blocks. The test reads GetLength as the
    // bytes the file holds but has not yet handed out, and its largest value over the whole read
    // must stay at or under 65536.
    response.generatedSize = 8 * 1024 * 1024;
    m_server.Route("/big", response);

    CInternetSession session;
    HttpFilePtr file = Open(session, "/big");
    EXPECT_EQ(file->GetLength(), 0u); // nothing read ahead before the first Read
    char buffer[4096];
    size_t total = 0;
    ULONGLONG mostHeld = 0;
    bool intact = true;
    while (UINT got = file->Read(buffer, sizeof buffer)) {
        // PatternByte gives the expected byte at each absolute offset, so total + i checks content
        // and order, not just the count.
        for (UINT i = 0; i < got; ++i)
            intact = intact && buffer[i] == PatternByte(total + i);
        total += got;
        mostHeld = std::max(mostHeld, file->GetLength());
    }
    EXPECT_EQ(total, response.generatedSize);
    EXPECT_TRUE(intact);
    EXPECT_LE(mostHeld, 64u * 1024u);
}

TEST_F(Inet, RedirectsAreFollowedWithinHttpOnly)
{
    HttpResponse target;
    target.body = "arrived";
    m_server.Route("/target", target);
    auto redirect = [](const std::string& location) {
        HttpResponse response;
        response.status = 302;
        response.reason = "Found";
        response.body = "<html>moved</html>";
        response.headers = { { "Location", location } };
        return response;
    };
    // The absolute form uses the server's own URL, so the redirect stays on the same host and
    // port.
    m_server.Route("/to-target", redirect(m_server.Url("/target")));
    m_server.Route("/to-relative", redirect("/target"));
    m_server.Route("/to-file", redirect("file:///etc/passwd"));
    m_server.Route("/to-ftp", redirect("ftp://127.0.0.1/x"));
    m_server.Route("/loop", redirect("/loop"));

    CInternetSession session;
    // After following, status, Content-Length and body must all be the target's (7 is the length
    // of "arrived"), not the redirect's.
    for (const char* path : { "/to-target", "/to-relative" }) {
        HttpFilePtr file = Open(session, path);
        DWORD status = 0;
        ASSERT_TRUE(file->QueryInfoStatusCode(status));
        EXPECT_EQ(status, 200u) << path;
        DWORD length = 0;
        EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length));
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(ReadAll(*file, 4096), "arrived");
    }
    for (const char* path : { "/to-file", "/to-ftp" }) {
        // Open throws before it returns, so no file is ever owned on these paths.
        EXPECT_EQ(InternetErrorOf([&] { Open(session, path); }), static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME))
            << path;
    }
    // /loop points at itself, so following never reaches a final answer, and the test expects
    // ERROR_HTTP_REDIRECT_FAILED.
    EXPECT_EQ(InternetErrorOf([&] { Open(session, "/loop"); }), static_cast<DWORD>(ERROR_HTTP_REDIRECT_FAILED));

    // Without automatic redirects the redirect itself is the answer.
    HttpFilePtr file = Open(session, "/to-file", INTERNET_FLAG_NO_AUTO_REDIRECT);
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 302u);
    CString location;
    EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_LOCATION, location));
    EXPECT_STREQ(location, "file:///etc/passwd");
    EXPECT_EQ(ReadAll(*file, 4096), "<html>moved</html>");
}

TEST_F(Inet, OnlyHttpAndHttpsUrlsAreOpened)
{
    struct Case {
        const char* url;
        DWORD error;
    };
    const Case cases[] = {
        { "file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME },
        { "FILE:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME },
        { "ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME },
        { "gopher://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME },
        { "/etc/passwd", ERROR_INTERNET_INVALID_URL },
        { "C:\\Windows\\win.ini", ERROR_INTERNET_UNRECOGNIZED_SCHEME },
        { "", ERROR_INTERNET_INVALID_URL },
        { "http://", ERROR_INTERNET_INVALID_URL },
    };
    CInternetSession session;
    for (const Case& c : cases)
        EXPECT_EQ(InternetErrorOf([&] { delete session.OpenURL(c.url); }), c.error) << c.url;
    EXPECT_EQ(
        InternetErrorOf([&] { delete session.OpenURL(nullptr); }), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));

    // Scheme names compare without case.
    HttpResponse response;
    response.body = "ok";
    m_server.Route("/ok", response);
    // Same host and port as the server, with the scheme written in capitals.
    std::string upper = "HTTP://127.0.0.1:" + std::to_string(m_server.Port()) + "/ok";
    // OpenURL's own default context and flags are used here, not those of Open.
    HttpFilePtr file(static_cast<CHttpFile*>(session.OpenURL(upper.c_str())));
    EXPECT_EQ(ReadAll(*file, 16), "ok");
}

TEST_F(Inet, ConnectionFailuresAndStallsAreReportedWithinTheTimeouts)
{
    // A port nobody listens on.
    int port = torvane::test::UnusedPort();
    // A port of 0 is treated as failure to find an unused one.
    ASSERT_NE(port, 0);
    std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/";

    CInternetSession session;
    EXPECT_EQ(InternetErrorOf([&] { delete session.OpenURL(refused.c_str()); }),
        static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));

    HttpResponse stall;
    stall.body = std::string(10000, 's');
    stall.stallAfter = 1000;
    m_server.Route("/stall", stall);
    // A 300 ms receive timeout is set on the session before any file is opened. QueryOption must
    // then read back the same value.
    ASSERT_TRUE(session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300));
    DWORD value = 0;
    ASSERT_TRUE(session.QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, value));
    EXPECT_EQ(value, 300u);
    // An option number the session rejects must return FALSE with the error set, not be silently
    // stored.
    EXPECT_FALSE(session.SetOption(12345, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));

    HttpFilePtr file = Open(session, "/stall");
    char buffer[4096];
    // The server sends 1000 of 10000 bytes and then stalls, so a 4096-byte Read cannot be filled.
    // After 300 ms without data the test expects a timeout rather than a short read.
    EXPECT_EQ(InternetErrorOf([&] { file->Read(buffer, sizeof buffer); }), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

TEST_F(Inet, AnswersFramedBothByLengthAndByChunksAreInvalid)
{
    // Either framing alone reads well; together the body's end is ambiguous.
    struct Case {
        const char* path;
        std::string raw;
    };
    const Case cases[] = {
        { "/more-than-declared",
            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"
                + ChunkedPattern(200000, 16384) },
        { "/less-than-declared",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 100000\r\n\r\n"
                + ChunkedPattern(500, 500) },
        { "/lower-case-names",
            "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\ncontent-length: 500\r\n\r\n" + ChunkedPattern(500, 100) },
        { "/not-found",
            "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                + ChunkedPattern(5, 5) },
        // A redirect framed both ways is no better than a final answer.
        { "/redirect",
            "HTTP/1.1 302 Found\r\nLocation: /plain\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                + ChunkedPattern(30, 30) },
    };
    // /plain is the target of the 302 case. The final read checks that the session still works
    // after five rejected answers.
    HttpResponse plain;
    plain.body = "plain";
    m_server.Route("/plain", plain);
    for (const Case& c : cases) {
        HttpResponse response;
        // raw sets the exact bytes sent, headers included, so both framing headers reach the
        // client as written.
        response.raw = c.raw;
        m_server.Route(c.path, response);
    }

    CInternetSession session;
    for (const Case& c : cases) {
        std::string body;
        // Open is inside the lambda too, since the error may come while opening or while reading.
        // body stays empty in either case.
        DWORD error = InternetErrorOf([&] {
            HttpFilePtr file = Open(session, c.path);
            body = ReadAll(*file, 4096);
        });
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE)) << c.path;
        EXPECT_EQ(body.size(), 0u) << c.path; // nothing of the body was handed over
    }
    EXPECT_EQ(ReadAll(*Open(session, "/plain"), 64), "plain");
}

TEST_F(Inet, ASilentServerIsGivenUpAfterOneReceiveTimeout)
{
    // The connection is made at once; what remains is the wait for the
    // answer, which the receive time-out bounds alone, whichever is longer.
    HttpResponse silent;
    silent.silent = true;
    m_server.Route("/silent", silent);
    struct Case {
        DWORD connectTimeout;
        DWORD receiveTimeout;
    };
    // First case: the connect timeout of 10000 exceeds the receive timeout of 1000, yet the wait
    // must end near 1000 ms. Second case: the connect timeout of 300 is shorter than 2000, and the
    // wait must not end at 300 ms.
    for (const Case& c : { Case { 10000, 1000 }, Case { 300, 2000 } }) {
        CInternetSession session;
        ASSERT_TRUE(session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, c.connectTimeout));
        ASSERT_TRUE(session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, c.receiveTimeout));
        auto start = std::chrono::steady_clock::now();
        // Only Open is timed; the connection itself is made at once to the local server.
        DWORD error = InternetErrorOf([&] { Open(session, "/silent"); });
        auto waited
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT)) << c.connectTimeout;
        // Bounds with seconds to spare: not cut short by the connect
        // time-out, not extended by it either.
        EXPECT_GE(waited, c.receiveTimeout * 9 / 10) << c.connectTimeout;
        EXPECT_LT(waited, c.receiveTimeout + 5000) << c.connectTimeout;
    }
}

TEST_F(Inet, RequestCarriesTheAgentAndExtraHeaders)
{
    HttpResponse response;
    response.body = "ok";
    m_server.Route("/who", response);

    {
        CInternetSession session; // no agent: the application's name
        std::string url = m_server.Url("/who");
        HttpFilePtr file(static_cast<CHttpFile*>(
            session.OpenURL(url.c_str(), 7, INTERNET_FLAG_TRANSFER_ASCII, "X-One: 1\r\nX-Two: 2\r\n", (DWORD)-1)));
        EXPECT_EQ(file->GetContext(), 7u);
        CString sent;
        // HTTP_QUERY_FLAG_REQUEST_HEADERS reads the headers that were sent, not those received.
        EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_USER_AGENT, sent));
        EXPECT_STREQ(sent, AfxGetAppName());
        EXPECT_STREQ(file->GetVerb(), "GET");
        EXPECT_STREQ(file->GetFileURL(), url.c_str());
    }
    {
        CInternetSession session("Agent/2.0");
        HttpFilePtr file = Open(session, "/who");
    }
    // Requests holds the raw text the server received, one string per request, in order. The first
    // comes from the session without an agent, the second from Agent/2.0.
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("\r\nUser-Agent: " + std::string(AfxGetAppName()) + "\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nX-One: 1\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nX-Two: 2"), std::string::npos);
    EXPECT_NE(requests[1].find("\r\nUser-Agent: Agent/2.0\r\n"), std::string::npos);
    // Extra headers belong to one OpenURL call, so the second session's request must not carry
    // them.
    EXPECT_EQ(requests[1].find("X-One"), std::string::npos);
}

TEST_F(Inet, AccessTypeDecidesTheProxy)
{
    HttpResponse response;
    response.body = "direct";
    m_server.Route("/direct", response);
    // A proxy in the environment that nobody answers at.
    setenv("http_proxy", "http://127.0.0.1:1", 1);

    CInternetSession preconfigured;
    // A default session picks up http_proxy and sends to port 1, where nothing answers. Only that
    // some error occurs is checked.
    EXPECT_NE(InternetErrorOf([&] { Open(preconfigured, "/direct"); }), 0u);

    // INTERNET_OPEN_TYPE_DIRECT ignores the environment proxy.
    CInternetSession direct(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT);
    EXPECT_EQ(ReadAll(*Open(direct, "/direct"), 64), "direct");

    // An explicit proxy at the same dead address, with a bypass list naming <local> and 127.0.0.1.
    // The request to the server's own address therefore goes direct.
    CInternetSession bypassed(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, "http://127.0.0.1:1", "<local>; 127.0.0.1");
    EXPECT_EQ(ReadAll(*Open(bypassed, "/direct"), 64), "direct");
    unsetenv("http_proxy");
}

TEST_F(Inet, ClosedFilesAndSessionsRefuseWork)
{
    HttpResponse response;
    response.body = "body";
    m_server.Route("/x", response);
    CInternetSession session;
    HttpFilePtr file = Open(session, "/x");
    char buffer[8];
    // A file opened for GET accepts neither Write nor Seek while it is still open.
    EXPECT_EQ(InternetErrorOf([&] { file->Write("x", 1); }), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPERATION));
    EXPECT_EQ(
        InternetErrorOf([&] { file->Seek(0, CFile::begin); }), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPERATION));
    // The deleter will call Close once more when file leaves scope, so repeated Close must stay
    // harmless.
    file->Close();
    // After Close, a read reports a wrong handle state rather than an end of data.
    EXPECT_EQ(InternetErrorOf([&] { file->Read(buffer, sizeof buffer); }),
        static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
    file->Close(); // twice is harmless

    session.Close();
    // Once the session is closed, new opens fail with the same handle-state error, even though
    // file is still alive.
    EXPECT_EQ(InternetErrorOf([&] { Open(session, "/x"); }), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));

    // The exception is built directly, not thrown. GetErrorMessage fills the 128-byte buffer with
    // the text for the timeout code.
    CInternetException error(ERROR_INTERNET_TIMEOUT);
    char text[128];
    EXPECT_TRUE(error.GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "The operation timed out.");
}

TEST_F(Inet, LinesCanBeReadFromTheBody)
{
    HttpResponse response;
    // Lines end in CRLF, in LF, and in nothing at all.
    response.body = "first\r\nsecond\nthird";
    m_server.Route("/lines", response);
    CInternetSession session;
    HttpFilePtr file = Open(session, "/lines");
    CString line;
    ASSERT_TRUE(file->ReadString(line));
    // The CString overload drops the whole line ending, CR and LF for "first". The char-buffer
    // overload below keeps the "\n".
    EXPECT_STREQ(line, "first");
    char raw[16];
    ASSERT_NE(file->ReadString(raw, sizeof raw), nullptr);
    EXPECT_STREQ(raw, "second\n");
    ASSERT_TRUE(file->ReadString(line));
    EXPECT_STREQ(line, "third");
    // Once the unterminated "third" has been returned, the next call reports the end with FALSE.
    EXPECT_FALSE(file->ReadString(line));
}

// A helper program, its output thrown away; waited for at most `seconds`
// (then killed). Returns its exit status, or -1.
int RunBounded(const std::vector<std::string>& command, int seconds)
{
    // argv points into the strings of command, which must outlive the spawn. The const_cast is
    // needed because posix_spawn takes char* const[].
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr are opened on /dev/null; stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawn does no PATH search, so command must start with a path to the program, not a
    // bare name.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    // Polls every 10 ms, so seconds * 100 polls is the bound: 60 seconds gives 6000 polls.
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        timespec pause { 0, 10000000L };
        nanosleep(&pause, nullptr);
    }
    // SIGKILL followed by a blocking waitpid reaps the child, so none is left behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST_F(Inet, HttpsCertificatesAreChecked)
{
    // The test is skipped rather than failed where the tools are absent.
    if (access("/usr/bin/openssl", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs openssl and python3 for a TLS server";
    char pattern[] = "/tmp/torvane-tls-XXXXXX";
    // mkdtemp replaces XXXXXX in place, so pattern then holds the directory's real name.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // A certificate that no authority signed.
    ASSERT_EQ(RunBounded({ "/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                             dir + "/key.pem", "-out", dir + "/cert.pem", "-subj", "/CN=127.0.0.1", "-days", "1" },
                  60),
        0);
    // A TLS server on a free port, which it writes to a file once listening;
    // it ends itself after 60 seconds at the latest.
    const std::string script = "import http.server, ssl, sys, threading, os\n"
                               "d = sys.argv[1]\n"
                               "s = http.server.HTTPServer(('127.0.0.1', 0), http.server.BaseHTTPRequestHandler)\n"
                               "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                               "c.load_cert_chain(d + '/cert.pem', d + '/key.pem')\n"
                               "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                               "open(d + '/port.tmp', 'w').write(str(s.server_address[1]))\n"
                               "os.rename(d + '/port.tmp', d + '/port')\n"
                               "threading.Timer(60, lambda: os._exit(0)).start()\n"
                               "s.serve_forever()\n";
    // dir reaches the script as sys.argv[1]. The script writes the port under a temporary name and
    // renames it, so the reader below never sees a partly written number.
    std::vector<std::string> command = { "/usr/bin/python3", "-c", script, dir };
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stderr is discarded here; unlike in RunBounded, the server's stdout is inherited.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server;
    ASSERT_EQ(posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    std::string port;
    // Up to 3000 polls of 10 ms, about 30 seconds, for the port file to appear. A failed open
    // leaves port empty and the loop goes on.
    for (int waited = 0; waited < 3000 && port.empty(); ++waited) {
        std::ifstream(dir + "/port") >> port;
        if (port.empty()) {
            timespec pause { 0, 10000000L };
            nanosleep(&pause, nullptr);
        }
    }
    // error stays 0 when no port was read, but the ASSERT below reports that case first.
    DWORD error = 0;
    if (!port.empty()) {
        CInternetSession session;
        const std::string url = "https://127.0.0.1:" + port + "/";
        error = InternetErrorOf([&] { delete session.OpenURL(url.c_str()); });
    }
    // The server is killed and the directory removed before any ASSERT can return early, so
    // cleanup happens on every path.
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(port.empty()) << "the TLS server did not start";
    // The certificate was self-signed by openssl above, so the expected error is
    // ERROR_INTERNET_INVALID_CA.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
}

} // namespace
