// The profile (INI file) functions.
//
// A profile is a text file of sections ("[name]" lines) holding keys
// ("name=value" lines). Section and key names compare without case (ASCII
// letters and the letters of the ANSI code page; double-byte characters
// exactly); names and values are read with the blanks around them removed,
// and a value enclosed in a matching pair of quotes (" or ') loses them.
// Lines starting with ';' are comments. The first section or key of a name
// wins over later duplicates. Lines end in CR LF or LF; a leading UTF-8 byte
// order mark is passed over (and kept).
//
// A file name without any folder (no "\", "/" or drive) names a file in the
// Windows folder (GetWindowsDirectoryA); a null file name is "win.ini" there.
//
// Reads never fail: a missing file, section or key gives the default (and
// GetLastError ERROR_FILE_NOT_FOUND). Writes keep every other line of the
// file as it was, and replace the file atomically: the new content is
// written to a temporary file in the same folder, flushed to the disk and
// renamed over the old one, so a crash leaves either the old file or the new
// one, never a torn one. Writes are serialised between threads and between
// processes: each holds a lock on the file ".<name>.lock" beside the profile
// (made for the write and removed after it) while it reads, edits and
// replaces the file. The file keeps its permissions, and its owner and group
// where the process may give them (root always can); a file with the
// read-only attribute is refused (ERROR_ACCESS_DENIED), as are names or
// values holding a line break (and key names holding '='), which would
// corrupt the file (ERROR_INVALID_PARAMETER).
//
// Only regular files are profiles: a FIFO, a device or a folder is never
// read nor written, and opening one never blocks; reads give the default and
// writes fail, with ERROR_ACCESS_DENIED. No exception leaves these
// functions: a file too large for memory fails with ERROR_NOT_ENOUGH_MEMORY
// (reads give the default).
#pragma once

#include <torvane/platform/win32/types.h>

extern "C" {

// lpAppName null: the names of all sections; lpKeyName null: the names of
// all keys of the section. Lists are names each ended by a zero, then one
// more zero; a list that does not fit is cut and ended by two zeros, and the
// result is nSize - 2. A single value that does not fit is cut to nSize - 1
// characters (the result is then nSize - 1). A null lpDefault is the empty
// string; trailing blanks of the default are dropped. Returns the number of
// characters written, without the final zero.
TORVANE_PLATFORM_API DWORD WINAPI GetPrivateProfileStringA(
    LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// The key's value read as an integer: blanks, then an optional sign, then
// digits (decimal, or hexadecimal, octal or binary after "0x", "0o" or
// "0b"), up to the first other character; a value without digits is 0 and
// the arithmetic wraps at 32 bits. A missing key, or one with an empty
// value, gives nDefault.
TORVANE_PLATFORM_API UINT WINAPI GetPrivateProfileIntA(
    LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);

// Sets the key, creating the file (not its folder) and the section as
// needed; a new key goes after the last key of its section, a new section at
// the end of the file. lpString null deletes the key, lpKeyName null the
// whole section. All three null: nothing to flush, TRUE.
TORVANE_PLATFORM_API BOOL WINAPI WritePrivateProfileStringA(
    LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

} // extern "C"
