// HttpTransfer: one GET over a curl multi handle, paused while nobody reads.
#include "Transfer.h"
#include "shared/Trace.h"

#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <mutex>

TORVANE_TRACE_CHANNEL(inet);

namespace torvane::platform
{

namespace
{

// Lets Open call curl_global_init once per process, on the first transfer.
std::once_flag g_curlStarted;

// CLOCK_MONOTONIC keeps wall-clock changes from stretching or shortening time-outs. For example, 5
// s and 250000000 ns give 5250 ms.
unsigned long long MonotonicMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ull
        + static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Blocks curl reads from the network at a time; also the most that is ever
// held between two reads of the caller.
constexpr long kNetworkBlock = 64 * 1024;
// Passed as CURLOPT_MAXREDIRS; exceeding it maps to ERROR_HTTP_REDIRECT_FAILED.
constexpr long kMaxRedirects = 20;

} // namespace

HttpTransfer::~HttpTransfer()
{
    Close();
}

void HttpTransfer::Close()
{
    // The easy handle leaves the multi handle before either is cleaned up. Pointers are reset, so
    // a second call finds nothing to free.
    if (m_multi && m_easy)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (m_headerList)
        curl_slist_free_all(m_headerList);
    m_easy = nullptr;
    m_multi = nullptr;
    m_headerList = nullptr;
    // Swapping with an empty vector releases the held-back buffer's memory, not just its contents.
    std::vector<char>().swap(m_pending);
    m_pendingPos = 0;
}

DWORD HttpTransfer::Open(
    const std::string& url, DWORD flags, const std::vector<std::string>& extraHeaders, const TransferSettings& settings)
{
    std::call_once(g_curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    // If only one handle was created, it is left for Close to free.
    if (!m_easy || !m_multi)
        return ERROR_NOT_ENOUGH_MEMORY;

    // Certificates are checked whatever the caller asks; nothing is cached.
    if (flags
        & (INTERNET_FLAG_IGNORE_CERT_DATE_INVALID | INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_FROM_CACHE))
        TORVANE_FIXME("%s: flags %#lx ignored", url.c_str(), static_cast<unsigned long>(flags));
    // m_follow also decides, in OnHeader, whether a 3xx response with a Location header ends the
    // header phase.
    m_follow = (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    // Only a transfer that starts on https refuses redirects to http. The redirect protocol list
    // below enforces this, and MapError later tells this refusal apart from others.
    m_httpsOnlyRedirects = StartsWithNoCase(url, "https:") && !(flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP);
    m_connectTimeout = settings.connectTimeout;
    m_receiveTimeout = settings.receiveTimeout;

    // m_request records the header lines as requested. The agent reaches curl through
    // CURLOPT_USERAGENT, not through m_headerList.
    m_request.push_back("User-Agent: " + settings.agent);
    for (const std::string& line : extraHeaders) {
        m_headerList = curl_slist_append(m_headerList, line.c_str());
        m_request.push_back(line);
    }

    CURL* e = m_easy;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK
        // Nothing but HTTP, however the URL or a redirect is spelt.
        && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, m_httpsOnlyRedirects ? "https" : "http,https") == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, m_follow ? 1L : 0L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_USERAGENT, settings.agent.c_str()) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeout)) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kNetworkBlock) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnWrite) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_WRITEDATA, this) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_HEADERDATA, this) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &HttpTransfer::OnConnected) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_PREREQDATA, this) == CURLE_OK
        && curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorText) == CURLE_OK
        && (!m_headerList || curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList) == CURLE_OK);
    if (ok && settings.accessType == INTERNET_OPEN_TYPE_DIRECT) {
        // An empty proxy string stops curl from using any proxy, including one named in the
        // environment.
        ok = curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
    } else if (ok && settings.accessType == INTERNET_OPEN_TYPE_PROXY) {
        // The bypass list arrives already comma-joined by the session, which is the form
        // CURLOPT_NOPROXY reads.
        ok = curl_easy_setopt(e, CURLOPT_PROXY, settings.proxy.c_str()) == CURLE_OK
            && curl_easy_setopt(e, CURLOPT_NOPROXY, settings.proxyBypass.c_str()) == CURLE_OK;
    }
    // INTERNET_OPEN_TYPE_PRECONFIG: curl reads the proxy environment itself.
    if (!ok || curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
        TORVANE_ERR("%s: curl refused the transfer's settings", url.c_str());
        return ERROR_INTERNET_INTERNAL_ERROR;
    }

    // Both the connect deadline and the receive deadline start counting from here.
    m_started = m_lastActivity = MonotonicMilliseconds();
    // No read target exists yet, so the first body block pauses the transfer in OnWrite. That
    // block stays with curl until the first Read.
    DWORD error = Pump([](const HttpTransfer* t) { return t->m_headersDone || t->m_bodyStarted; });
    if (error)
        return error;
    // A transfer that already ended with a curl error reports it, mapped, from Open.
    if (m_done && m_result != CURLE_OK)
        return MapError(m_result);
    return 0;
}

