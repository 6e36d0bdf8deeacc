// FindFirstFileA/FindNextFileA over host folders.
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "Internal.h"
#include "shared/Trace.h"

// Emulates the ANSI find-file calls over host folders. FindFirst converts the name to a host path,
// splits it into folder and pattern, and snapshots every matching entry with its stat data into a
// FindObject at once; a name without wildcards becomes a one-entry search of that exact path. The
// first entry fills the caller's record and the object is handed out as a handle, then
// FindNextFileA walks the snapshot by its next index and FindClose closes the handle. Changes on
// disk after the first call are not seen by an open search.
TORVANE_TRACE_CHANNEL(file);

using namespace torvane::platform;

namespace
{

bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// The bytes of the UTF-8 character at name (one for a stray byte).
size_t CharacterLength(const char* name)
{
    const auto lead = static_cast<unsigned char>(*name);
    // Stops at the first byte that is not a continuation (10xxxxxx), so a truncated sequence or
    // the terminating NUL is never stepped over: "\xC3A" gives 1, not 2.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80)
            return i;
    return length;
}

// "*" any run, "?" one character; iterative with one backtrack point. Both
// are host (UTF-8) text, so "?" takes a whole character.
bool WildcardMatch(const char* pattern, const char* name)
{
    // star is the last '*' seen and resume the name position it has absorbed up to; on a mismatch
    // the star swallows one more character and matching restarts just after it. For "a*c" against
    // "abxc", resume moves from "bxc" to "xc" to "c", where 'c' matches and the name ends.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '?') {
            ++pattern;
            name += CharacterLength(name);
        } else if (*pattern == *name && *pattern != '*') {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            resume += CharacterLength(resume);
            name = resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool Matches(const std::string& pattern, const char* name)
{
    // "*.*" is the traditional spelling of "everything".
    if (pattern == "*.*" || pattern == "*")
        return true;
    return WildcardMatch(pattern.c_str(), name);
}

void Fill(const struct stat& st, bool link, const char* name, LPWIN32_FIND_DATAA data)
{
    // Zeroing leaves cFileName NUL-terminated and the size at zero for folders.
    memset(data, 0, sizeof *data);
    // The other attributes come from stat of the link's target; only the link flag comes from
    // lstat.
    data->dwFileAttributes = AttributesOf(st, name) | (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    // st_ctim is the host's status-change time, reported as the creation time.
    data->ftCreationTime = FileTimeFromTimespec(st.st_ctim);
    data->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        // 5 GiB (0x140000000) gives a high part of 1 and a low part of 0x40000000.
        data->nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
        data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    // The name in the ANSI code page, cut (if ever) between characters.
    const std::string ansi = AnsiName(name);
    size_t length = 0;
    while (length < ansi.size()) {
        // A lead byte with a byte after it is a two-byte step, so a cut never splits a character;
        // a lead byte at the very end is taken alone.
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(ansi[length])) && length + 1 < ansi.size() ? 2 : 1;
        // At most MAX_PATH - 1 bytes, leaving the terminator the memset wrote: with 258 bytes
        // taken and a two-byte character next, 260 exceeds 259 and the name stops at 258.
        if (length + step > MAX_PATH - 1) {
            TORVANE_WARN("name cut to %zu bytes: %s", length, name);
            break;
        }
        length += step;
    }
    memcpy(data->cFileName, ansi.data(), length);
}

// lstat does not follow a final link, unlike the stat kept in each entry.
bool IsLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A search is never signalled; entries is the snapshot taken by FindFirst and next the index
// FindNextFileA returns from.
class FindObject final : public KernelObject
{
public:
    bool IsSignalled() const override { return false; }
    struct Entry {
        std::string name;
        struct stat st;
        bool link;
    };
    std::vector<Entry> entries;
    size_t next = 0;
};

// Releases a search that was not handed out.
struct SearchHolder {
    // On every early return, a thrown bad_alloc included, this drops the new object's only
    // reference; it is nulled once the handle owns it.
    FindObject* search;
    ~SearchHolder()
    {
        if (search)
            search->Release();
    }
};

// Closes the folder on every exit from the listing, including a throw from push_back or the sort.
struct FolderHolder {
    DIR* dir;
    ~FolderHolder() { closedir(dir); }
};

HANDLE FindFirst(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    std::string path;
    if (!NativePath(lpFileName, path))
        return INVALID_HANDLE_VALUE;
    // A path ending in a slash leaves no pattern to match, so it is reported as not found.
    if (path.empty() || path.back() == '/') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);

    SearchHolder holder { new FindObject };
    FindObject* search = holder.search;
    if (!HasWildcard(pattern)) {
        FindObject::Entry entry;
        // The entry keeps the name as the caller spelled it.
        entry.name = pattern;
        if (stat(path.c_str(), &entry.st) != 0) {
            SetLastErrorFromErrno(errno, path.c_str());
            return INVALID_HANDLE_VALUE;
        }
        entry.link = IsLink(path);
        search->entries.push_back(entry);
    } else {
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            // A missing folder reports the same error as a path through a non-folder.
            SetLastErrorFromErrno(errno == ENOENT || errno == ENOTDIR ? ENOTDIR : errno);
            return INVALID_HANDLE_VALUE;
        }
        FolderHolder open { dir };
        const bool root = folder == "/";
        while (dirent* item = readdir(dir)) {
            // "." and ".." are dropped only when listing the root.
            const bool dots = strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0;
            if ((dots && root) || !Matches(pattern, item->d_name))
                continue;
            FindObject::Entry entry;
            entry.name = item->d_name;
            std::string full = folder + "/" + entry.name;
            // An entry that vanished meanwhile, or a dangling link, is passed over.
            if (stat(full.c_str(), &entry.st) != 0) {
                TORVANE_TRACE("%s passed over: %s", full.c_str(), strerror(errno));
                continue;
            }
            entry.link = IsLink(full);
            search->entries.push_back(entry);
        }
        // Stable order: "." and ".." first, then by name.
        std::sort(
            search->entries.begin(), search->entries.end(), [](const FindObject::Entry& a, const FindObject::Entry& b) {
                bool ad = a.name == "." || a.name == "..";
                bool bd = b.name == "." || b.name == "..";
                // A dot entry sorts before any other; "." sorts before "..", and names compare
                // bytewise, so "B" precedes "a".
                if (ad != bd)
                    return ad;
                return a.name < b.name;
            });
    }
    // Nothing matched, or every match vanished; the holder frees the search.
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Fill(search->entries[0].st, search->entries[0].link, search->entries[0].name.c_str(), lpFindFileData);
    // Entry 0 was just returned, so FindNextFileA starts at 1.
    search->next = 1;
    SetLastError(ERROR_SUCCESS);
    // The reference passes to the handle.
    holder.search = nullptr;
    return MakeHandle(search);
}

} // namespace

extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    if (!lpFileName || !lpFindFileData) {
        TORVANE_WARN("name %p, record %p refused", static_cast<const void*>(lpFileName),
            static_cast<const void*>(lpFindFileData));
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Strings and vectors in FindFirst can throw; the holders release what was built as the stack
    // unwinds.
    try {
        return FindFirst(lpFileName, lpFindFileData);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData)
{
    // The reference is held only for this call; a dead handle or one to another kind of object
    // gives null with ERROR_INVALID_HANDLE set.
    HandleRef<FindObject> search(hFindFile);
    if (!search)
        return FALSE;
    BOOL found = FALSE;
    if (search->next < search->entries.size()) {
        // next is advanced before Fill, so an entry whose Fill throws is not offered again.
        const FindObject::Entry& entry = search->entries[search->next++];
        try {
            Fill(entry.st, entry.link, entry.name.c_str(), lpFindFileData);
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        found = TRUE;
    } else {
        // Every call after the last entry returns FALSE with ERROR_NO_MORE_FILES.
        SetLastError(ERROR_NO_MORE_FILES);
    }
    return found;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    // Only a handle to a search is closed here; the temporary reference is released before
    // CloseHandle runs.
    if (!HandleRef<FindObject>(hFindFile))
        return FALSE;
    return CloseHandle(hFindFile);
}

} // extern "C"
