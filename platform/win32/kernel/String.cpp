// String functions of the kernel (the lstr family).
#include <cstring>

#include "Internal.h"

extern "C" {

int WINAPI lstrlenA(LPCSTR lpString)
{
    // The system answers 0 for a null pointer instead of faulting.
    return lpString ? static_cast<int>(std::strlen(lpString)) : 0;
}

} // extern "C"
