// The C runtime's file functions as the library and hosts call them, taking
// paths in the library's form (see file.h). fopen also sets GetLastError on
// failure, as the Windows runtime leaves the system's error behind, and
// refuses to write a file that carries the read-only attribute.
#pragma once

#include <stdio.h>

#include <cstdio>

#include <torvane/platform/win32/types.h>

extern "C" {
TORVANE_PLATFORM_API FILE* torvane_fopen(const char* path, const char* mode);
TORVANE_PLATFORM_API int _access(const char* path, int mode);
TORVANE_PLATFORM_API int _mkdir(const char* path);
TORVANE_PLATFORM_API int _rmdir(const char* path);
TORVANE_PLATFORM_API int _unlink(const char* path);
TORVANE_PLATFORM_API int _chdir(const char* path);
TORVANE_PLATFORM_API char* _getcwd(char* buffer, int maxlen);
}

#if !defined(_WIN32)
namespace std
{
using ::torvane_fopen;
}
#define fopen(path, mode) torvane_fopen(path, mode)
#endif
