// MFC's internet session classes for HTTP: CInternetSession, OpenURL and the
// HTTP file it returns, and CInternetException. Part of the utility
// configuration only (it brings libcurl along).
//
// What they do here:
// - OpenURL fetches http and https URLs with GET. Any other scheme (ftp,
//   gopher, file, none) fails with ERROR_INTERNET_UNRECOGNIZED_SCHEME or
//   ERROR_INTERNET_INVALID_URL: nothing but HTTP is ever opened, and no
//   local file is reached through a URL.
// - Redirects are followed (up to 20; INTERNET_FLAG_NO_AUTO_REDIRECT keeps
//   the redirect itself) to http and https only, and from https to https
//   only unless INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP is given; a redirect
//   elsewhere fails the request.
// - https certificates are always checked against the system's authorities.
// - OpenURL returns once the final response's headers are in; Read then
//   hands the body over in blocks of the size asked, as it arrives: a Read
//   returns fewer bytes than asked only at the end of the body. Nothing is
//   cached or kept beyond one network block.
// - A body cut short (fewer bytes than the Content-Length announced, or a
//   chunked body without its end) is an error, not an end: Read throws.
// - A response framed both by Content-Length and by Transfer-Encoding has
//   no trustworthy end (RFC 9112, 6.3): OpenURL throws
//   ERROR_HTTP_INVALID_SERVER_RESPONSE, as for other malformed responses.
// - Waits are bounded: connecting (TLS included) by the connect time-out,
//   60 seconds; once connected, waiting for the response or for more of
//   the body by the receive time-out, 60 seconds without a byte. The two
//   never add up. SetOption changes both.
// - The access type's proxy: INTERNET_OPEN_TYPE_PRECONFIG takes the system's
//   proxy settings (the http_proxy, https_proxy and no_proxy environment
//   variables), INTERNET_OPEN_TYPE_DIRECT none, INTERNET_OPEN_TYPE_PROXY the
//   one named.
// Failures throw a CInternetException (as a pointer, see Object.h) whose
// m_dwError is a WinInet error code.
#pragma once

#include <torvane/platform/mfc/File.h>
#include <torvane/platform/mfc/Object.h>
#include <torvane/platform/mfc/String.h>
#include <torvane/platform/win32/types.h>
#include <torvane/platform/win32/wininet.h>

namespace torvane::platform
{
class HttpTransfer;
}

class TORVANE_PLATFORM_API CInternetException : public CException
{
public:
    explicit CInternetException(DWORD dwError);
    ~CInternetException() override;

    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    DWORD_PTR m_dwContext;
    DWORD m_dwError;
};

// Throws a new CInternetException; dwError 0 takes GetLastError().
[[noreturn]] TORVANE_PLATFORM_API void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError = 0);

class CHttpFile;

class TORVANE_PLATFORM_API CInternetSession : public CObject
{
public:
    // pstrAgent null: the application's name (AfxGetAppName) is the
    // User-Agent. pstrProxyBypass: host names separated by ';', ',' or blanks.
    // INTERNET_FLAG_ASYNC is not supported and ignored: every call blocks.
    explicit CInternetSession(LPCSTR pstrAgent = nullptr, DWORD_PTR dwContext = 1,
        DWORD dwAccessType = PRE_CONFIG_INTERNET_ACCESS, LPCSTR pstrProxyName = nullptr,
        LPCSTR pstrProxyBypass = nullptr, DWORD dwFlags = 0);
    ~CInternetSession() override;
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Sends a GET for the URL and waits for the response's headers. The
    // result is a CHttpFile, which the caller closes and deletes. Extra
    // request headers are "Name: value" lines separated by CR LF
    // (dwHeadersLength -1: up to the terminating zero). Throws a
    // CInternetException on failure.
    CStdioFile* OpenURL(LPCSTR pstrURL, DWORD_PTR dwContext = 1, DWORD dwFlags = INTERNET_FLAG_TRANSFER_ASCII,
        LPCSTR pstrHeaders = nullptr, DWORD dwHeadersLength = 0);

