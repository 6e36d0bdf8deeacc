torvane_add_sources(BOTH buffers/DataStorage.cpp)
torvane_add_sources(UTILITY buffers/DataQueue.cpp)
