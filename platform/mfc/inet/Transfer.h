// One HTTP GET over libcurl, driven by the thread that reads it.
//
// The transfer runs in a curl multi handle of its own that is only worked
// while a caller waits (Open, Read): the body is written by curl straight
// into the caller's buffer, and when the buffer is full the transfer is
// paused, so no more than one network block is ever held between reads.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include <torvane/platform.h>

namespace torvane::platform
{

struct TransferSettings {
    std::string agent;
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxy;
    std::string proxyBypass;
    DWORD connectTimeout = 60000; // milliseconds
    DWORD receiveTimeout = 60000;
};

class HttpTransfer
{
public:
    HttpTransfer() = default;
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Sends the request and waits for the final response's headers. Returns
    // 0, or the WinInet error that ended it.
    DWORD Open(const std::string& url, DWORD flags, const std::vector<std::string>& extraHeaders,
        const TransferSettings& settings);
    // Fills up to `size` bytes of the body, waiting as needed; `got` is
    // smaller only at the end of the body. Returns 0 or the error.
    DWORD Read(char* buffer, size_t size, size_t& got);
    // Body bytes that can be read without waiting.
    size_t Available() const { return m_pending.size() - m_pendingPos; }
    // Stops the transfer and frees it; idempotent.
    void Close();
    bool IsOpen() const { return m_easy != nullptr; }

    // The final response's status line and header lines (CR LF removed).
    const std::vector<std::string>& ResponseHeaders() const { return m_response; }
    // The request's header lines as sent by us (the agent and extras).
    const std::vector<std::string>& RequestHeaders() const { return m_request; }
    long Status() const { return m_status; }

private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    // The connection stands and the request is about to go out.
    static int OnConnected(void* self, char* remoteIp, char* localIp, int remotePort, int localPort);
    // Works the transfer until `done(this)` holds, it ends, or it times out.
    DWORD Pump(bool (*done)(const HttpTransfer*));
    void CollectResults();
    DWORD MapError(CURLcode code) const;
    bool HasResponseHeader(const char* name) const;

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    char m_errorText[CURL_ERROR_SIZE] = {};

    bool m_follow = true;
    bool m_httpsOnlyRedirects = false;
    DWORD m_receiveTimeout = 60000;
    DWORD m_connectTimeout = 60000;

    // The caller's buffer while a Read waits.
    char* m_target = nullptr;
    size_t m_targetSize = 0;
    size_t m_targetFill = 0;
    // What curl delivered beyond the caller's buffer (at most one block).
    std::vector<char> m_pending;
    size_t m_pendingPos = 0;

    bool m_paused = false;
    bool m_headersDone = false;
    bool m_bodyStarted = false;
    bool m_anyByte = false;
    bool m_connected = false;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    DWORD m_failure = 0; // our own reason to stop (a time-out, a malformed response)
    unsigned long long m_started = 0;
    unsigned long long m_lastActivity = 0;

    long m_status = 0;
    std::vector<std::string> m_response;
    std::vector<std::string> m_request;
};

} // namespace torvane::platform
