// Every public header of the configuration being built (TORVANE_CONFIG_UI or
// TORVANE_CONFIG_UTILITY, set by the CMake targets and pkg-config files).
#pragma once

#include <torvane/platform.h>

// Both configurations
#include <torvane/DataStorage.h>
#include <torvane/MD5Encrypt.h>
#include <torvane/ServiceThread.h>
#include <torvane/ThreadLock.h>
#include <torvane/WinFileInfo.h>
#include <torvane/XOREncrypt.h>

#if defined(TORVANE_CONFIG_UI)
// UI configuration only
#include <torvane/Markup.h>
#include <torvane/PPDrawEffects.h>
#include <torvane/PPHtmlRenderer.h>
#endif

#if defined(TORVANE_CONFIG_UTILITY)
// Utility configuration only
#include <torvane/ClientSerial.h>
#include <torvane/DataQueue.h>
#include <torvane/INIFile.h>
#include <torvane/ZrPing.h>
#include <torvane/Zrzipfile.h>
#endif
