// Version resources: read from a PE file by the resource reader and turned
// into their ANSI form, which VerQueryValueA walks.
//
// The resource (the 32-bit form) is a tree of nodes, each
//   WORD wLength; WORD wValueLength; WORD wType; WCHAR szKey[]; padding;
//   value; padding; children...
// with every node, value and child aligned to 32 bits from the block's start,
// wType 1 for a text value (wValueLength then counts its characters) and 0
// for a binary one (wValueLength counts bytes). The ANSI form is the same
// tree without wType, with 8-bit keys and text values, and wValueLength in
// bytes.
#include <string.h>

#include "PeFile.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(res);

namespace torvane::platform::res
{

namespace
{

const int kMaxDepth = 16; // VS_VERSION_INFO, StringFileInfo, table, string: 4 are used
const char kRootKey[] = "VS_VERSION_INFO";

WORD Word(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

void PutWord(std::vector<BYTE>& out, size_t at, size_t value)
{
    out[at] = static_cast<BYTE>(value);
    out[at + 1] = static_cast<BYTE>(value >> 8);
}

size_t Align4(size_t offset)
{
    return (offset + 3) & ~static_cast<size_t>(3);
}

// UTF-16 units (as WCHARs) up to the first zero in [begin, end), in ANSI.
bool AnsiText(const BYTE* begin, const BYTE* end, std::string& text, size_t& unitsRead)
{
    std::vector<WCHAR> wide;
    const BYTE* p = begin;
    for (; p + 2 <= end && Word(p) != 0; p += 2)
        wide.push_back(static_cast<WCHAR>(Word(p)));
    const bool terminated = p + 2 <= end;
    unitsRead = wide.size() + (terminated ? 1 : 0);
    text.clear();
    if (wide.empty())
        return terminated;
    const int length
        = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return false;
    text.resize(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    return terminated;
}

// Converts the node at offset (within [0, limit) of the resource) and
// appends its ANSI form to out, aligned. False for a damaged node.
bool ConvertNode(
    const std::vector<BYTE>& raw, size_t offset, size_t limit, int depth, std::vector<BYTE>& out, std::string* rootKey)
{
    if (depth > kMaxDepth || offset + 6 > limit)
        return false;
    const BYTE* node = raw.data() + offset;
    const size_t length = Word(node);
    const size_t valueLength = Word(node + 2);
    const bool isText = Word(node + 4) == 1;
    if (length < 6 || offset + length > limit)
        return false;
    const BYTE* nodeEnd = node + length;

    std::string key;
    size_t keyUnits = 0;
    if (!AnsiText(node + 6, nodeEnd, key, keyUnits))
        return false;
    if (rootKey)
        *rootKey = key;
    size_t valueStart = Align4(offset + 6 + keyUnits * 2);
    if (valueStart > offset + length)
        valueStart = offset + length;
    // Writers differ on whether a text value's length counts characters or
    // bytes; it never reaches past the node.
    size_t valueBytes = isText ? valueLength * 2 : valueLength;
    if (valueStart + valueBytes > offset + length)
        valueBytes = offset + length - valueStart;

    while (out.size() % 4)
        out.push_back(0);
    const size_t start = out.size();
    out.resize(start + 4);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    while (out.size() % 4)
        out.push_back(0);
    size_t ansiValueLength;
    if (isText) {
        std::string text;
        size_t units = 0;
        AnsiText(raw.data() + valueStart, raw.data() + valueStart + valueBytes, text, units);
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        ansiValueLength = text.size() + 1;
    } else {
        out.insert(out.end(), raw.begin() + static_cast<long>(valueStart),
            raw.begin() + static_cast<long>(valueStart + valueBytes));
        ansiValueLength = valueBytes;
    }

    for (size_t child = Align4(valueStart + valueBytes); child + 6 <= offset + length;) {
        const size_t childLength = Word(raw.data() + child);
        if (childLength == 0)
            break; // padding at the end of a node
        if (!ConvertNode(raw, child, offset + length, depth + 1, out, nullptr))
            return false;
        child = Align4(child + childLength);
    }

    const size_t ansiLength = out.size() - start;
    if (ansiLength > 0xFFFF || ansiValueLength > 0xFFFF)
        return false;
    PutWord(out, start, ansiLength);
    PutWord(out, start + 2, ansiValueLength);
    return true;
}

// The ANSI form of a file's version resource, or false with the error set.
bool AnsiVersionInfo(LPCSTR lptstrFilename, std::vector<BYTE>& ansi, size_t& resourceSize)
{
    if (!lptstrFilename) {
        TORVANE_WARN("no file name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string native;
    if (!NativePath(lptstrFilename, native))
        return false;
    DWORD error = 0;
    std::unique_ptr<PeFile> file = PeFile::Open(native, error);
    ResourceLocation where;
    if (!file
        || (!file->Find(ResourceId::Number(16), ResourceId::Number(VS_VERSION_INFO), kAnyLanguage, where, error)
            && !file->FindFirst(ResourceId::Number(16), where, error))) {
        SetLastError(error);
        return false;
    }
    std::vector<BYTE> raw;
    std::string rootKey;
    if (!file->Read(where, raw)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    ansi.clear();
    if (raw.size() < 6 || !ConvertNode(raw, 0, raw.size(), 0, ansi, &rootKey) || rootKey != kRootKey) {
        TORVANE_WARN("%s: damaged version resource", lptstrFilename);
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    resourceSize = raw.size();
    return true;
}

bool SameKey(const char* key, size_t keyLength, const char* wanted, size_t wantedLength)
{
    if (keyLength != wantedLength)
        return false;
    for (size_t i = 0; i < keyLength; ++i) {
        unsigned char a = static_cast<unsigned char>(key[i]), b = static_cast<unsigned char>(wanted[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// An ANSI-form node: its key, value and children, within its parent.
struct AnsiNode {
    const BYTE* begin;
    size_t length;
    const char* key;
    size_t keyLength;
    const BYTE* value;
    size_t valueLength;
    size_t childrenOffset; // from begin
};

bool ReadAnsiNode(const BYTE* begin, size_t available, AnsiNode& node)
{
    if (available < 4)
        return false;
    node.begin = begin;
    node.length = Word(begin);
    if (node.length < 5 || node.length > available)
        return false;
    node.key = reinterpret_cast<const char*>(begin + 4);
    const void* zero = memchr(node.key, 0, node.length - 4);
    if (!zero)
        return false;
    node.keyLength = static_cast<size_t>(static_cast<const char*>(zero) - node.key);
    size_t valueOffset = Align4(4 + node.keyLength + 1);
    if (valueOffset > node.length)
        valueOffset = node.length;
    node.value = begin + valueOffset;
    node.valueLength = Word(begin + 2);
    if (valueOffset + node.valueLength > node.length)
        node.valueLength = node.length - valueOffset;
    node.childrenOffset = Align4(valueOffset + node.valueLength);
    return true;
}

} // namespace

} // namespace torvane::platform::res

using namespace torvane::platform;
using namespace torvane::platform::res;

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle)
        *lpdwHandle = 0;
    std::vector<BYTE> ansi;
    size_t resourceSize = 0;
    if (!AnsiVersionInfo(lptstrFilename, ansi, resourceSize))
        return 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(ansi.size() > resourceSize ? ansi.size() : resourceSize);
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    if (!lpData) {
        TORVANE_WARN("no buffer");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> ansi;
    size_t resourceSize = 0;
    if (!AnsiVersionInfo(lptstrFilename, ansi, resourceSize))
        return FALSE;
    if (ansi.size() > dwLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(lpData, ansi.data(), ansi.size());
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    if (lplpBuffer)
        *lplpBuffer = nullptr;
    if (puLen)
        *puLen = 0;
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        TORVANE_WARN("block %p, path %p, result %p refused", pBlock, static_cast<const void*>(lpSubBlock),
            static_cast<void*>(lplpBuffer));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE* block = static_cast<const BYTE*>(pBlock);
    AnsiNode node;
    if (!ReadAnsiNode(block, Word(block), node) || !SameKey(node.key, node.keyLength, kRootKey, strlen(kRootKey))) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    for (const char* part = lpSubBlock; *part;) {
        while (*part == '\\')
            ++part;
        if (!*part)
            break;
        const char* end = part;
        while (*end && *end != '\\')
            ++end;
        bool found = false;
        for (size_t child = node.childrenOffset; child + 4 <= node.length;) {
            AnsiNode candidate;
            if (!ReadAnsiNode(node.begin + child, node.length - child, candidate))
                break;
            if (SameKey(candidate.key, candidate.keyLength, part, static_cast<size_t>(end - part))) {
                node = candidate;
                found = true;
                break;
            }
            child = Align4(child + candidate.length);
        }
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        part = end;
    }
    *lplpBuffer = const_cast<BYTE*>(node.value);
    if (puLen)
        *puLen = static_cast<UINT>(node.valueLength);
    return TRUE;
}

} // extern "C"
