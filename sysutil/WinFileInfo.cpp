/*
 * Loads a file's Windows version resource into a fixed buffer and answers queries from it, so
 * OpenWinFile must run first. It takes the first language and code-page pair from the translation
 * table and keeps a pointer to the fixed version block. The numeric getters read that block, and
 * the string getters build a StringFileInfo path from the saved pair.
 */
#include <torvane/WinFileInfo.h>

#include <stdio.h>
#include <string.h>

namespace
{

// GetFileVersionInfoA is told the buffer holds this many bytes, so larger resources are refused
// instead of being cut short.
const DWORD kMaxInfoSize = 4096;
const UINT kFixedFileInfoSize = 52;
static_assert(sizeof(VS_FIXEDFILEINFO) == kFixedFileInfoSize, "the fixed part is 52 bytes");

} // namespace

CWinFileInfo::CWinFileInfo()
    : m_dwLangCharset(0)
    , m_dwInfoSize(0)
    , m_pFixedFileInfo(nullptr)
{
    memset(m_VersionInfo, 0, sizeof m_VersionInfo);
}

CWinFileInfo::~CWinFileInfo() { }

bool CWinFileInfo::OpenWinFile(const char* pszFileName)
{
    // Reset first so that a failed reopen keeps nothing from a file opened earlier.
    m_dwLangCharset = 0;
    m_dwInfoSize = 0;
    m_pFixedFileInfo = nullptr;
    memset(m_VersionInfo, 0, sizeof m_VersionInfo);

    DWORD dwHandle = 0;
    DWORD dwSize = GetFileVersionInfoSizeA(pszFileName, &dwHandle);
    // A size of 0 means the file has no version resource or could not be read.
    if (dwSize == 0 || dwSize > kMaxInfoSize)
        return false;
    m_dwInfoSize = dwSize;
    if (GetFileVersionInfoA(pszFileName, 0, kMaxInfoSize, m_VersionInfo)) {
        LPVOID pTranslation = nullptr;
        UINT uLength = 0;
        if (VerQueryValueA(m_VersionInfo, "\\VarFileInfo\\Translation", &pTranslation, &uLength) && pTranslation
            && uLength >= 4) {
            const BYTE* p = static_cast<const BYTE*>(pTranslation);
            // The bytes are read explicitly as little-endian: 09 04 B0 04 gives language 0x0409
            // and code page 0x04B0, so m_dwLangCharset is 0x040904B0.
            const DWORD dwLanguage = p[0] | (p[1] << 8);
            const DWORD dwCodePage = p[2] | (p[3] << 8);
            m_dwLangCharset = dwLanguage * 65536 + dwCodePage;
        }
        LPVOID pFixed = nullptr;
        // The fixed block is accepted only at exactly 52 bytes. The pointer aims into
        // m_VersionInfo, so it stays valid until the next OpenWinFile.
        if (VerQueryValueA(m_VersionInfo, "\\", &pFixed, &uLength) && uLength == kFixedFileInfoSize && pFixed) {
            m_pFixedFileInfo = static_cast<VS_FIXEDFILEINFO*>(pFixed);
            return true;
        }
    }
    // Whatever was loaded is dropped, so that no string query answers from
    // a resource that was refused.
    m_dwLangCharset = 0;
    m_dwInfoSize = 0;
    memset(m_VersionInfo, 0, sizeof m_VersionInfo);
    return false;
}

VS_FIXEDFILEINFO* CWinFileInfo::GetFixedFileInfo()
{
    return m_pFixedFileInfo;
}

bool CWinFileInfo::GetFileVersion(unsigned long& dwVersionMS, unsigned long& dwVersionLS)
{
    // With no fixed block, both halves are 0 and the result is false.
    dwVersionMS = m_pFixedFileInfo ? m_pFixedFileInfo->dwFileVersionMS : 0;
    dwVersionLS = m_pFixedFileInfo ? m_pFixedFileInfo->dwFileVersionLS : 0;
    return m_pFixedFileInfo != nullptr;
}

bool CWinFileInfo::GetProductVersion(unsigned long& dwVersionMS, unsigned long& dwVersionLS)
{
    dwVersionMS = m_pFixedFileInfo ? m_pFixedFileInfo->dwProductVersionMS : 0;
    dwVersionLS = m_pFixedFileInfo ? m_pFixedFileInfo->dwProductVersionLS : 0;
    return m_pFixedFileInfo != nullptr;
}

const char* CWinFileInfo::QueryValue(const char* pszName)
{
    if (!pszName)
        return nullptr;
    char szSubBlock[128];
    // Gives "\StringFileInfo\040904b0\FileVersion" for the pair above, or "00000000" when no
    // translation was found.
    int nLength = snprintf(szSubBlock, sizeof szSubBlock, "\\StringFileInfo\\%08lx\\%s",
        static_cast<unsigned long>(m_dwLangCharset), pszName);
    // snprintf returns the length it needed, so a too-long name is rejected instead of querying a
    // truncated key.
    if (nLength < 0 || static_cast<size_t>(nLength) >= sizeof szSubBlock)
        return nullptr; // the path would not fit
    LPVOID pValue = nullptr;
    UINT uLength = 0;
    if (!VerQueryValueA(m_VersionInfo, szSubBlock, &pValue, &uLength) || !pValue)
        return nullptr;
    // Points into m_VersionInfo and is valid until the next OpenWinFile.
    return static_cast<const char*>(pValue);
}

const char* CWinFileInfo::GetFileVersion()
{
    return QueryValue("FileVersion");
}

const char* CWinFileInfo::GetProductVersion()
{
    return QueryValue("ProductVersion");
}

const char* CWinFileInfo::GetInternalName()
{
    return QueryValue("InternalName");
}

const char* CWinFileInfo::GetCompanyName()
{
    return QueryValue("CompanyName");
}

const char* CWinFileInfo::GetLegalCopyright()
{
    return QueryValue("LegalCopyright");
}

const char* CWinFileInfo::GetOriginalFilename()
{
    return QueryValue("OriginalFilename");
}

const char* CWinFileInfo::GetProductName()
{
    return QueryValue("ProductName");
}

const char* CWinFileInfo::GetFileDescription()
{
    return QueryValue("FileDescription");
}
