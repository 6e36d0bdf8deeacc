/*
 * Serves canned HTTP responses on a loopback port, one thread per connection, and can drop, stall
 * or withhold them on purpose. AcceptLoop hands each accepted socket to Serve, which reads the
 * request head, looks its path up in the routes set by Route, records the head and writes the
 * response through SendBody and SendAll. Routes, recorded heads, open sockets, threads and the
 * stopping flag share m_mutex; the destructor sets the flag, shuts the sockets and joins every
 * thread.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace torvane::test
{

namespace
{

constexpr int kRequestTimeoutMs = 10000;

} // namespace

// Splits size pattern bytes into chunks of at most chunk bytes: size 5 with chunk 2 gives lengths
// 2, 2, 1 and then the closing 0 chunk, and size 0 gives only that closing chunk.
std::string ChunkedPattern(size_t size, size_t chunk)
{
    std::string body;
    for (size_t sent = 0; sent < size; sent += chunk) {
        const size_t piece = std::min(chunk, size - sent);
        char line[32];
        snprintf(line, sizeof line, "%zx\r\n", piece);
        body += line;
        for (size_t i = 0; i < piece; ++i)
            body += PatternByte(sent + i);
        body += "\r\n";
    }
    return body + "0\r\n\r\n";
}

// Binding to port 0 lets the kernel pick a free loopback port, read back by getsockname; 0 means
// no port could be had.
int UnusedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

void BypassProxies()
{
    for (const char* name :
        { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY" })
        unsetenv(name);
}

HttpServer::HttpServer()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 again: the kernel picks the port, which is read back into m_port; on any failure no
    // acceptor thread is started.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Shutting each socket down ends a Serve blocked in poll or recv, whose recv then returns
        // 0.
        for (int fd : m_connections)
            shutdown(fd, SHUT_RDWR);
    }
    m_stopped.notify_all();
    // The acceptor is joined first so that no thread is added to m_threads after the swap below.
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The threads are joined outside the lock because each Serve takes m_mutex to remove its
        // socket before it ends.
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

std::string HttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpServer::Route(const std::string& path, const HttpResponse& response)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = response;
}

std::vector<std::string> HttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool HttpServer::WaitForStop(int milliseconds) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_stopped.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stopping; });
}

void HttpServer::AcceptLoop()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
        }
        pollfd waiting { m_listener, POLLIN, 0 };
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(m_mutex);
        // A socket accepted after the destructor shut the others would never be shut down, so it
        // is closed unserved.
        if (m_stopping) {
            close(fd);
            return;
        }
        m_connections.push_back(fd);
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

bool HttpServer::SendAll(int fd, const char* data, size_t size) const
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE;
        // partial sends are resumed and EINTR is retried.
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool HttpServer::SendBody(int fd, const HttpResponse& response) const
{
    const size_t total = response.generatedSize ? response.generatedSize : response.body.size();
    // The body stops at whichever comes first of its end, dropAfter and stallAfter: 1000 bytes
    // with dropAfter 400 sends 400 bytes and returns false.
    const size_t limit = std::min({ total, response.dropAfter, response.stallAfter });
    // Generated bodies go out of one pattern block, entered at the offset
    // the pattern's period gives, so sending costs no more than a copy.
    constexpr size_t kBlock = 256 * 1024;
    std::string pattern;
    if (response.generatedSize) {
        // The kPatternPeriod spare bytes let a piece of up to kBlock bytes start at any offset
        // below the period without running off the end.
        pattern.resize(kBlock + kPatternPeriod);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = PatternByte(i);
    }
    size_t sent = 0;
    while (sent < limit) {
        size_t piece = std::min(kBlock, limit - sent);
        const char* data
            = response.generatedSize ? pattern.data() + sent % kPatternPeriod : response.body.data() + sent;
        if (response.chunked) {
            char size[32];
            int length = snprintf(size, sizeof size, "%zx\r\n", piece);
            if (!SendAll(fd, size, static_cast<size_t>(length)) || !SendAll(fd, data, piece) || !SendAll(fd, "\r\n", 2))
                return false;
        } else if (!SendAll(fd, data, piece)) {
            return false;
        }
        sent += piece;
    }
    if (sent < total)
        return false; // dropped or stalled: no end of the body
    if (response.chunked && !SendAll(fd, "0\r\n\r\n", 5))
        return false;
    return true;
}

void HttpServer::Serve(int fd)
{
    std::string request;
    char buffer[4096];
    bool complete = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    // Reads until the blank line that ends the head, the peer closes, or the deadline passes; each
    // poll waits at most 100 ms so the deadline is rechecked.
    while (!complete) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting { fd, POLLIN, 0 };
        if (poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 100))) <= 0)
            continue;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
        complete = request.find("\r\n\r\n") != std::string::npos;
    }

    HttpResponse response;
    bool found = false;
    if (complete) {
        std::string head = request.substr(0, request.find("\r\n\r\n"));
        size_t space = head.find(' ');
        size_t second = space == std::string::npos ? std::string::npos : head.find(' ', space + 1);
        // The path is the text between the first two spaces, so "GET /a?b HTTP/1.1" looks up
        // "/a?b" exactly; fewer than two spaces give an empty path.
        std::string path = second == std::string::npos ? std::string() : head.substr(space + 1, second - space - 1);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(head);
        auto route = m_routes.find(path);
        if (route != m_routes.end()) {
            response = route->second;
            found = true;
        }
    }
    if (complete && !found) {
        response.status = 404;
        response.reason = "Not Found";
    }

    // A silent route answers nothing and keeps the connection open until the server stops or 60 s
    // pass.
    if (complete && response.silent) {
        WaitForStop(60000);
    } else if (complete && !response.raw.empty()) {
        SendAll(fd, response.raw.data(), response.raw.size());
    } else if (complete) {
        // Content-Length states the full size even when dropAfter or stallAfter cut the body
        // short, so the client sees a short body.
        const size_t total = response.generatedSize ? response.generatedSize : response.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        if (response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (response.contentLength)
            head += "Content-Length: " + std::to_string(total) + "\r\n";
        head += "Connection: close\r\n\r\n";
        // A body that failed while stallAfter is below dropAfter counts as a stall and is held
        // open; a drop or a send error closes the connection at once.
        if (SendAll(fd, head.data(), head.size()) && !SendBody(fd, response)
            && response.stallAfter < response.dropAfter) {
            // Stalled: hold the connection open until the server stops.
            WaitForStop(60000);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The socket leaves m_connections before it is closed, so the destructor never shuts down
        // a closed or reused descriptor.
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), fd), m_connections.end());
    }
    close(fd);
}

} // namespace torvane::test
