// Contract of the kernel area: paths as the library writes them (drives,
// either separator, ANSI code page) and as the host names them.
// Nothing outside platform/ includes this header.
#pragma once

#include <string>

#include <torvane/platform.h>

namespace torvane::platform
{

// Turns a path as the library writes it (ANSI code page, either separator,
// optional drive letter) into a host path (UTF-8, the file system's
// encoding). "X:" maps to the folder in TORVANE_DRIVE_X; C: defaults to "/".
// Returns false (and sets ERROR_PATH_NOT_FOUND) for a drive that maps
// nowhere, and ERROR_INVALID_NAME for bytes that are no text in the ANSI
// code page.
bool NativePath(const char* path, std::string& out);
// The inverse for absolute host paths: "C:\..." (or the drive whose mapped
// folder is the longest prefix) with backslashes, in the ANSI code page.
// Relative paths only get their separators turned and their encoding.
std::string WindowsPath(const std::string& native);
// A host name (UTF-8) in the ANSI code page. Characters the code page lacks
// (and bytes that are no UTF-8) become "?", as Windows' ANSI calls give them.
std::string AnsiName(const std::string& native);

} // namespace torvane::platform
