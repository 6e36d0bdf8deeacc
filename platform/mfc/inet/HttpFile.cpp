// CInternetFile and CHttpFile over an HttpTransfer.
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "Transfer.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(inet);

using torvane::platform::HttpTransfer;

namespace
{

struct HeaderName {
    DWORD level;
    const char* name;
};

// Levels not listed here are handled by QueryInfo itself, read as HTTP_QUERY_CUSTOM, or rejected
// as unsupported.
const HeaderName kHeaderNames[] = {
    { HTTP_QUERY_MIME_VERSION, "MIME-Version" },
    { HTTP_QUERY_CONTENT_TYPE, "Content-Type" },
    { HTTP_QUERY_CONTENT_TRANSFER_ENCODING, "Content-Transfer-Encoding" },
    { HTTP_QUERY_CONTENT_ID, "Content-ID" },
    { HTTP_QUERY_CONTENT_DESCRIPTION, "Content-Description" },
    { HTTP_QUERY_CONTENT_LENGTH, "Content-Length" },
    { HTTP_QUERY_CONTENT_LANGUAGE, "Content-Language" },
    { HTTP_QUERY_ALLOW, "Allow" },
    { HTTP_QUERY_PUBLIC, "Public" },
    { HTTP_QUERY_DATE, "Date" },
    { HTTP_QUERY_EXPIRES, "Expires" },
    { HTTP_QUERY_LAST_MODIFIED, "Last-Modified" },
    { HTTP_QUERY_MESSAGE_ID, "Message-ID" },
    { HTTP_QUERY_URI, "URI" },
    { HTTP_QUERY_DERIVED_FROM, "Derived-From" },
    { HTTP_QUERY_COST, "Cost" },
    { HTTP_QUERY_LINK, "Link" },
    { HTTP_QUERY_PRAGMA, "Pragma" },
    { HTTP_QUERY_CONNECTION, "Connection" },
    { HTTP_QUERY_ACCEPT, "Accept" },
    { HTTP_QUERY_ACCEPT_CHARSET, "Accept-Charset" },
    { HTTP_QUERY_ACCEPT_ENCODING, "Accept-Encoding" },
    { HTTP_QUERY_ACCEPT_LANGUAGE, "Accept-Language" },
    { HTTP_QUERY_AUTHORIZATION, "Authorization" },
    { HTTP_QUERY_CONTENT_ENCODING, "Content-Encoding" },
    { HTTP_QUERY_FORWARDED, "Forwarded" },
    { HTTP_QUERY_FROM, "From" },
    { HTTP_QUERY_IF_MODIFIED_SINCE, "If-Modified-Since" },
    { HTTP_QUERY_LOCATION, "Location" },
    { HTTP_QUERY_ORIG_URI, "Orig-URI" },
    { HTTP_QUERY_REFERER, "Referer" },
    { HTTP_QUERY_RETRY_AFTER, "Retry-After" },
    { HTTP_QUERY_SERVER, "Server" },
    { HTTP_QUERY_TITLE, "Title" },
    { HTTP_QUERY_USER_AGENT, "User-Agent" },
    { HTTP_QUERY_WWW_AUTHENTICATE, "WWW-Authenticate" },
    { HTTP_QUERY_PROXY_AUTHENTICATE, "Proxy-Authenticate" },
    { HTTP_QUERY_ACCEPT_RANGES, "Accept-Ranges" },
    { HTTP_QUERY_SET_COOKIE, "Set-Cookie" },
    { HTTP_QUERY_COOKIE, "Cookie" },
    { HTTP_QUERY_REFRESH, "Refresh" },
    { HTTP_QUERY_CONTENT_DISPOSITION, "Content-Disposition" },
    { HTTP_QUERY_AGE, "Age" },
    { HTTP_QUERY_CACHE_CONTROL, "Cache-Control" },
    { HTTP_QUERY_CONTENT_BASE, "Content-Base" },
    { HTTP_QUERY_CONTENT_LOCATION, "Content-Location" },
    { HTTP_QUERY_CONTENT_MD5, "Content-MD5" },
    { HTTP_QUERY_CONTENT_RANGE, "Content-Range" },
    { HTTP_QUERY_ETAG, "ETag" },
    { HTTP_QUERY_HOST, "Host" },
    { HTTP_QUERY_IF_MATCH, "If-Match" },
    { HTTP_QUERY_IF_NONE_MATCH, "If-None-Match" },
    { HTTP_QUERY_IF_RANGE, "If-Range" },
    { HTTP_QUERY_IF_UNMODIFIED_SINCE, "If-Unmodified-Since" },
    { HTTP_QUERY_MAX_FORWARDS, "Max-Forwards" },
    { HTTP_QUERY_PROXY_AUTHORIZATION, "Proxy-Authorization" },
    { HTTP_QUERY_RANGE, "Range" },
    { HTTP_QUERY_TRANSFER_ENCODING, "Transfer-Encoding" },
    { HTTP_QUERY_UPGRADE, "Upgrade" },
    { HTTP_QUERY_VARY, "Vary" },
    { HTTP_QUERY_VIA, "Via" },
    { HTTP_QUERY_WARNING, "Warning" },
};

const char* HeaderNameOf(DWORD level)
{
    // Linear search; the first matching entry wins.
    for (const HeaderName& entry : kHeaderNames)
        if (entry.level == level)
            return entry.name;
    return nullptr;
}

// The value of the index-th header line of that name in `lines` (which may
// start with a status line); false when there is none.
bool FindHeader(const std::vector<std::string>& lines, const std::string& name, DWORD index, std::string& value)
{
    DWORD seen = 0;
    for (const std::string& line : lines) {
        // The name must be followed directly by ':' and is compared case-insensitively, so a name
        // that is only a prefix, like Content against Content-Type, does not match.
        if (line.size() <= name.size() || line[name.size()] != ':'
            || strncasecmp(line.c_str(), name.c_str(), name.size()) != 0)
            continue;
        // index counts matching lines only; index 1 picks the second Set-Cookie line.
        if (seen++ < index)
            continue;
        // Spaces and tabs are trimmed at both ends; a blank value comes back empty yet still
        // counts as found.
        size_t start = line.find_first_not_of(" \t", name.size() + 1);
        size_t end = line.find_last_not_of(" \t");
        value = start == std::string::npos ? std::string() : line.substr(start, end - start + 1);
        return true;
    }
    return false;
}

// A decimal number that fits 32 bits, blanks around it allowed.
bool ParseNumber(const std::string& text, DWORD& number)
{
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos || !isdigit(static_cast<unsigned char>(text[i])))
        return false;
    unsigned long long value = 0;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Checked after each digit, so "4294967296" fails on its last digit.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    // Only blanks may follow the digits: "12 " passes, "12a" fails.
    if (text.find_first_not_of(" \t", i) != std::string::npos)
        return false;
    number = static_cast<DWORD>(value);
    return true;
}

} // namespace

