// A reversible scrambler for short texts: hides a value from a casual reader
// (scrambled INI values); it is not a cipher.
//
// Scrambled form: with L the text's length (0 to 255) and N = L rounded up
// to a multiple of 5, N groups of four lowercase hexadecimal digits, group i
// being the key byte K(i mod 5) and that key byte XOR text byte i. K0 is L;
// K1 to K4, and the bytes that pad the text to N, are fresh rand() % 255
// values from the C runtime's generator of the calling thread. So the same
// text scrambles differently each time, the first two digits give its
// length, and no shared key is needed to restore it. The empty text
// scrambles to the empty string.
#pragma once

#include <torvane/platform.h>

class TORVANE_API CXOREncrypt
{
public:
    // Scrambles pszText into pszOutput (wOutputSize bytes). Returns the number
    // of characters written (4 x N, 20 for every five text bytes), or, when
    // wOutputSize is below that plus one for the terminator, the size needed
    // (4 x N + 1) with nothing written.
    //
    // Texts longer than 255 bytes are refused: their length does not fit the
    // length byte, so they could not be restored whole. The result is then 0
    // with the empty string, as for the empty text.
    //
    // On every failure pszOutput holds the empty string (when it has room for
    // one byte at all). A null pszText counts as the empty text.
    static unsigned short EncryptData(const char* pszText, char* pszOutput, unsigned short wOutputSize);

    // Restores a scrambled text into pszOutput (wOutputSize bytes). Returns
    // the text's length L when restored (L bytes and a terminating zero
    // written); 0 with the empty string when pszScrambled is not a scrambled
    // text (shorter than 20 characters, or its length does not match its
    // length byte); L with the empty string when wOutputSize is below L + 1.
    // Each pair of digits is read as strtol reads it, so a key group that is
    // not hexadecimal counts as 0.
    static unsigned short CrevasseData(const char* pszScrambled, char* pszOutput, unsigned short wOutputSize);

private:
    CXOREncrypt();
};