    // INTERNET_OPTION_CONNECT_TIMEOUT and INTERNET_OPTION_RECEIVE_TIMEOUT
    // (INTERNET_OPTION_DATA_RECEIVE_TIMEOUT alike), in milliseconds, for the
    // files opened afterwards; others fail with ERROR_INTERNET_INVALID_OPTION.
    BOOL SetOption(DWORD dwOption, DWORD dwValue, DWORD dwFlags = 0);
    BOOL QueryOption(DWORD dwOption, DWORD& dwValue) const;

    DWORD_PTR GetContext() const { return m_dwContext; }
    // Ends the session; files already opened stay usable.
    virtual void Close();

private:
    DWORD_PTR m_dwContext;
    DWORD m_dwAccessType;
    CString m_strAgent;
    CString m_strProxy;
    CString m_strProxyBypass;
    DWORD m_dwConnectTimeout;
    DWORD m_dwReceiveTimeout;
    bool m_bOpen;
};

// A file over an internet transfer: read-only, forward-only.
class TORVANE_PLATFORM_API CInternetFile : public CStdioFile
{
public:
    ~CInternetFile() override;

    // Fills the buffer from the body, waiting for the data; fewer bytes than
    // asked (0 included) only at the body's end. Throws a CInternetException
    // when the transfer fails or the file is closed.
    UINT Read(void* lpvBuf, UINT nCount) override;
    BOOL ReadString(CString& rString) override;
    LPSTR ReadString(LPSTR pstr, UINT nMax) override;
    // Not for a GET: throw ERROR_INTERNET_INVALID_OPERATION.
    void Write(const void* lpBuf, UINT nCount) override;
    void WriteString(LPCSTR pstr) override;
    ULONGLONG Seek(LONGLONG lOffset, UINT nFrom) override;
    void SetLength(ULONGLONG dwNewLen) override;
    // The bytes of the body that can be read without waiting.
    ULONGLONG GetLength() const override;
    ULONGLONG GetPosition() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    DWORD_PTR GetContext() const { return m_dwContext; }

protected:
    CInternetFile(torvane::platform::HttpTransfer* pTransfer, LPCSTR pstrURL, DWORD_PTR dwContext);
    torvane::platform::HttpTransfer* m_pTransfer;
    DWORD_PTR m_dwContext;
    ULONGLONG m_nPosition;
    CString m_strURL;
};

class TORVANE_PLATFORM_API CHttpFile : public CInternetFile
{
public:
    ~CHttpFile() override;

    // A header of the final response. With HTTP_QUERY_FLAG_NUMBER the value
    // must be a decimal number that fits 32 bits (written as a DWORD);
    // otherwise it is written as text with its terminating zero, and
    // *lpdwBufferLength gets its length (or, with ERROR_INSUFFICIENT_BUFFER,
    // the size needed). A header the response lacks fails with
    // ERROR_HTTP_HEADER_NOT_FOUND; request headers and HTTP_QUERY_CUSTOM
    // are looked up by the name in lpvBuffer. *lpdwIndex picks the
    // occurrence of a repeated header and is advanced.
    BOOL QueryInfo(DWORD dwInfoLevel, LPVOID lpvBuffer, LPDWORD lpdwBufferLength, LPDWORD lpdwIndex = nullptr) const;
    BOOL QueryInfo(DWORD dwInfoLevel, CString& str, LPDWORD lpdwIndex = nullptr) const;
    // HTTP_QUERY_FLAG_NUMBER is implied.
    BOOL QueryInfo(DWORD dwInfoLevel, DWORD& dwResult, LPDWORD lpdwIndex = nullptr) const;
    BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;

    CString GetVerb() const;
    CString GetFileURL() const;

protected:
    CHttpFile(torvane::platform::HttpTransfer* pTransfer, LPCSTR pstrURL, DWORD_PTR dwContext);
    friend class CInternetSession;
};
