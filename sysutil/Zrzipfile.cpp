#include <torvane/Zrzipfile.h>

#include <vector>

#include "sysutil/Unzip.h"

using namespace torvane::sysutil;

namespace
{

// The current folder, saved for the length of a call and restored on every
// way out. Folders longer than the platform's path length are kept whole
// rather than cut.
class CCurrentFolder
{
public:
    CCurrentFolder()
    {
        char szFolder[MAX_PATH];
        DWORD dwLength = GetCurrentDirectoryA(sizeof szFolder, szFolder);
        if (dwLength > 0 && dwLength < sizeof szFolder) {
            m_strFolder.assign(szFolder, dwLength);
        } else if (dwLength >= sizeof szFolder) {
            std::vector<char> longer(dwLength + 1);
            DWORD dwAgain = GetCurrentDirectoryA(static_cast<DWORD>(longer.size()), longer.data());
            if (dwAgain > 0 && dwAgain < longer.size())
                m_strFolder.assign(longer.data(), dwAgain);
        }
    }
    ~CCurrentFolder()
    {
        if (!m_strFolder.empty())
            SetCurrentDirectoryA(m_strFolder.c_str());
    }
    CCurrentFolder(const CCurrentFolder&) = delete;
    CCurrentFolder& operator=(const CCurrentFolder&) = delete;

private:
    std::string m_strFolder;
};

} // namespace

CZrzipfile::CZrzipfile() { }

CZrzipfile::~CZrzipfile() { }

bool CZrzipfile::ExtractZipFile(CString strZipFile, CString strFolder, unsigned long& dwIndex, unsigned long& dwCount)
{
    CCurrentFolder savedFolder;
    // Unpacking into whatever folder happens to be current would scatter the
    // entries where the caller did not ask for them.
    if (!SetCurrentDirectoryA(strFolder))
        return false;

    HUNZIP hZip = UnzipOpen(strZipFile);
    if (!hZip)
        return false;

    UnzipEntryInfo archiveInfo;
    UnzipGetEntry(hZip, UNZIP_ARCHIVE, archiveInfo);
    dwCount = static_cast<unsigned long>(archiveInfo.nCount);

    bool bResult = true;
    for (long i = 0; i < archiveInfo.nCount; ++i) {
        dwIndex = static_cast<unsigned long>(i);
        UnzipEntryInfo entry;
        if (!UnzipGetEntry(hZip, i, entry) || UnzipEntry(hZip, i, entry.strName.c_str()) != UNZIP_OK) {
            bResult = false;
            break;
        }
    }
    UnzipClose(hZip);
    return bResult;
}