DWORD HttpTransfer::Read(char* buffer, size_t size, size_t& got)
{
    // The buffer is filled first from bytes held back in m_pending, then from the network. A
    // return of 0 with got at 0 means the body has ended.
    got = 0;
    if (!m_easy)
        return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    size_t take = std::min(size, Available());
    if (take > 0) {
        memcpy(buffer, m_pending.data() + m_pendingPos, take);
        m_pendingPos += take;
        got = take;
        if (m_pendingPos == m_pending.size()) {
            m_pending.clear();
            m_pendingPos = 0;
        }
    }
    // A read served entirely from m_pending needs no network; this also covers a size of 0.
    if (got == size)
        return 0;
    // A recorded failure is reported only after the bytes already held back have been handed out.
    if (m_failure)
        return m_failure;

    // OnWrite copies straight into the caller's buffer through these fields, starting after the
    // bytes just taken from m_pending.
    m_target = buffer;
    m_targetSize = size;
    m_targetFill = got;
    // Idle time between reads is the caller's, not the server's.
    m_lastActivity = MonotonicMilliseconds();
    if (m_paused && !m_done) {
        // m_paused is cleared before resuming because curl may call OnWrite again inside
        // curl_easy_pause. That call can pause once more if the buffer fills.
        m_paused = false;
        // Hands over what curl held back, into the caller's buffer.
        curl_easy_pause(m_easy, CURLPAUSE_CONT);
    }
    DWORD error = Pump([](const HttpTransfer* t) { return t->m_targetFill == t->m_targetSize; });
    got = m_targetFill;
    // The target is cleared so that a block arriving between reads pauses the transfer instead of
    // writing into a buffer the caller no longer expects filled.
    m_target = nullptr;
    m_targetSize = m_targetFill = 0;
    if (error)
        return error;
    // A curl error still returns with got set, so bytes copied by this call are reported alongside
    // it.
    if (got < size && m_done && m_result != CURLE_OK)
        return MapError(m_result);
    return 0;
}

DWORD HttpTransfer::Pump(bool (*done)(const HttpTransfer*))
{
    // Runs curl until the predicate holds, the transfer ends, OnWrite pauses it or a failure is
    // recorded. Only a failure produces a nonzero result.
    while (!done(this) && !m_done) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            m_failure = ERROR_INTERNET_INTERNAL_ERROR;
            break;
        }
        CollectResults();
        if (done(this) || m_done || m_paused || m_failure)
            break;
        // Until the connection stands (TLS and proxy tunnel included) the
        // connect time-out bounds the wait; from then on the receive
        // time-out alone, counted from the last sign of life.
        unsigned long long now = MonotonicMilliseconds();
        // Example: with a connect limit of 60000 and a start at 1000, the limit is 61000 until
        // connected. After that, a last activity at 70000 with a receive limit of 60000 gives
        // 130000.
        unsigned long long limit
            = m_anyByte || m_connected ? m_lastActivity + m_receiveTimeout : m_started + m_connectTimeout;
        if (now >= limit) {
            TORVANE_TRACE("no %s within %llu ms", m_anyByte || m_connected ? "data" : "connection",
                m_anyByte || m_connected ? static_cast<unsigned long long>(m_receiveTimeout)
                                         : static_cast<unsigned long long>(m_connectTimeout));
            m_failure = ERROR_INTERNET_TIMEOUT;
            break;
        }
        // The wait is capped at one second, so the deadline is rechecked at least that often. With
        // 2500 ms left, the first poll waits 1000.
        int wait = static_cast<int>(std::min<unsigned long long>(limit - now, 1000));
        if (curl_multi_poll(m_multi, nullptr, 0, wait, nullptr) != CURLM_OK) {
            m_failure = ERROR_INTERNET_INTERNAL_ERROR;
            break;
        }
    }
    // m_done stays true afterwards, so later Pump calls skip the loop and return the same
    // m_failure. A failure set by a callback outranks curl's own result code.
    if (m_failure) {
        // Stopped for good: no more callbacks, no more network.
        if (m_easy && m_multi && !m_done)
            curl_multi_remove_handle(m_multi, m_easy);
        m_done = true;
        return m_failure;
    }
    return 0;
}

void HttpTransfer::CollectResults()
{
    int left = 0;
    // All queued messages are drained. Only the DONE message for this easy handle is kept, and its
    // code is what MapError later translates.
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_done = true;
            m_result = message->data.result;
        }
    }
}

