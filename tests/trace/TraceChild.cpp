// A process for the trace tests: it makes calls the platform refuses, with
// whatever TORVANE_DEBUG and TORVANE_DEBUG_FILE it was started with, and
// reports on stdout what the calls returned. The traces go where the
// platform sends them.
//
//   trace_child refusals    one refusal of the sync and the codepage channel,
//                           and a line of the channel "child"
//   trace_child threads N   two threads refusing N waits each
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <thread>

#include <torvane/platform.h>

#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(child);

namespace
{

int Refusals()
{
    printf("thread %04x\n", static_cast<unsigned>(GetCurrentThreadId()));
    errno = EDOM;
    const DWORD waited = WaitForMultipleObjects(0, nullptr, FALSE, 0);
    printf("wait %lx %lu errno %d\n", static_cast<unsigned long>(waited), static_cast<unsigned long>(GetLastError()),
        errno);
    WCHAR wide[4];
    const int converted = MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4);
    printf("convert %d %lu\n", converted, static_cast<unsigned long>(GetLastError()));
    // The arguments of a trace are evaluated only when its channel is on.
    int evaluated = 0;
    TORVANE_WARN("evaluated %d", ++evaluated);
    printf("evaluated %d\n", evaluated);
    return 0;
}

int Threads(int count)
{
    auto refuse = [count] {
        for (int i = 0; i < count; ++i)
            WaitForMultipleObjects(0, nullptr, FALSE, 0);
        printf("thread %04x\n", static_cast<unsigned>(GetCurrentThreadId()));
    };
    std::thread first(refuse);
    std::thread second(refuse);
    first.join();
    second.join();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "refusals") == 0)
        return Refusals();
    if (argc == 3 && strcmp(argv[1], "threads") == 0)
        return Threads(atoi(argv[2]));
    fprintf(stderr, "usage: trace_child refusals | threads N\n");
    return 2;
}
