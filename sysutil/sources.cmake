torvane_add_sources(UTILITY sysutil/ZrPing.cpp sysutil/ClientSerial.cpp)
torvane_use_platform(UTILITY net)
