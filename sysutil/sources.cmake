torvane_add_sources(UTILITY sysutil/ZrPing.cpp sysutil/ClientSerial.cpp)
torvane_use_platform(UTILITY net)

# ZIP extraction: minizip reads the archives, zlib inflates.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
torvane_add_sources(UTILITY sysutil/Zrzipfile.cpp sysutil/Unzip.cpp sysutil/FolderWalk.cpp)
torvane_link(UTILITY PkgConfig::MINIZIP ZLIB::ZLIB)

# File version information, in both configurations, over the platform's
# resource reader.
torvane_add_sources(BOTH sysutil/WinFileInfo.cpp)
torvane_use_platform(BOTH res)

# INI files, paths and the HTTP download (MFC's internet classes over
# libcurl).
torvane_add_sources(UTILITY sysutil/INIFile.cpp sysutil/HttpDownLoad.cpp)
torvane_use_platform(UTILITY inet)