// --- CInternetFile -------------------------------------------------------------

CInternetFile::CInternetFile(HttpTransfer* pTransfer, LPCSTR pstrURL, DWORD_PTR dwContext)
    : m_pTransfer(pTransfer)
    , m_dwContext(dwContext)
    , m_nPosition(0)
    , m_strURL(pstrURL)
{
    // File operations report the URL as their file name.
    m_strFileName = pstrURL;
}

CInternetFile::~CInternetFile()
{
    // The file owns the transfer and deletes it here, not in Close.
    delete m_pTransfer;
    m_pTransfer = nullptr;
}

UINT CInternetFile::Read(void* lpvBuf, UINT nCount)
{
    if (!m_pTransfer || !m_pTransfer->IsOpen())
        AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (nCount == 0)
        return 0;
    size_t got = 0;
    DWORD error = m_pTransfer->Read(static_cast<char*>(lpvBuf), nCount, got);
    // The position advances by what arrived even when the same read also reports an error and
    // throws.
    m_nPosition += got;
    if (error)
        AfxThrowInternetException(m_dwContext, error);
    return static_cast<UINT>(got);
}

BOOL CInternetFile::ReadString(CString& rString)
{
    rString.Empty();
    bool any = false;
    char c;
    // Each byte goes through Read, so transfer errors throw; a zero-byte read ends the line, and
    // the newline and '\r' are handled as in CStdioFile.
    while (Read(&c, 1) == 1) {
        any = true;
        if (c == '\n')
            break;
        rString.AppendChar(c);
    }
    if (!rString.IsEmpty() && rString[rString.GetLength() - 1] == '\r')
        rString.Truncate(rString.GetLength() - 1);
    return any ? TRUE : FALSE;
}

