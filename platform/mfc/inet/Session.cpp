// CInternetSession and CInternetException.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "Transfer.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(inet);

using torvane::platform::HttpTransfer;
using torvane::platform::TransferSettings;

namespace
{

struct InternetErrorText {
    DWORD code;
    const char* text;
};

const InternetErrorText kInternetErrors[] = {
    { ERROR_INTERNET_TIMEOUT, "The operation timed out." },
    { ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred." },
    { ERROR_INTERNET_INVALID_URL, "The URL is invalid." },
    { ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol." },
    { ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved." },
    { ERROR_INTERNET_INVALID_OPTION, "The option is invalid." },
    { ERROR_INTERNET_INVALID_OPERATION, "The operation is invalid for this handle." },
    { ERROR_INTERNET_OPERATION_CANCELLED, "The operation was canceled." },
    { ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The handle is not in the right state for the operation." },
    { ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established." },
    { ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally." },
    { ERROR_INTERNET_CONNECTION_RESET, "The connection with the server was reset." },
    { ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR, "A redirect from a secure to a non-secure connection was refused." },
    { ERROR_INTERNET_INVALID_CA, "The server's certificate is not trusted." },
    { ERROR_HTTP_HEADER_NOT_FOUND, "The requested header could not be found." },
    { ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized response." },
    { ERROR_HTTP_INVALID_QUERY_REQUEST, "The request for header information is invalid." },
    { ERROR_HTTP_REDIRECT_FAILED, "The redirection failed." },
    { ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "A secure connection with the server could not be established." },
    { ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available." },
};

// Extra request headers: "Name: value" lines separated by CR LF.
std::vector<std::string> SplitHeaders(LPCSTR headers, DWORD length)
{
    // A null pointer yields no lines. The text is split at every CR or LF alone, and empty pieces
    // are skipped. So "A: 1\r\nB: 2" gives "A: 1", then the empty piece between CR and LF is
    // dropped, then "B: 2".
    std::vector<std::string> lines;
    if (!headers)
        return lines;
    // A length of (DWORD)-1 means the text is NUL-terminated. Any other length is an upper bound,
    // and strnlen cuts the text short at an earlier NUL.
    std::string text
        = length == static_cast<DWORD>(-1) ? std::string(headers) : std::string(headers, strnlen(headers, length));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// WinInet writes bypass lists with ';' or blanks, curl with commas.
std::string BypassList(const CString& bypass)
{
    std::string list;
    std::string item;
    // Ends the current item. Empty items and "<local>" are dropped, and the rest are joined with
    // commas. For example, "a.test;<local> b.test" gives "a.test,b.test", and runs of separators
    // only make empty items that vanish.
    auto flush = [&] {
        if (!item.empty() && item != "<local>") {
            if (!list.empty())
                list += ',';
            list += item;
        }
        item.clear();
    };
    for (const char* p = bypass.GetString(); *p; ++p) {
        if (*p == ';' || *p == ',' || isspace(static_cast<unsigned char>(*p)))
            flush();
        else
            item += *p;
    }
    flush();
    return list;
}

// 0 when the URL names http or https; otherwise the error OpenURL reports.
DWORD CheckScheme(const char* url)
{
    if (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0)
        return 0;
    const char* p = url;
    while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    if (*p == ':' && p > url)
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return ERROR_INTERNET_INVALID_URL;
}

} // namespace

CInternetException::CInternetException(DWORD dwError)
    : m_dwContext(0)
    , m_dwError(dwError)
{
}

CInternetException::~CInternetException() = default;

// The help context is set to 0 whenever the pointer is given, even if the buffer turns out
// unusable.
BOOL CInternetException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0)
        return FALSE;
    for (const InternetErrorText& entry : kInternetErrors) {
        if (entry.code == m_dwError) {
            // snprintf truncates the table text to nMaxError - 1 characters and always
            // NUL-terminates, so a short buffer still returns TRUE.
            snprintf(lpszError, nMaxError, "%s", entry.text);
            return TRUE;
        }
    }
    // Codes below INTERNET_ERROR_BASE are looked up in the system message table. Higher codes
    // missing from kInternetErrors leave an empty string and return FALSE.
    if (m_dwError < INTERNET_ERROR_BASE) {
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, m_dwError, 0,
            lpszError, nMaxError, nullptr);
        if (length > 0)
            return TRUE;
    }
    lpszError[0] = '\0';
    return FALSE;
}

void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError)
{
    // A zero code means the thread's last error is used, so a caller that just failed a system
    // call can pass 0. The exception is allocated with new and thrown as a pointer, so whoever
    // catches it owns it.
    auto* exception = new CInternetException(dwError ? dwError : GetLastError());
    exception->m_dwContext = dwContext;
    throw exception;
}

// Both timeouts start at 60000 ms, and a null agent falls back to the application name. The proxy
// name and bypass list are stored as given and only read when OpenURL builds transfer settings.
CInternetSession::CInternetSession(LPCSTR pstrAgent, DWORD_PTR dwContext, DWORD dwAccessType, LPCSTR pstrProxyName,
    LPCSTR pstrProxyBypass, DWORD dwFlags)
    : m_dwContext(dwContext)
    , m_dwAccessType(dwAccessType)
    , m_strAgent(pstrAgent ? pstrAgent : AfxGetAppName())
    , m_strProxy(pstrProxyName)
    , m_strProxyBypass(pstrProxyBypass)
    , m_dwConnectTimeout(60000)
    , m_dwReceiveTimeout(60000)
    , m_bOpen(true)
{
    // Asynchronous and cache-only flags are only traced; OpenURL always blocks on the network.
    if (dwFlags & (INTERNET_FLAG_ASYNC | INTERNET_FLAG_FROM_CACHE))
        TORVANE_FIXME(
            "flags %#lx ignored: every call blocks and goes to the network", static_cast<unsigned long>(dwFlags));
    if (dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG && dwAccessType != INTERNET_OPEN_TYPE_DIRECT
        && dwAccessType != INTERNET_OPEN_TYPE_PROXY)
        TORVANE_FIXME("access type %lu taken for the preconfigured one", static_cast<unsigned long>(dwAccessType));
}

CInternetSession::~CInternetSession()
{
    Close();
}

// Only marks the session closed, so later OpenURL calls throw. Files already returned hold their
// own transfers and are not touched.
void CInternetSession::Close()
{
    m_bOpen = false;
}

// The third argument is not used. Both receive-timeout options write the same field, so whichever
// was set last applies to both.
BOOL CInternetSession::SetOption(DWORD dwOption, DWORD dwValue, DWORD)
{
    switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: m_dwConnectTimeout = dwValue; return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: m_dwReceiveTimeout = dwValue; return TRUE;
    default:
        TORVANE_FIXME("option %lu not supported", static_cast<unsigned long>(dwOption));
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
}

BOOL CInternetSession::QueryOption(DWORD dwOption, DWORD& dwValue) const
{
    switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: dwValue = m_dwConnectTimeout; return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: dwValue = m_dwReceiveTimeout; return TRUE;
    default:
        TORVANE_FIXME("option %lu not supported", static_cast<unsigned long>(dwOption));
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
}

CStdioFile* CInternetSession::OpenURL(
    LPCSTR pstrURL, DWORD_PTR dwContext, DWORD dwFlags, LPCSTR pstrHeaders, DWORD dwHeadersLength)
{
    // The checks run in order: closed session, then null URL, then scheme. A closed session
    // therefore reports the handle state even when the URL is bad too.
    if (!m_bOpen)
        AfxThrowInternetException(dwContext, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (!pstrURL)
        AfxThrowInternetException(dwContext, ERROR_INTERNET_INVALID_URL);
    if (DWORD error = CheckScheme(pstrURL)) {
        TORVANE_WARN("%s: http and https only", pstrURL);
        AfxThrowInternetException(dwContext, error);
    }

    // Session values are copied into the settings on each call, so a SetOption change affects only
    // files opened afterwards.
    TransferSettings settings;
    settings.agent = m_strAgent.GetString();
    settings.accessType = m_dwAccessType;
    settings.proxy = m_strProxy.GetString();
    settings.proxyBypass = BypassList(m_strProxyBypass);
    settings.connectTimeout = m_dwConnectTimeout;
    settings.receiveTimeout = m_dwReceiveTimeout;

    auto transfer = std::make_unique<HttpTransfer>();
    // Open returns once the final response's headers are complete or body bytes arrive. Name,
    // connection and certificate failures therefore throw here rather than on the first read. On
    // failure the unique_ptr frees the transfer before the throw.
    if (DWORD error = transfer->Open(pstrURL, dwFlags, SplitHeaders(pstrHeaders, dwHeadersLength), settings))
        AfxThrowInternetException(dwContext, error);
    // release hands ownership of the transfer to the CHttpFile.
    return new CHttpFile(transfer.release(), pstrURL, dwContext);
}
