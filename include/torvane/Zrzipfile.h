// ZIP extraction: unpacks every entry of an archive into a folder.
#pragma once

#include <torvane/platform.h>

class TORVANE_API CZrzipfile
{
public:
    CZrzipfile();
    ~CZrzipfile();

    // Unpacks the entries of strZipFile, in archive order, below strFolder
    // (an existing folder), replacing files of the same names. dwCount gets
    // the number of entries before the first is unpacked; dwIndex the index
    // of the entry being unpacked, and after a failure the one that failed.
    // True when every entry was unpacked. A relative strZipFile is taken
    // relative to strFolder. Entries whose names would reach outside
    // strFolder (absolute, with a drive or a ".." component) fail, and so
    // does an entry whose path passes through a symbolic link inside
    // strFolder (strFolder itself may be reached through links). The
    // process's current folder is never changed, so calls on several
    // threads at once do not disturb one another.
    //
    // On failure GetLastError says why; among others ERROR_ACCESS_DENIED for
    // an archive that is not a regular file (a FIFO or a device is refused
    // at once, never waited on) or for an entry that meets a link, and
    // ERROR_INVALID_NAME for a path that is no text in the ANSI code page.
    static bool ExtractZipFile(CString strZipFile, CString strFolder, unsigned long& dwIndex, unsigned long& dwCount);
};
