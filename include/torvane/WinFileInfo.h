// File version information: the version resource of an executable or
// library file, its fixed version numbers and its standard string values in
// the file's first listed translation.
#pragma once

#include <torvane/platform.h>

class TORVANE_API CWinFileInfo
{
public:
    CWinFileInfo();
    virtual ~CWinFileInfo();
    // The fixed part and the strings point into the object itself.
    CWinFileInfo(const CWinFileInfo&) = delete;
    CWinFileInfo& operator=(const CWinFileInfo&) = delete;

    // Loads the version resource of a file (at most 4096 bytes); true when
    // it has a fixed part. A failed load leaves the object as a new one.
    bool OpenWinFile(const char* pszFileName);

    // The fixed part, or null. Valid until the next OpenWinFile.
    VS_FIXEDFILEINFO* GetFixedFileInfo();
    // The file's or product's version numbers; false with both 0 when there
    // is no fixed part.
    bool GetFileVersion(unsigned long& dwVersionMS, unsigned long& dwVersionLS);
    bool GetProductVersion(unsigned long& dwVersionMS, unsigned long& dwVersionLS);

    // The string value of that name in the first translation, or null.
    // Valid until the next OpenWinFile. Names of more than 102 characters
    // are not looked up (null).
    const char* QueryValue(const char* pszName);
    const char* GetFileVersion();
    const char* GetProductVersion();
    const char* GetInternalName();
    const char* GetCompanyName();
    const char* GetLegalCopyright();
    const char* GetOriginalFilename();
    const char* GetProductName();
    const char* GetFileDescription();

protected:
    DWORD m_dwLangCharset; // language << 16 | code page of the first translation
    DWORD m_dwInfoSize; // size of the version resource as the platform reports it
    BYTE m_VersionInfo[4096]; // the version resource
    VS_FIXEDFILEINFO* m_pFixedFileInfo; // inside m_VersionInfo, or null
};
