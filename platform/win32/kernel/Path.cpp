// Mapping between the library's path form and host paths.
#include <ctype.h>
#include <stdlib.h>

#include "Internal.h"

namespace torvane::platform {

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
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

}  // namespace

bool NativePath(const char* path, std::string& out)
{
    out.clear();
    if (!path)
        return true;
    const char* rest = path;
    if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        std::string root = DriveRoot(path[0]);
        if (root.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        out = root;
        if (out.back() != '/')
            out += '/';
        rest = path + 2;
        while (IsSeparator(*rest))
            ++rest;
    }
    for (; *rest; ++rest) {
        // The second byte of a double-byte character may be 0x5C: it is no
        // separator.
        if (IsDBCSLeadByte(static_cast<BYTE>(*rest)) && rest[1]) {
            out += *rest++;
            out += *rest;
            continue;
        }
        out += *rest == '\\' ? '/' : *rest;
    }
    return true;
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
            if (native.compare(0, root.size(), root) == 0 &&
                (native.size() == root.size() || native[root.size()] == '/') && root.size() > bestLength) {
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
    for (size_t i = skip; i < native.size(); ++i)
        result += native[i] == '/' ? '\\' : native[i];
    return result;
}

}  // namespace torvane::platform
