// The platform the library is written against: the real Win32 and MFC
// headers on Windows, and this project's own subset of them elsewhere.
#pragma once

#include <torvane/Config.h>

#if defined(_WIN32)
#include <afxwin.h>
#include <process.h>
#else
#include <torvane/platform/win32/types.h>
#include <torvane/platform/win32/winerror.h>
#include <torvane/platform/win32/kernel.h>
#include <torvane/platform/win32/codepage.h>
#include <torvane/platform/win32/module.h>
#include <torvane/platform/mfc/String.h>
#include <torvane/platform/mfc/Module.h>
#endif
