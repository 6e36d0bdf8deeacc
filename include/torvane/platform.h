// The platform the library is written against: the real Win32 and MFC
// headers on Windows, and this project's own subset of them elsewhere.
#pragma once

#include <torvane/Config.h>

#if defined(_WIN32)
#include <afxwin.h>
#include <process.h>
#else
#include <torvane/platform/win32/codepage.h>
#include <torvane/platform/win32/crt.h>
#include <torvane/platform/win32/file.h>
#include <torvane/platform/win32/kernel.h>
#include <torvane/platform/win32/module.h>
#include <torvane/platform/win32/profile.h>
#include <torvane/platform/win32/resource.h>
#include <torvane/platform/win32/sysinfo.h>
#include <torvane/platform/win32/types.h>
#include <torvane/platform/win32/version.h>
#include <torvane/platform/win32/winerror.h>
#if !defined(TORVANE_CONFIG_UI)
// The network area is part of the utility configuration only (and of the
// platform's own build, which defines neither configuration).
#include <torvane/platform/win32/nb30.h>
#include <torvane/platform/win32/winsock2.h>
#endif
#if !defined(TORVANE_CONFIG_UTILITY)
// The raster, windowing and common-control areas are part of the UI
// configuration only (and of the platform's own build, which defines
// neither configuration).
#include <torvane/platform/win32/commctrl.h>
#include <torvane/platform/win32/gdi.h>
#include <torvane/platform/win32/winuser.h>
#endif
#include <torvane/platform/mfc/App.h>
#include <torvane/platform/mfc/File.h>
#include <torvane/platform/mfc/Module.h>
#include <torvane/platform/mfc/Object.h>
#include <torvane/platform/mfc/String.h>
#include <torvane/platform/mfc/Types.h>
#if !defined(TORVANE_CONFIG_UI)
// The internet classes are part of the utility configuration only.
#include <torvane/platform/mfc/Inet.h>
#include <torvane/platform/win32/wininet.h>
#endif
#endif
