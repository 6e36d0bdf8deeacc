// Build configuration and the export macro of the library.
//
// TORVANE_API marks an exported class or function. The library is compiled
// with hidden visibility, so only what carries the macro is visible to hosts.
// The platform layer's Win32/MFC functions are exported the same way, so that
// a host and the library share one copy of the platform's state.
#pragma once

#if defined(_WIN32)
#if defined(TORVANE_BUILDING)
#define TORVANE_API __declspec(dllexport)
#else
#define TORVANE_API __declspec(dllimport)
#endif
#else
#define TORVANE_API __attribute__((visibility("default")))
#endif

// The platform layer is part of the same shared object as the library.
#define TORVANE_PLATFORM_API TORVANE_API

// Exactly one configuration is selected by the build (the CMake targets and
// the pkg-config files define it for hosts).
#if defined(TORVANE_CONFIG_UI) && defined(TORVANE_CONFIG_UTILITY)
#error "TORVANE_CONFIG_UI and TORVANE_CONFIG_UTILITY are mutually exclusive"
#endif
