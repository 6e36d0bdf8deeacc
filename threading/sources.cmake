torvane_add_sources(BOTH threading/ThreadLock.cpp threading/ServiceThread.cpp)