LPSTR CInternetFile::ReadString(LPSTR pstr, UINT nMax)
{
    if (!pstr || nMax == 0)
        return nullptr;
    UINT length = 0;
    char c;
    // Stops one byte short of nMax to leave room for the terminator and keeps the newline; with
    // nMax 4 and "abcdef" pending, it stores "abc".
    while (length + 1 < nMax && Read(&c, 1) == 1) {
        pstr[length++] = c;
        if (c == '\n')
            break;
    }
    pstr[length] = '\0';
    return length > 0 ? pstr : nullptr;
}

void CInternetFile::Write(const void*, UINT)
{
    TORVANE_WARN("%s is read only", m_strFileName.GetString());
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INVALID_OPERATION);
}

void CInternetFile::WriteString(LPCSTR)
{
    TORVANE_WARN("%s is read only", m_strFileName.GetString());
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INVALID_OPERATION);
}

ULONGLONG CInternetFile::Seek(LONGLONG, UINT)
{
    TORVANE_FIXME("%s is read as it arrives, with no seeking", m_strFileName.GetString());
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INVALID_OPERATION);
}

void CInternetFile::SetLength(ULONGLONG)
{
    TORVANE_WARN("%s is read only", m_strFileName.GetString());
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INVALID_OPERATION);
}

ULONGLONG CInternetFile::GetLength() const
{
    // Reports the transfer's Available count, or 0 once no transfer remains.
    return m_pTransfer ? m_pTransfer->Available() : 0;
}

ULONGLONG CInternetFile::GetPosition() const
{
    return m_nPosition;
}

void CInternetFile::Flush() { }

void CInternetFile::Close()
{
    // Closes the transfer but keeps the object; only the destructor deletes it.
    if (m_pTransfer)
        m_pTransfer->Close();
}

void CInternetFile::Abort()
{
    Close();
}

// --- CHttpFile -------------------------------------------------------------------

CHttpFile::CHttpFile(HttpTransfer* pTransfer, LPCSTR pstrURL, DWORD_PTR dwContext)
    : CInternetFile(pTransfer, pstrURL, dwContext)
{
}

