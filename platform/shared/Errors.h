// Contract of the kernel area: Win32 error codes for errno values.
// Nothing outside platform/ includes this header.
#pragma once

#include <torvane/platform.h>

namespace torvane::platform
{

// The Win32 error code for a C library errno value.
DWORD ErrorFromErrno(int err);
// Sets the last error from errno; for ENOENT on a path whose folder is
// missing it reports ERROR_PATH_NOT_FOUND, as the system does.
void SetLastErrorFromErrno(int err, const char* nativePath = nullptr);

} // namespace torvane::platform
