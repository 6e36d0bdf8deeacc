// The C runtime's pseudo-random generator, with per-thread state.
#include "Internal.h"

namespace
{
thread_local unsigned int t_holdrand = 1;
}

extern "C" {

int torvane_rand(void)
{
    t_holdrand = t_holdrand * 214013u + 2531011u;
    return static_cast<int>((t_holdrand >> 16) & 0x7FFFu);
}

void torvane_srand(unsigned int seed)
{
    t_holdrand = seed;
}

} // extern "C"
