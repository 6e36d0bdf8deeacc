// The unzip component behind CZrzipfile: a handle-based reader of ZIP
// archives (stored and deflated entries) that unpacks entries below a folder
// opened once with the archive. Entries are written through that folder's
// descriptor, never through the current folder and never through a link
// inside the folder.
//
// Only sysutil/ uses it. Paths are in the library's form.
#pragma once

#include <string>

#include <torvane/platform.h>

namespace torvane::sysutil
{

struct UnzipArchive;
typedef UnzipArchive* HUNZIP;

// Index that asks UnzipGetEntry about the archive as a whole.
const long UNZIP_ARCHIVE = -1;

// Results of UnzipEntry: 0 when the entry was written.
enum UnzipResult {
    UNZIP_OK = 0,
    UNZIP_BAD_ARGUMENT, // no archive, an index out of range, no name
    UNZIP_BAD_NAME, // absolute, drive-prefixed or with a ".." component
    UNZIP_BAD_ARCHIVE, // the archive's structures cannot be read
    UNZIP_UNSUPPORTED, // encrypted, or a method other than stored and deflate
    UNZIP_CORRUPT, // broken compressed data, wrong size or CRC-32
    UNZIP_WRITE, // a folder or the file could not be created or written, or a
                 // folder of its path is a link
};

struct UnzipEntryInfo {
    long nCount = 0; // for UNZIP_ARCHIVE: the number of entries
    std::string strName; // for an entry: its stored name, folder part included
    bool bFolder = false; // the entry is a folder (its name ends in a separator)
    bool bUtf8Name = false; // the archive marks the name as UTF-8 (flag bit 11)
    ULONGLONG nSize = 0; // uncompressed size
};

// Opens the folder pszFolder (following links on its path: the caller chose
// it) as the folder below which entries are unpacked, then the archive, a
// relative pszArchive being taken from that folder. An archive without
// entries opens (with a count of 0). Null, with the last error set, when the
// folder cannot be opened, the file cannot be read or is no ZIP archive; an
// archive that is not a regular file (a FIFO, a device, a folder) is refused
// with ERROR_ACCESS_DENIED without waiting on it.
HUNZIP UnzipOpen(const char* pszArchive, const char* pszFolder);

// Information about the archive (nIndex UNZIP_ARCHIVE) or about entry nIndex.
bool UnzipGetEntry(HUNZIP hZip, long nIndex, UnzipEntryInfo& info);

// Unpacks entry nIndex to pszName, relative to the folder opened with the
// archive. pszName is read in the entry's name encoding: UTF-8 when the
// archive marks the name so (bUtf8Name), else the ANSI code page; on disk it
// is UTF-8. A folder entry creates the folder; a file entry creates the
// missing folders of its path, then the file, replacing an existing one (or
// a link of that name, not what it points to). A folder of the path that is
// a link fails the entry: nothing is written through it. The file is written
// beside its destination and renamed over it only when complete and intact,
// so a failed entry leaves any earlier file of that name as it was. Times
// and attributes come from the archive. Names that are absolute, carry a
// drive, contain a ".." component or are no text in their encoding are
// refused before anything is written.
int UnzipEntry(HUNZIP hZip, long nIndex, const char* pszName);

// Frees the archive; a null handle is ignored.
void UnzipClose(HUNZIP hZip);

// Whether an entry name stays below the folder it is unpacked into.
bool IsContainedEntryName(const char* pszName);

} // namespace torvane::sysutil
