// MulDiv, kernel32's scaling helper: both configurations have it.
#include <torvane/platform.h>

extern "C" {

// Multiplies in 64 bits, where any two ints' product fits, then divides the magnitudes and puts
// the sign back; -1 for a zero divisor or a result outside int.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    if (nDenominator == 0)
        return -1;
    long long product = static_cast<long long>(nNumber) * nNumerator;
    bool negative = (product < 0) != (nDenominator < 0);
    unsigned long long a
        = product < 0 ? 0ull - static_cast<unsigned long long>(product) : static_cast<unsigned long long>(product);
    unsigned long long d = nDenominator < 0
        ? 0ull - static_cast<unsigned long long>(static_cast<long long>(nDenominator))
        : static_cast<unsigned long long>(nDenominator);
    // Halves round away from zero.
    unsigned long long q = (a + d / 2) / d;
    // A negative result may reach 2^31, which is INT_MIN. For example, (5,1,2) gives (5+1)/2 = 3,
    // and (-5,1,2) gives -3.
    if (negative ? q > 0x80000000ull : q > 0x7FFFFFFFull)
        return -1;
    return negative ? static_cast<int>(0ll - static_cast<long long>(q)) : static_cast<int>(q);
}

} // extern "C"
