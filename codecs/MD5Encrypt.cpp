#include <torvane/MD5Encrypt.h>

#include <cstring>

#include "codecs/Md5.h"

void CMD5Encrypt::EncryptData(const char* pszText, char* const pszOutput)
{
    if (!pszOutput)
        return;
    pszOutput[0] = '\0';
    // The length as a size_t: lstrlenA's int would turn a text of 2 GiB into
    // a negative length and one of 4 GiB into a short one.
    const std::size_t nLength = pszText ? std::strlen(pszText) : 0;
    torvane::codecs::Md5::DigestHex(pszText, nLength, pszOutput);
}