CHttpFile::~CHttpFile() = default;

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, LPVOID lpvBuffer, LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) const
{
    if (!lpdwBufferLength) {
        TORVANE_WARN("no buffer length");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!m_pTransfer || !m_pTransfer->IsOpen()) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    // The low bits choose what to fetch; the flags choose request or response headers and text or
    // number output.
    const DWORD level = dwInfoLevel & HTTP_QUERY_HEADER_MASK;
    const bool request = (dwInfoLevel & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
    const bool number = (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    if (dwInfoLevel & HTTP_QUERY_FLAG_SYSTEMTIME) {
        TORVANE_FIXME("level %#lx: no times as SYSTEMTIME", static_cast<unsigned long>(dwInfoLevel));
        SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
        return FALSE;
    }
    // Response headers are expected to begin with the status line, which the status queries below
    // read.
    const std::vector<std::string>& lines = request ? m_pTransfer->RequestHeaders() : m_pTransfer->ResponseHeaders();
    const DWORD index = lpdwIndex ? *lpdwIndex : 0;
    const std::string statusLine = request || lines.empty() ? std::string() : lines[0];
    std::string value;
    bool found = true;
    switch (level) {
    case HTTP_QUERY_STATUS_CODE:
    case HTTP_QUERY_STATUS_TEXT:
    case HTTP_QUERY_VERSION: {
        // "HTTP/1.1 404 Not Found"
        size_t first = statusLine.find(' ');
        size_t second = first == std::string::npos ? std::string::npos : statusLine.find(' ', first + 1);
        // Status queries succeed only for the response, at index 0, when the line has a space:
        // "HTTP/1.1 404 Not Found" gives version "HTTP/1.1", code "404" and text "Not Found".
        found = !request && index == 0 && first != std::string::npos;
        if (level == HTTP_QUERY_VERSION)
            value = statusLine.substr(0, first);
        else if (level == HTTP_QUERY_STATUS_CODE)
            value = found
                ? statusLine.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)
                : std::string();
        else
            value = second == std::string::npos ? std::string() : statusLine.substr(second + 1);
        break;
    }
    case HTTP_QUERY_REQUEST_METHOD:
        // Requests are always reported as GET, matching GetVerb.
        found = index == 0;
        value = "GET";
        break;
    case HTTP_QUERY_RAW_HEADERS:
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
        const bool crlf = level == HTTP_QUERY_RAW_HEADERS_CRLF;
        // RAW_HEADERS puts a NUL after each line; the CRLF form ends each line with CRLF and adds
        // a blank line, so {"HTTP/1.1 200 OK", "A: b"} becomes "HTTP/1.1 200 OK\r\nA: b\r\n\r\n".
        for (const std::string& line : lines) {
            value += line;
            value += crlf ? std::string("\r\n") : std::string(1, '\0');
        }
        if (crlf)
            value += "\r\n";
        found = index == 0;
        break;
    }
    default: {
        std::string name;
        if (level == HTTP_QUERY_CUSTOM) {
            // For a custom query, the caller's buffer holds the header name on input and receives
            // the value on output.
            if (!lpvBuffer) {
                TORVANE_WARN("HTTP_QUERY_CUSTOM without a header name");
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            name = static_cast<const char*>(lpvBuffer);
        } else if (const char* known = HeaderNameOf(level)) {
            name = known;
        } else {
            TORVANE_FIXME("level %lu not supported", static_cast<unsigned long>(level));
            SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
            return FALSE;
        }
        found = FindHeader(lines, name, index, value);
        break;
    }
    }
    if (!found) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    if (number) {
        DWORD result;
        if (!ParseNumber(value, result)) {
            SetLastError(ERROR_HTTP_INVALID_HEADER);
            return FALSE;
        }
        // A buffer that is too small, or missing, gets the 4 bytes it needs written back along
        // with ERROR_INSUFFICIENT_BUFFER.
        if (*lpdwBufferLength < sizeof(DWORD) || !lpvBuffer) {
            *lpdwBufferLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        memcpy(lpvBuffer, &result, sizeof result);
        *lpdwBufferLength = sizeof(DWORD);
    } else {
        // Text needs room for a terminator: on failure the length reported includes it, on success
        // it does not, so "404" asks for 4 and then reports 3.
        if (!lpvBuffer || *lpdwBufferLength < value.size() + 1) {
            *lpdwBufferLength = static_cast<DWORD>(value.size() + 1);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        memcpy(lpvBuffer, value.data(), value.size());
        static_cast<char*>(lpvBuffer)[value.size()] = '\0';
        *lpdwBufferLength = static_cast<DWORD>(value.size());
    }
    // The index moves on only after a success, so callers can loop over repeated headers until one
    // is not found.
    if (lpdwIndex)
        *lpdwIndex = index + 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, CString& str, LPDWORD lpdwIndex) const
{
    str.Empty();
    // The number flag is cleared so this form always returns text.
    dwInfoLevel &= ~static_cast<DWORD>(HTTP_QUERY_FLAG_NUMBER);
    DWORD index = lpdwIndex ? *lpdwIndex : 0;
    DWORD length = 0;
    char probe[1];
    // A zero-length first call fails with ERROR_INSUFFICIENT_BUFFER and leaves the needed size,
    // terminator included, in length.
    if (QueryInfo(dwInfoLevel, probe, &length, &index)) {
        if (lpdwIndex)
            *lpdwIndex = index;
        return TRUE;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    // length already counts the terminator, so the buffer has room for the value and its NUL.
    char* buffer = str.GetBuffer(static_cast<int>(length));
    BOOL ok = QueryInfo(dwInfoLevel, buffer, &length, lpdwIndex);
    // On success length excludes the terminator; on failure the string is left empty.
    str.ReleaseBufferSetLength(ok ? static_cast<int>(length) : 0);
    return ok;
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, DWORD& dwResult, LPDWORD lpdwIndex) const
{
    // The length is exactly one DWORD, so the numeric form fits.
    DWORD length = sizeof dwResult;
    return QueryInfo(dwInfoLevel | HTTP_QUERY_FLAG_NUMBER, &dwResult, &length, lpdwIndex);
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const
{
    // The status code comes back as a number: "404" gives 404.
    return QueryInfo(HTTP_QUERY_STATUS_CODE, dwStatusCode);
}

CString CHttpFile::GetVerb() const
{
    return CString("GET");
}

CString CHttpFile::GetFileURL() const
{
    return m_strURL;
}
