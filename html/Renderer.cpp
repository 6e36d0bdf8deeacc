// CPPHtmlRenderer: construction, settings and string resources.
#include <vector>

#include "html/Internal.h"

namespace
{

// String id of a module's string table: strings come in blocks of sixteen,
// block (id / 16) + 1, each string a 16-bit length and that many UTF-16 units.
CString LoadModuleString(HMODULE module, UINT nID)
{
    // Only ids 1 to 0xFFFF are looked up; 0 or a larger id returns an empty string without
    // touching the module.
    if (!module || nID == 0 || nID > 0xFFFF)
        return CString();
    // Strings sit in blocks of sixteen. For example, id 37 lives in block (37 >> 4) + 1 = 3, as
    // entry 37 & 15 = 5 of that block.
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCE((nID >> 4) + 1), RT_STRING);
    if (!resource)
        return CString();
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    const DWORD size = SizeofResource(module, resource);
    if (!data)
        return CString();
    DWORD offset = 0;
    // The loop walks the block's entries in order, and each skipped entry advances offset by 2 + 2
    // * count bytes. Any read that would pass SizeofResource ends with an empty string.
    for (UINT i = 0;; ++i) {
        if (offset + 2 > size)
            return CString();
        // The length and each unit are assembled byte by byte, low byte first, so the resource
        // data needs no alignment.
        const DWORD count = data[offset] | (static_cast<DWORD>(data[offset + 1]) << 8);
        offset += 2;
        if (i == (nID & 15)) {
            // A zero-length entry is treated the same as a missing string.
            if (count == 0 || offset + 2 * count > size)
                return CString();
            std::vector<WCHAR> units(count);
            for (DWORD k = 0; k < count; ++k)
                units[k] = static_cast<WCHAR>(data[offset + 2 * k] | (data[offset + 2 * k + 1] << 8));
            const int n = static_cast<int>(count);
            // The first call measures the ANSI byte count and the second converts into a buffer of
            // exactly that size. The entry has no terminator, so n is passed instead of -1.
            const int bytes = WideCharToMultiByte(CP_ACP, 0, units.data(), n, nullptr, 0, nullptr, nullptr);
            if (bytes <= 0)
                return CString();
            CString text;
            WideCharToMultiByte(CP_ACP, 0, units.data(), n, text.GetBuffer(bytes), bytes, nullptr, nullptr);
            // The length is set explicitly because the converted bytes carry no terminator.
            text.ReleaseBuffer(bytes);
            return text;
        }
        offset += 2 * count;
    }
}

} // namespace

CPPHtmlRenderer::CPPHtmlRenderer()
    : m_nEnableEscapes(1)
    , m_nMaxWidth(0)
    , m_nTabWidth(32)
    , m_hDC(nullptr)
    , m_nPassKind(PASS_MEASURING)
    , m_rcBox { 0, 0, 0, 0 }
    , m_nBoxWidth(0)
    , m_nLineIndex(0)
    , m_line {}
    , m_nX(0)
    , m_nY(0)
    , m_nLineStartX(0)
    , m_nRemaining(0)
    , m_nRemainingSpaces(0)
    , m_nChunkWidth(0)
    , m_nTableCounter(-1)
    , m_nLinkCounter(-1)
    , m_nAnimationCounter(-1)
    , m_hFont(nullptr)
    , m_hOldFont(nullptr)
    , m_nOldBkMode(TRANSPARENT)
    , m_clrOldText(0)
    , m_clrOldBk(0)
    , m_nFontHeight(0)
    , m_nFontAscent(0)
    , m_nHoverLink(-2)
{
    // The tables are filled before SetDefaultCssStyles, which clears the class-style map and
    // reloads it from the built-in rules.
    FillColorTable();
    FillEntityTable();
    FillTagTable();
    SetDefaultCssStyles();
}

CPPHtmlRenderer::~CPPHtmlRenderer() = default;

void CPPHtmlRenderer::EnableEscapeSequences(BOOL bEnable)
{
    m_nEnableEscapes = bEnable ? 1 : 0;
}

void CPPHtmlRenderer::SetMaxWidth(int nWidth)
{
    m_nMaxWidth = nWidth;
}

CString CPPHtmlRenderer::LoadResourceString(UINT nID)
{
    HMODULE self = nullptr;
    static const int anchor = 0;
    // The address of a static in this code names the module that contains it, so strings come from
    // this module's own resources whether it is an executable or a DLL. The unchanged-refcount
    // flag means no FreeLibrary is owed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&anchor), &self))
        return CString();
    return LoadModuleString(self, nID);
}

CString CPPHtmlRenderer::LoadDllString(UINT nID, const char* pszDll)
{
    if (nID == 0 || !pszDll)
        return CString();
    // Opened for its resources only: none of its code runs.
    HMODULE module = LoadLibraryExA(pszDll, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return CString();
    // The converted text lives in its own CString, so the module can be freed straight after.
    CString text = LoadModuleString(module, nID);
    FreeLibrary(module);
    return text;
}
