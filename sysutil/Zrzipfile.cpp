#include <torvane/Zrzipfile.h>

#include "sysutil/Unzip.h"

using namespace torvane::sysutil;

namespace
{

// Closes the archive on every way out, a cancelled thread's included.
class CArchive
{
public:
    explicit CArchive(HUNZIP hZip)
        : m_hZip(hZip)
    {
    }
    ~CArchive() { UnzipClose(m_hZip); }
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    HUNZIP Get() const { return m_hZip; }

private:
    HUNZIP m_hZip;
};

} // namespace

CZrzipfile::CZrzipfile() { }

CZrzipfile::~CZrzipfile() { }

TORVANE_PASSES_CANCEL bool CZrzipfile::ExtractZipFile(
    CString strZipFile, CString strFolder, unsigned long& dwIndex, unsigned long& dwCount)
{
    try {
        // Everything is reached through the target folder's descriptor: the
        // process's current folder, which other threads rely on, is never
        // changed.
        CArchive archive(UnzipOpen(strZipFile, strFolder));
        if (!archive.Get())
            return false;

        UnzipEntryInfo archiveInfo;
        UnzipGetEntry(archive.Get(), UNZIP_ARCHIVE, archiveInfo);
        dwCount = static_cast<unsigned long>(archiveInfo.nCount);

        for (long i = 0; i < archiveInfo.nCount; ++i) {
            dwIndex = static_cast<unsigned long>(i);
            UnzipEntryInfo entry;
            if (!UnzipGetEntry(archive.Get(), i, entry)) {
                SetLastError(ERROR_INVALID_DATA);
                return false;
            }
            if (UnzipEntry(archive.Get(), i, entry.strName.c_str()) != UNZIP_OK)
                return false;
        }
        return true;
    }
    TORVANE_CATCH_CANCEL
    catch (...)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}
