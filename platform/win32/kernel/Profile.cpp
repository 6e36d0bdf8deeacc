// The profile (INI file) functions over host files.
//
// Every call reads the whole file: profiles are small, and reading afresh
// means a change made by another process is seen at once. A write edits the
// lines in memory and replaces the file atomically, holding a lock that
// writers in other processes take too.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(profile);

using namespace torvane::platform;

namespace
{

// Serialises the read-modify-write of every profile write in the process.
pthread_mutex_t g_writeMutex = PTHREAD_MUTEX_INITIALIZER;

struct WriteLock {
    WriteLock() { pthread_mutex_lock(&g_writeMutex); }
    ~WriteLock() { pthread_mutex_unlock(&g_writeMutex); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
};

// A host file descriptor, closed when it goes (also when a cancelled thread
// unwinds).
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Serialises the read-modify-write of one profile across processes. The
// lock is taken on a file of its own beside the profile (".<name>.lock"),
// not on the profile: the rename that replaces the profile would leave a
// lock on the old file behind. The lock file lives only while it is held;
// whoever got the lock on a file that was removed meanwhile tries again, so
// removing it never lets two writers in at once.
class ProfileLock
{
public:
    ProfileLock() = default;
    ~ProfileLock()
    {
        // Removed while still held, so no other writer can be holding it.
        struct stat held, named;
        if (m_fd.Get() >= 0 && fstat(m_fd.Get(), &held) == 0 && lstat(m_path.c_str(), &named) == 0
            && SameFile(held, named))
            unlink(m_path.c_str());
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Waits for the lock of the profile `native`; `profile` is its status
    // when it exists (a lock file made by root is given the profile's owner,
    // so that the owner can still lock it should it be left behind). False
    // with the last error set when the lock file cannot be made or opened.
    bool Acquire(const std::string& native, const struct stat* profile)
    {
        size_t slash = native.rfind('/');
        m_path = slash == std::string::npos ? "." + native + ".lock"
                                            : native.substr(0, slash + 1) + "." + native.substr(slash + 1) + ".lock";
        const mode_t mode = profile ? (profile->st_mode & 0666) : 0666;
        for (;;) {
            // Never through a link, never blocking on something that is no
            // file; read access is all flock needs.
            int fd = open(
                m_path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
            if (fd >= 0) {
                if (profile && geteuid() == 0)
                    (void)!fchown(fd, profile->st_uid, profile->st_gid);
            } else if (errno == EEXIST) {
                fd = open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                if (fd < 0 && errno == ENOENT)
                    continue; // removed by the writer before us
            }
            if (fd < 0) {
                SetLastErrorFromErrno(errno, m_path.c_str());
                return false;
            }
            m_fd.Reset(fd);
            struct stat held;
            if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
                TORVANE_WARN("lock %s is no file", m_path.c_str());
                m_fd.Reset();
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            int rc;
            while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) { }
            if (rc != 0) {
                SetLastErrorFromErrno(errno, m_path.c_str());
                m_fd.Reset();
                return false;
            }
            struct stat named;
            if (lstat(m_path.c_str(), &named) == 0 && SameFile(held, named))
                return true;
            m_fd.Reset(); // the writer before us removed it: take the new one
        }
    }

private:
    std::string m_path;
    Descriptor m_fd;
};

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text, size_t begin = 0, size_t end = std::string::npos)
{
    if (end > text.size())
        end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Names compare as the system compares them: case folded the way the ANSI
// code page folds it (CharLowerBuffA passes double-byte characters whole).
std::string Folded(const std::string& name)
{
    std::string folded = name;
    if (!folded.empty())
        CharLowerBuffA(&folded[0], static_cast<DWORD>(folded.size()));
    return folded;
}

// One line of a profile, without its line break, and what it is.
struct Line {
    enum Kind { Other, Section, Key };
    std::string text;
    Kind kind = Other;
    std::string name; // section or key name, trimmed
    std::string value; // a key's value, trimmed (quotes kept)
};

Line Classify(std::string text)
{
    Line line;
    line.text = std::move(text);
    const std::string& t = line.text;
    size_t start = 0;
    while (start < t.size() && IsBlank(t[start]))
        ++start;
    if (start == t.size() || t[start] == ';')
        return line;
    if (t[start] == '[') {
        size_t close = t.find(']', start + 1);
        line.kind = Line::Section;
        line.name = Trim(t, start + 1, close);
        return line;
    }
    line.kind = Line::Key;
    size_t equals = t.find('=', start);
    line.name = Trim(t, start, equals);
    if (equals != std::string::npos)
        line.value = Trim(t, equals + 1);
    return line;
}

struct Profile {
    bool exists = false;
    bool byteOrderMark = false;
    std::string lineBreak = "\r\n";
    std::vector<Line> lines;

    // Index of the first section of that name, or -1.
    long FindSection(const std::string& folded) const
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Section && Folded(lines[i].name) == folded)
                return static_cast<long>(i);
        return -1;
    }
    // One past the last line of the section that starts at `section`.
    size_t SectionEnd(size_t section) const
    {
        size_t i = section + 1;
        while (i < lines.size() && lines[i].kind != Line::Section)
            ++i;
        return i;
    }
    long FindKey(size_t section, const std::string& folded) const
    {
        size_t end = SectionEnd(section);
        for (size_t i = section + 1; i < end; ++i)
            if (lines[i].kind == Line::Key && Folded(lines[i].name) == folded)
                return static_cast<long>(i);
        return -1;
    }
};

// The host path of a profile: names without a folder live in the Windows
// folder.
bool ProfilePath(LPCSTR fileName, std::string& native)
{
    std::string name = fileName ? fileName : "win.ini";
    if (name.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (name.find_first_of("\\/:") == std::string::npos) {
        char folder[MAX_PATH * 4];
        UINT length = GetWindowsDirectoryA(folder, sizeof folder);
        if (length == 0 || length >= sizeof folder) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        name = std::string(folder) + "\\" + name;
        TORVANE_TRACE("%s in the Windows folder: %s", fileName ? fileName : "(win.ini)", name.c_str());
    }
    return NativePath(name.c_str(), native);
}

// Reads and splits the file; a missing file gives an empty profile that
// does not exist. False (last error set) when the file exists but cannot be
// read. Only regular files are read: a FIFO, a device or a folder is refused
// with ERROR_ACCESS_DENIED, and opening one never blocks. Throws
// std::bad_alloc when the file does not fit in memory.
bool Load(const std::string& native, Profile& profile)
{
    Descriptor fd(open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return true;
        }
        SetLastErrorFromErrno(errno, native.c_str());
        return false;
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) {
        SetLastErrorFromErrno(errno, native.c_str());
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        TORVANE_WARN("%s is no file", native.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string content;
    if (st.st_size > 0)
        content.reserve(static_cast<size_t>(st.st_size));
    char block[8192];
    for (;;) {
        ssize_t got = read(fd.Get(), block, sizeof block);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno);
            return false;
        }
        if (got == 0)
            break;
        content.append(block, static_cast<size_t>(got));
    }
    fd.Reset();
    profile.exists = true;

    size_t position = 0;
    if (content.compare(0, 3, kByteOrderMark) == 0) {
        profile.byteOrderMark = true;
        position = 3;
    }
    size_t firstBreak = content.find('\n', position);
    if (firstBreak != std::string::npos && (firstBreak == 0 || content[firstBreak - 1] != '\r'))
        profile.lineBreak = "\n";
    while (position < content.size()) {
        size_t end = content.find('\n', position);
        size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        if (end > position && content[end - 1] == '\r')
            --end;
        profile.lines.push_back(Classify(content.substr(position, end - position)));
        position = next;
    }
    return true;
}

// The process's file creation mask, without changing it.
mode_t CurrentUmask()
{
    mode_t mask = 022;
    if (FILE* status = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, status)) {
            unsigned value;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        fclose(status);
    }
    return mask;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The file a write replaces: through a symbolic link the file it names, so
// that the link stays.
std::string WriteTarget(const std::string& native)
{
    struct stat link;
    char resolved[PATH_MAX];
    if (lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && realpath(native.c_str(), resolved))
        return resolved;
    return native;
}

// Writes the profile to a temporary file beside the target (WriteTarget),
// flushes it and renames it over the target. The new file keeps the old
// one's mode, and its owner and group where the process may give them (root
// writing a user's file always can).
bool Save(const std::string& native, const Profile& profile)
{
    struct stat st;
    mode_t mode;
    const bool existed = stat(native.c_str(), &st) == 0;
    if (existed) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) {
            TORVANE_WARN("%s is %s", native.c_str(), S_ISREG(st.st_mode) ? "read-only" : "no file");
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        mode = st.st_mode & 07777;
    } else {
        mode = 0666 & ~CurrentUmask();
    }

