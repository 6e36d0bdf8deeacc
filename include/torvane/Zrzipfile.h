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
    // strFolder (absolute, with a drive or a ".." component) fail. The
    // process's current folder is strFolder during the call and is restored
    // before it returns.
    static bool ExtractZipFile(CString strZipFile, CString strFolder, unsigned long& dwIndex, unsigned long& dwCount);
};
