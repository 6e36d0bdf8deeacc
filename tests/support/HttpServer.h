// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: answers GET
// requests by path from a table of canned responses, including broken ones
// (a connection dropped in the body, a stall, silence, raw bytes). Written
// against the host's sockets, not the platform's, so it includes no Torvane
// header.
//
// Every wait is bounded: a connection that sends no request within 10
// seconds is closed, and stopping the server (its destructor) ends every
// connection, stalled ones included.
#pragma once

#include <stddef.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace torvane::test
{

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A body of this many bytes made on the fly (byte i is PatternByte(i)),
    // instead of `body`.
    size_t generatedSize = 0;
    // Content-Length is sent unless chunked or told not to (the body then
    // ends when the connection closes).
    bool contentLength = true;
    bool chunked = false;
    // Closes the connection once this many body bytes have gone out.
    size_t dropAfter = static_cast<size_t>(-1);
    // Stops sending (and keeps the connection open until the server stops)
    // once this many body bytes have gone out.
    size_t stallAfter = static_cast<size_t>(-1);
    // Sent as it is in place of everything above (status line, headers and
    // body), then the connection closes: for answers the fields cannot
    // describe, such as conflicting framings.
    std::string raw;
    // Reads the request and answers nothing, keeping the connection open
    // until the server stops.
    bool silent = false;
};

// The bytes of a generated body: a pattern with a period of 251 bytes, so
// that a block lost, repeated or moved by any multiple of a power of two
// shows.
constexpr size_t kPatternPeriod = 251;
inline char PatternByte(size_t i)
{
    return static_cast<char>(((i % kPatternPeriod) * 97 + 13) & 0xFF);
}

// `size` pattern bytes in the chunked transfer coding, in chunks of at most
// `chunk` bytes, with the last chunk that ends the body: for raw answers.
std::string ChunkedPattern(size_t size, size_t chunk);

// A loopback port that nothing listens on (bound once, then released).
int UnusedPort();

// Clears the proxy variables of the environment, so that the machine's
// proxy settings do not reroute requests meant for the loopback server.
void BypassProxies();

class HttpServer
{
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // False when the listening socket could not be set up.
    bool IsRunning() const { return m_listener >= 0; }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const;

    // The answer to GET <path> (query strings are part of the path); paths
    // without an answer get a 404 with an empty body.
    void Route(const std::string& path, const HttpResponse& response);
    // The request heads received so far, oldest first.
    std::vector<std::string> Requests() const;

private:
    void AcceptLoop();
    void Serve(int fd);
    bool SendAll(int fd, const char* data, size_t size) const;
    bool SendBody(int fd, const HttpResponse& response) const;
    bool WaitForStop(int milliseconds) const;

    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_stopped;
    bool m_stopping = false;
    std::map<std::string, HttpResponse> m_routes;
    std::vector<std::string> m_requests;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace torvane::test