    std::string content = profile.byteOrderMark ? kByteOrderMark : "";
    for (const Line& line : profile.lines)
        content += line.text + profile.lineBreak;

    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        SetLastErrorFromErrno(errno, native.c_str());
        return false;
    }
    if (existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        // Another user's file keeps its owner; one who may not give it
        // away keeps at least the group where it can.
        if (fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    // After the change of owner, which clears the set-id bits.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(temporary.c_str(), native.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        SetLastErrorFromErrno(savedErrno, native.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

DWORD CopyText(const std::string& text, LPSTR out, DWORD size)
{
    if (text.size() < size) {
        memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    }
    memcpy(out, text.data(), size - 1);
    out[size - 1] = '\0';
    SetLastError(ERROR_MORE_DATA);
    return size - 1;
}

// The default without its trailing blanks, cut to the buffer. Keeps the last
// error unless the default is cut (ERROR_MORE_DATA). Allocates nothing, so
// that it serves when memory ran out too.
DWORD CopyDefault(LPCSTR lpDefault, LPSTR out, DWORD size)
{
    size_t length = lpDefault ? strlen(lpDefault) : 0;
    while (length > 0 && lpDefault[length - 1] == ' ')
        --length;
    if (length < size) {
        if (length > 0)
            memcpy(out, lpDefault, length);
        out[length] = '\0';
        return static_cast<DWORD>(length);
    }
    memcpy(out, lpDefault, size - 1);
    out[size - 1] = '\0';
    SetLastError(ERROR_MORE_DATA);
    return size - 1;
}

// Names each ended by a zero, then one more zero; cut with two zeros at the
// end when it does not fit.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size)
{
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    if (list.size() + 1 <= size) {
        memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        if (list.empty() && size >= 2)
            out[1] = '\0';
        return static_cast<DWORD>(list.size());
    }
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, list.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    SetLastError(ERROR_MORE_DATA);
    return size - 2;
}

// A value as the read functions hand it out: without enclosing quotes.
std::string Unquoted(const std::string& value)
{
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// Looks a key up; false when the file, section or key is missing.
bool Lookup(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpFileName, std::string& value)
{
    std::string native;
    Profile profile;
    if (!ProfilePath(lpFileName, native) || !Load(native, profile) || !profile.exists)
        return false;
    long section = profile.FindSection(Folded(Trim(lpAppName)));
    long key = section < 0 ? -1 : profile.FindKey(static_cast<size_t>(section), Folded(Trim(lpKeyName)));
    if (key < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    value = Unquoted(profile.lines[static_cast<size_t>(key)].value);
    return true;
}

bool HasLineBreak(LPCSTR text)
{
    return text && strpbrk(text, "\r\n") != nullptr;
}

// RtlCharToInteger's reading of a number in base 10, wrapping at 32 bits.
UINT ParseInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        char prefix = text[i + 1];
        if (prefix == 'x' || prefix == 'X')
            base = 16;
        else if (prefix == 'o' || prefix == 'O')
            base = 8;
        else if (prefix == 'b' || prefix == 'B')
            base = 2;
        if (base != 10)
            i += 2;
    }
    UINT value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    return negative ? 0u - value : value;
}

DWORD GetString(
    LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName)
{
    if (!lpAppName || !lpKeyName) {
        std::vector<std::string> names;
        std::string native;
        Profile profile;
        const bool loaded = ProfilePath(lpFileName, native) && Load(native, profile);
        const DWORD error = loaded ? ERROR_SUCCESS : GetLastError();
        if (!lpAppName) {
            for (const Line& line : profile.lines)
                if (line.kind == Line::Section)
                    names.push_back(line.name);
        } else {
            long section = profile.FindSection(Folded(Trim(lpAppName)));
            if (section >= 0) {
                size_t end = profile.SectionEnd(static_cast<size_t>(section));
                for (size_t i = static_cast<size_t>(section) + 1; i < end; ++i)
                    if (profile.lines[i].kind == Line::Key)
                        names.push_back(profile.lines[i].name);
            }
        }
        SetLastError(error);
        return CopyList(names, lpReturnedString, nSize);
    }
    std::string value;
    if (Lookup(lpAppName, lpKeyName, lpFileName, value)) {
        SetLastError(ERROR_SUCCESS);
        return CopyText(value, lpReturnedString, nSize);
    }
    return CopyDefault(lpDefault, lpReturnedString, nSize);
}

BOOL WriteString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName)
{
    // A line break would start a line of its own, '=' in a key name would
    // move the rest of it into the value, and ']' would end a section name
    // early: none of them could be read back as written.
    if (HasLineBreak(lpAppName) || HasLineBreak(lpKeyName) || HasLineBreak(lpString) || strchr(lpAppName, ']')
        || (lpKeyName
            && (strchr(lpKeyName, '=') || Trim(lpKeyName).compare(0, 1, "[") == 0
                || Trim(lpKeyName).compare(0, 1, ";") == 0))) {
        TORVANE_WARN("[%s] %s=%s could not be read back", lpAppName, lpKeyName ? lpKeyName : "(section)",
            lpString ? lpString : "(deleted)");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native;
    if (!ProfilePath(lpFileName, native))
        return FALSE;
    native = WriteTarget(native);
    // Refused before anything is made beside it.
    struct stat st;
    const bool existed = stat(native.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        TORVANE_WARN("%s is no file", native.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

    WriteLock lock;
    ProfileLock fileLock;
    if (!fileLock.Acquire(native, existed ? &st : nullptr))
        return FALSE;
    Profile profile;
    if (!Load(native, profile))
        return FALSE;
    const std::string sectionName = Trim(lpAppName);
    long section = profile.FindSection(Folded(sectionName));
    if (!lpKeyName) {
        if (section < 0)
            return TRUE;
        size_t end = profile.SectionEnd(static_cast<size_t>(section));
        profile.lines.erase(profile.lines.begin() + section, profile.lines.begin() + static_cast<long>(end));
        return Save(native, profile);
    }
    const std::string keyName = Trim(lpKeyName);
    long key = section < 0 ? -1 : profile.FindKey(static_cast<size_t>(section), Folded(keyName));
    if (!lpString) {
        if (key < 0)
            return TRUE;
        profile.lines.erase(profile.lines.begin() + key);
        return Save(native, profile);
    }
    if (key >= 0) {
        Line& line = profile.lines[static_cast<size_t>(key)];
        line = Classify(line.name + "=" + lpString);
    } else {
        Line line = Classify(keyName + "=" + lpString);
        if (section < 0) {
            profile.lines.push_back(Classify("[" + sectionName + "]"));
            profile.lines.push_back(line);
        } else {
            // After the section's last key, ahead of blank lines and comments
            // that lead into the next section.
            size_t at = static_cast<size_t>(section) + 1;
            size_t end = profile.SectionEnd(static_cast<size_t>(section));
            for (size_t i = at; i < end; ++i)
                if (profile.lines[i].kind == Line::Key)
                    at = i + 1;
            profile.lines.insert(profile.lines.begin() + static_cast<long>(at), line);
        }
    }
    return Save(native, profile);
}

} // namespace

// No exception leaves these: a profile too large for memory fails with
// ERROR_NOT_ENOUGH_MEMORY. Only the standard library's own exceptions are
// caught, so the unwinding of a cancelled thread passes through.
extern "C" {

DWORD WINAPI GetPrivateProfileStringA(
    LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName)
{
    if (!lpReturnedString || nSize == 0) {
        TORVANE_WARN(
            "buffer %p of %lu refused", static_cast<void*>(lpReturnedString), static_cast<unsigned long>(nSize));
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        return GetString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (lpAppName && lpKeyName)
        return CopyDefault(lpDefault, lpReturnedString, nSize);
    lpReturnedString[0] = '\0';
    if (nSize >= 2)
        lpReturnedString[1] = '\0';
    return 0;
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName)
{
    try {
        std::string value;
        if (!lpAppName || !lpKeyName || !Lookup(lpAppName, lpKeyName, lpFileName, value) || value.empty())
            return static_cast<UINT>(nDefault);
        return ParseInteger(value);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<UINT>(nDefault);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName)
{
    if (!lpAppName) {
        if (!lpKeyName && !lpString)
            return TRUE;
        TORVANE_WARN("no section for %s", lpKeyName ? lpKeyName : "(section)");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        return WriteString(lpAppName, lpKeyName, lpString, lpFileName);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

} // extern "C"
