// Mapping between the library's path form and host paths.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <utility>
#include <vector>

#include <torvane/platform/extension.h>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(file);

namespace torvane::platform
{

namespace
{

// Windows' own limit for a path (in UTF-16 units); nothing longer can name a
// file, and it keeps every length that the conversions take within an int.
const size_t kMaxPathUnits = 32767;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsAscii(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80 || text[i] == 0x1B)
            return false;
    return true;
}

// Code pages in which ASCII bytes may start something else: UTF-7's "+"
// (ISO-2022's escape is kept out by IsAscii).
bool AsciiIsItself(UINT page)
{
    return page != CP_UTF7;
}

// The ANSI bytes of a path in the file system's encoding, UTF-8. False for
// bytes that are no text in the ANSI code page.
bool HostEncoding(const char* path, size_t length, std::string& out)
{
    if (IsAscii(path, length) && AsciiIsItself(GetACP())) {
        out.assign(path, length);
        return true;
    }
    if (length > 4 * kMaxPathUnits) {
        TORVANE_WARN("a path of %zu bytes refused", length);
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const int bytes = static_cast<int>(length);
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, bytes, nullptr, 0);
    if (units <= 0) {
        TORVANE_WARN("%.*s is no text in code page %u", bytes, path, GetACP());
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (static_cast<size_t>(units) > kMaxPathUnits) {
        TORVANE_WARN("a path of %d characters refused", units);
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::vector<WCHAR> wide(static_cast<size_t>(units));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, bytes, wide.data(), units);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    out.assign(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &out[0], size, nullptr, nullptr);
    return true;
}

// The host folder a drive letter maps to; empty when it maps nowhere.
std::string DriveRoot(char letter)
{
    char name[] = "TORVANE_DRIVE_X";
    name[sizeof name - 2] = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
    if (const char* root = getenv(name))
        return root;
    if (name[sizeof name - 2] == 'C')
        return "/";
    return std::string();
}

// Appends the part of a drive path after "X:" to its root (which ends in
// "/"), with "." and ".." resolved by the text as Windows resolves them: ".."
// at the root stays there, so the path never leaves the drive's folder. A
// trailing separator is kept.
void AppendWithinRoot(const char* rest, std::string& out)
{
    std::vector<std::pair<const char*, size_t>> parts;
    const char* end = rest + strlen(rest);
    for (const char* part = rest; part < end;) {
        const char* stop = part;
        while (stop < end && !IsSeparator(*stop))
            ++stop;
        const size_t length = static_cast<size_t>(stop - part);
        if (length == 2 && part[0] == '.' && part[1] == '.') {
            if (!parts.empty())
                parts.pop_back();
        } else if (length > 0 && !(length == 1 && part[0] == '.')) {
            parts.emplace_back(part, length);
        }
        part = stop < end ? stop + 1 : stop;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out.append(parts[i].first, parts[i].second);
    }
    if (!parts.empty() && end > rest && IsSeparator(end[-1]))
        out += '/';
}

} // namespace

bool NativePath(const char* path, std::string& out)
{
    out.clear();
    if (!path)
        return true;
    try {
        // Converted first, so that only real separators separate: the
        // second byte of a double-byte character may be 0x5C, and UTF-8 has
        // no such byte inside a character.
        std::string text;
        if (!HostEncoding(path, strlen(path), text)) {
            out.clear();
            return false;
        }
        const char* rest = text.c_str();
        if (isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
            std::string root = DriveRoot(rest[0]);
            if (root.empty()) {
                TORVANE_WARN("%s: drive %c: maps to no folder (TORVANE_DRIVE_%c unset)", path, rest[0],
                    toupper(static_cast<unsigned char>(rest[0])));
                SetLastError(ERROR_PATH_NOT_FOUND);
                return false;
            }
            out = root;
            if (out.back() != '/')
                out += '/';
            AppendWithinRoot(rest + 2, out);
            return true;
        }
        out.reserve(out.size() + strlen(rest));
        for (; *rest; ++rest)
            out += *rest == '\\' ? '/' : *rest;
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

std::string AnsiName(const std::string& native)
{
    if (IsAscii(native.data(), native.size()) && AsciiIsItself(GetACP()))
        return native;
    // Invalid UTF-8 reads as U+FFFD; what the ANSI code page lacks becomes
    // its default character, "?".
    std::string result;
    for (size_t start = 0; start < native.size();) {
        // In pieces, so that no length passes an int; a piece ends before a
        // byte that starts a character.
        size_t end = native.size() - start > 65536 ? start + 65536 : native.size();
        while (end < native.size() && end > start && (static_cast<unsigned char>(native[end]) & 0xC0) == 0x80)
            --end;
        if (end == start)
            end = native.size() - start > 65536 ? start + 65536 : native.size();
        const int bytes = static_cast<int>(end - start);
        const int units = MultiByteToWideChar(CP_UTF8, 0, native.data() + start, bytes, nullptr, 0);
        if (units > 0) {
            std::vector<WCHAR> wide(static_cast<size_t>(units));
            MultiByteToWideChar(CP_UTF8, 0, native.data() + start, bytes, wide.data(), units);
            const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
            if (size > 0) {
                const size_t at = result.size();
                result.resize(at + static_cast<size_t>(size));
                WideCharToMultiByte(CP_ACP, 0, wide.data(), units, &result[at], size, nullptr, nullptr);
            }
        }
        start = end;
    }
    if (TORVANE_TRACE_ON(trace::kWarn)) {
        // Does the name lead back to the file? Not when it took a "?".
        const DWORD error = GetLastError();
        std::string back;
        if (!HostEncoding(result.data(), result.size(), back) || back != native)
            TORVANE_WARN("%s has no form in code page %u: %s", native.c_str(), GetACP(), result.c_str());
        SetLastError(error);
    }
    return result;
}

std::string WindowsPath(const std::string& native)
{
    std::string result;
    size_t skip = 0;
    if (!native.empty() && native[0] == '/') {
        // The drive whose folder is the longest prefix of the path.
        char best = 'C';
        size_t bestLength = 1;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            std::string root = DriveRoot(letter);
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            if (root.empty() || root == "/")
                continue;
            if (native.compare(0, root.size(), root) == 0
                && (native.size() == root.size() || native[root.size()] == '/') && root.size() > bestLength) {
                best = letter;
                bestLength = root.size();
            }
        }
        if (best == 'C' && DriveRoot('C') != "/") {
            // C: moved elsewhere and nothing else matches: keep the host form.
            bestLength = 0;
        } else {
            result += best;
            result += ":\\";
            skip = bestLength;
            while (skip < native.size() && native[skip] == '/')
                ++skip;
        }
    }
    std::string rest;
    rest.reserve(native.size() - skip);
    for (size_t i = skip; i < native.size(); ++i)
        rest += native[i] == '/' ? '\\' : native[i];
    return result + AnsiName(rest);
}

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

DWORD TvHostPath(LPCSTR lpPath, LPSTR lpBuffer, DWORD nSize)
{
    if (!lpPath) {
        TORVANE_WARN("no path");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!*lpPath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string host;
    if (!NativePath(lpPath, host))
        return 0;
    if (host.size() >= 0xFFFFFFFFu) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (!lpBuffer || nSize <= host.size())
        return static_cast<DWORD>(host.size() + 1);
    memcpy(lpBuffer, host.c_str(), host.size() + 1);
    return static_cast<DWORD>(host.size());
}

} // extern "C"
