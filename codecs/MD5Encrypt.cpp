#include <torvane/MD5Encrypt.h>

#include "codecs/Md5.h"

void CMD5Encrypt::EncryptData(const char* pszText, char* const pszOutput)
{
    if (!pszOutput)
        return;
    pszOutput[0] = '\0';
    const int nLength = lstrlenA(pszText);
    torvane::codecs::Md5::DigestHex(pszText, static_cast<std::size_t>(nLength), pszOutput);
}
