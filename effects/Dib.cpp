// CPPDib: a DIB in one heap block, drawn through a DIB section.
#include <stdlib.h>
#include <string.h>

#include <torvane/PPDrawEffects.h>

CPPDib::CPPDib()
    : m_pBuffer(nullptr)
    , m_bmih()
    , m_nStride(0)
    , m_nPaletteCount(0)
    , m_hBitmap(nullptr)
    , m_pSectionBits(nullptr)
    , m_hMemDC(nullptr)
    , m_hOldBitmap(nullptr)
    , m_dwBitsOffset(0)
{
}

CPPDib::~CPPDib()
{
    Free();
}

// The old bitmap goes back into the memory DC before the DC is deleted, so the section is no
// longer selected when it is deleted; the zeroed header then marks the object as empty for every
// other method.
void CPPDib::Free()
{
    if (m_hMemDC) {
        SelectObject(m_hMemDC, m_hOldBitmap);
        DeleteDC(m_hMemDC);
        m_hMemDC = nullptr;
        m_hOldBitmap = nullptr;
    }
    if (m_hBitmap) {
        DeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
        m_pSectionBits = nullptr;
    }
    free(m_pBuffer);
    m_pBuffer = nullptr;
    m_bmih = BITMAPINFOHEADER();
    m_nStride = 0;
    m_nPaletteCount = 0;
    m_dwBitsOffset = 0;
}

// Lays out one block as header, 4 bytes per palette entry (2, 16 or 256 for 1, 4 or 8 bits, none
// otherwise), then rows padded to 4 bytes: 10 pixels at 8 bits give (80 + 31) / 32 * 4 = 12 bytes
// a row. Free also drops any DIB section, so Draw makes one for the new header.
BOOL CPPDib::Create(int nWidth, int nHeight, int nBitsPerPixel)
{
    Free();
    if (nWidth <= 0 || nHeight <= 0 || nBitsPerPixel <= 0 || nBitsPerPixel > 32)
        return FALSE;
    long long stride = ((static_cast<long long>(nWidth) * nBitsPerPixel + 31) / 32) * 4;
    int paletteCount = nBitsPerPixel == 1 ? 2 : nBitsPerPixel == 4 ? 16 : nBitsPerPixel == 8 ? 256 : 0;
    long long imageSize = stride * nHeight;
    long long total = static_cast<long long>(sizeof(BITMAPINFOHEADER)) + paletteCount * 4LL + imageSize;
    if (imageSize > 0x7FFFFFFFLL || total > 0x7FFFFFFFLL)
        return FALSE;
    m_pBuffer = static_cast<BYTE*>(malloc(static_cast<size_t>(total)));
    if (!m_pBuffer)
        return FALSE;
    m_bmih.biSize = sizeof(BITMAPINFOHEADER);
    m_bmih.biWidth = nWidth;
    m_bmih.biHeight = nHeight;
    m_bmih.biPlanes = 1;
    m_bmih.biBitCount = static_cast<WORD>(nBitsPerPixel);
    m_bmih.biCompression = BI_RGB;
    m_bmih.biSizeImage = static_cast<DWORD>(imageSize);
    // The block starts with a copy of the header, so Draw can hand it to CreateDIBSection as a
    // BITMAPINFO with the palette right behind.
    memcpy(m_pBuffer, &m_bmih, sizeof m_bmih);
    m_nStride = static_cast<int>(stride);
    m_nPaletteCount = paletteCount;
    m_dwBitsOffset = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + paletteCount * 4);
    return TRUE;
}

void CPPDib::SetPaletteEntry(int nIndex, BYTE byRed, BYTE byGreen, BYTE byBlue)
{
    if (!m_pBuffer || nIndex < 0 || nIndex >= m_nPaletteCount)
        return;
    BYTE* entry = m_pBuffer + sizeof(BITMAPINFOHEADER) + nIndex * 4;
    // Entries are stored blue, green, red, then a zero byte.
    entry[0] = byBlue;
    entry[1] = byGreen;
    entry[2] = byRed;
    entry[3] = 0;
}

void CPPDib::BlendPalette(COLORREF clr, int nPercent)
{
    if (!m_pBuffer)
        return;
    if (nPercent > 100)
        nPercent = 100;
    if (nPercent < 0)
        nPercent = 0;
    const int target[3] = { GetBValue(clr), GetGValue(clr), GetRValue(clr) };
    BYTE* entry = m_pBuffer + sizeof(BITMAPINFOHEADER);
    // Mixes each entry toward clr by nPercent: entry 0 at 50% toward 255 becomes (255 * 50 + 0 *
    // 50) / 100 = 127.
    for (int i = 0; i < m_nPaletteCount; ++i, entry += 4)
        for (int c = 0; c < 3; ++c)
            entry[c] = static_cast<BYTE>((target[c] * nPercent + entry[c] * (100 - nPercent)) / 100);
}

void CPPDib::Fill(BYTE byValue)
{
    if (m_pBuffer)
        memset(GetBits(), byValue, m_bmih.biSizeImage);
}

void CPPDib::SetPixelIndex(int x, int y, BYTE byValue)
{
    if (!m_pBuffer || x < 0 || y < 0 || x >= m_bmih.biWidth || y >= m_bmih.biHeight)
        return;
    // y counts from the top and rows are stored bottom-up: in a 10-row image y 0 is memory row 9.
    BYTE* row = GetBits() + static_cast<size_t>(m_bmih.biHeight - 1 - y) * static_cast<size_t>(m_nStride);
    switch (m_bmih.biBitCount) {
    case 8: row[x] = byValue; break;
    // At 4 bits the even pixel is the high nibble.
    case 4: {
        BYTE& b = row[x >> 1];
        b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (byValue & 0x0F))
                    : static_cast<BYTE>((b & 0x0F) | ((byValue & 0x0F) << 4));
        break;
    }
    // At 1 bit the leftmost pixel of each byte is bit 7; other depths leave the pixel unchanged.
    case 1: {
        BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        row[x >> 3] = (byValue & 1) ? static_cast<BYTE>(row[x >> 3] | bit) : static_cast<BYTE>(row[x >> 3] & ~bit);
        break;
    }
    default: break;
    }
}

// Makes the DIB section and memory DC on first use and keeps them, then copies the current pixels
// into the section on each call before blitting at (x, y).
void CPPDib::Draw(HDC hdc, int x, int y)
{
    if (!m_pBuffer)
        return;
    auto* info = reinterpret_cast<BITMAPINFO*>(m_pBuffer);
    if (!m_hBitmap) {
        m_hBitmap = CreateDIBSection(hdc, info, DIB_RGB_COLORS, &m_pSectionBits, nullptr, 0);
        if (!m_hBitmap)
            return;
    }
    if (!m_hMemDC) {
        m_hMemDC = CreateCompatibleDC(hdc);
        if (!m_hMemDC)
            return;
        m_hOldBitmap = SelectObject(m_hMemDC, m_hBitmap);
    }
    // The palette may have changed since the section was made.
    if (m_nPaletteCount)
        SetDIBColorTable(m_hMemDC, 0, static_cast<UINT>(m_nPaletteCount), GetPalette());
    memcpy(m_pSectionBits, GetBits(), m_bmih.biSizeImage);
    BitBlt(hdc, x, y, m_bmih.biWidth, m_bmih.biHeight, m_hMemDC, 0, 0, SRCCOPY);
}