size_t HttpTransfer::OnWrite(char* data, size_t size, size_t count, void* context)
{
    auto* self = static_cast<HttpTransfer*>(context);
    // curl hands over size * count bytes.
    const size_t length = size * count;
    self->m_bodyStarted = true;
    self->m_anyByte = true;
    self->m_lastActivity = MonotonicMilliseconds();
    if (!self->m_target || self->m_targetFill == self->m_targetSize) {
        // No room: curl keeps this block and hands it over again on resume.
        self->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Example: a 100-byte target holding 30 has room for 70, so 70 bytes of a 64 KiB block are
    // copied and the rest goes to m_pending. Returning the full length tells curl the block was
    // consumed, so m_pending never holds more than one block.
    size_t room = self->m_targetSize - self->m_targetFill;
    size_t copied = std::min(room, length);
    memcpy(self->m_target + self->m_targetFill, data, copied);
    self->m_targetFill += copied;
    if (copied < length) {
        // The rest of this one block waits for the next read.
        self->m_pending.assign(data + copied, data + length);
        self->m_pendingPos = 0;
    }
    return length;
}

// Runs once the connection stands and before the request is sent. From then on Pump times against
// the receive time-out. Returning OK lets the request go out.
int HttpTransfer::OnConnected(void* context, char*, char*, int, int)
{
    auto* self = static_cast<HttpTransfer*>(context);
    self->m_connected = true;
    self->m_lastActivity = MonotonicMilliseconds();
    return CURL_PREREQFUNC_OK;
}

size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* context)
{
    // Collects the latest response's header lines in m_response, status line first.
    auto* self = static_cast<HttpTransfer*>(context);
    const size_t length = size * count;
    self->m_anyByte = true;
    self->m_lastActivity = MonotonicMilliseconds();
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new response: an interim one, a redirect's, or the final one.
        self->m_response.clear();
        self->m_response.push_back(line);
        self->m_headersDone = false;
        size_t space = line.find(' ');
        // "HTTP/1.1 302 Found" has its space at 8, and strtol reads 302. A status line without a
        // space gives 0.
        self->m_status = space == std::string::npos ? 0 : strtol(line.c_str() + space + 1, nullptr, 10);
    } else if (self->m_headersDone) {
        // Trailers of a chunked body: not headers of the response.
    } else if (line.empty()) {
        // A 1xx response, or a 3xx with Location while redirects are followed, leaves
        // m_headersDone false. The next response's headers are then gathered, and Open keeps
        // waiting.
        const long status = self->m_status;
        const bool interim = status >= 100 && status < 200;
        if (!interim && self->HasResponseHeader("Content-Length") && self->HasResponseHeader("Transfer-Encoding")) {
            // Two framings: where the body ends depends on which one a
            // reader believes, the way responses are smuggled. An error.
            TORVANE_WARN("response framed by both Content-Length and Transfer-Encoding refused");
            self->m_failure = ERROR_HTTP_INVALID_SERVER_RESPONSE;
            // Returning 0 makes curl abort the transfer; Pump then reports this m_failure rather
            // than curl's write error.
            return 0;
        }
        const bool redirect = self->m_follow && status >= 300 && status < 400 && self->HasResponseHeader("Location");
        if (!interim && !redirect)
            self->m_headersDone = true;
    } else if ((line[0] == ' ' || line[0] == '\t') && self->m_response.size() > 1) {
        size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos)
            self->m_response.back() += " " + line.substr(start);
    } else {
        self->m_response.push_back(line);
    }
    return length;
}

bool HttpTransfer::HasResponseHeader(const char* name) const
{
    const size_t length = strlen(name);
    // Index 0 is the status line and is skipped. The name must be followed at once by ':' and is
    // compared ignoring case. So "content-length: 5" matches but "Content-Length : 5" does not.
    for (size_t i = 1; i < m_response.size(); ++i)
        if (m_response[i].size() > length && m_response[i][length] == ':'
            && strncasecmp(m_response[i].c_str(), name, length) == 0)
            return true;
    return false;
}

DWORD HttpTransfer::MapError(CURLcode code) const
{
    switch (code) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Refused redirects end here too; say which kind of refusal.
        if (m_httpsOnlyRedirects && m_status >= 300 && m_status < 400) {
            for (size_t i = 1; i < m_response.size(); ++i) {
                if (StartsWithNoCase(m_response[i], "Location:")) {
                    std::string target = m_response[i].substr(9);
                    target.erase(0, target.find_first_not_of(" \t"));
                    if (StartsWithNoCase(target, "http:"))
                        return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
                }
            }
        }
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    // These arise when a callback stops the transfer. A failure a callback recorded has already
    // been returned by Pump instead.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR: return ERROR_INTERNET_OPERATION_CANCELLED;
    default:
        // Unlisted codes log the text curl wrote to the error buffer when there is any, otherwise
        // curl's generic description.
        TORVANE_ERR(
            "curl error %d: %s", static_cast<int>(code), m_errorText[0] ? m_errorText : curl_easy_strerror(code));
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

} // namespace torvane::platform
