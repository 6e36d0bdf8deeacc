// MD5 digests of texts, as 32 lowercase hexadecimal digits.
#pragma once

#include <torvane/platform.h>

class TORVANE_API CMD5Encrypt
{
public:
    // Writes the MD5 digest (RFC 1321) of the bytes of pszText before its
    // terminating zero into pszOutput, which must hold 33 bytes: 32 lowercase
    // hexadecimal digits and a zero. A null or empty text gives the digest of
    // zero bytes. A null pszOutput writes nothing. Texts of any length are
    // digested whole, 4 GiB and beyond included.
    static void EncryptData(const char* pszText, char* const pszOutput);

private:
    CMD5Encrypt();
};
