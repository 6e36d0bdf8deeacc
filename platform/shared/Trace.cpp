// Trace channels: TORVANE_DEBUG read once, lines written whole.
#include "Trace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <torvane/platform.h>

namespace torvane::platform::trace
{
namespace
{

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the first aLength bytes of a with the NUL-terminated b, ignoring case, and is true only
// when b ends right there. Example: ("ERRx", 3, "err") is true, but ("er", 2, "err") is false
// because b[2] is 'r'.
bool SameName(const char* a, size_t aLength, const char* b)
{
    for (size_t i = 0; i < aLength; ++i)
        if (!b[i] || Lower(a[i]) != Lower(b[i]))
            return false;
    return b[aLength] == '\0';
}

// The characters a channel name may hold; Add drops an item whose name has any other character.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What TORVANE_DEBUG says, parsed into fixed storage: no allocation, nothing
// to destroy, so a trace works from any thread at any time, at exit too.
struct Settings {
    // Add ignores items past the 64th and drops names longer than 31 characters, so each name fits
    // in Item::name with its terminator.
    static constexpr size_t kMaxItems = 64;
    static constexpr size_t kMaxName = 31;

    // One parsed item: the class bits it turns on (set) or off (clear) for the lowercase channel
    // in name. Exactly one of set and clear is non-zero, since classes is never 0.
    struct Item {
        unsigned char set;
        unsigned char clear;
        char name[kMaxName + 1];
    };
    // Items are kept in the order they were parsed; in FlagsOf a later item overrides an earlier
    // one for the same bits.
    Item items[kMaxItems];
    size_t count;

    // Parses one item of `length` bytes, which is not NUL-terminated, since Parse hands over a
    // slice of the variable.
    void Add(const char* text, size_t length)
    {
        while (length && (*text == ' ' || *text == '\t')) {
            ++text;
            --length;
        }
        while (length && (text[length - 1] == ' ' || text[length - 1] == '\t'))
            --length;
        // An item that is blank after trimming is dropped, and so is every item once the table is
        // full.
        if (!length || count == kMaxItems)
            return;
        // Finds the first '+' or '-'; the text before it is the class.
        size_t sign = 0;
        while (sign < length && text[sign] != '+' && text[sign] != '-')
            ++sign;
        // With no sign the whole item is a name that turns every class on, so "kernel" acts as
        // "+kernel".
        unsigned char classes = kAllClasses;
        bool on = true;
        const char* name = text;
        size_t nameLength = length;
        if (sign < length) {
            // An empty class ("+gdi") means every class, and an unknown class drops the whole
            // item. Example: "warn+all" gives classes kWarn, on true and the name "all".
            if (sign == 0)
                classes = kAllClasses;
            else if (SameName(text, sign, "err"))
                classes = kErr;
            else if (SameName(text, sign, "warn"))
                classes = kWarn;
            else if (SameName(text, sign, "fixme"))
                classes = kFixme;
            else if (SameName(text, sign, "trace"))
                classes = kTrace;
            else
                return;
            on = text[sign] == '+';
            name = text + sign + 1;
            nameLength = length - sign - 1;
        }
        // An empty name ("warn+") or one of more than 31 characters drops the item.
        if (!nameLength || nameLength > kMaxName)
            return;
        for (size_t i = 0; i < nameLength; ++i)
            if (!IsNameChar(name[i]))
                return;
        // A "+" item sets its classes and a "-" item clears them; names are stored lowercase so
        // that FlagsOf only has to fold the channel's case.
        Item& item = items[count++];
        item.set = on ? classes : 0;
        item.clear = on ? 0 : classes;
        for (size_t i = 0; i < nameLength; ++i)
            item.name[i] = Lower(name[i]);
        item.name[nameLength] = '\0';
    }

    // Resets the table, then splits on commas. Empty items between commas reach Add with length 0
    // and are dropped. A null text leaves no items, so every channel stays off.
    void Parse(const char* text)
    {
        count = 0;
        if (!text)
            return;
        while (*text) {
            const char* end = strchr(text, ',');
            const size_t length = end ? static_cast<size_t>(end - text) : strlen(text);
            Add(text, length);
            // Steps past the item and its comma; a trailing comma leaves text on the NUL, which
            // ends the loop.
            text += length;
            if (*text == ',')
                ++text;
        }
    }

    // Applies the "all" items in their order first, then the items naming this channel, each
    // clearing its bits and then setting its bits. Example: "-sync,+all" for sync gives 0xF after
    // the "all" pass, then -sync clears it to 0. The mask keeps kUnresolved out of the result.
    unsigned char FlagsOf(const char* channel) const
    {
        unsigned flags = 0;
        for (size_t i = 0; i < count; ++i)
            if (strcmp(items[i].name, "all") == 0)
                flags = (flags & ~items[i].clear) | items[i].set;
        for (size_t i = 0; i < count; ++i)
            if (SameName(items[i].name, strlen(items[i].name), channel))
                flags = (flags & ~items[i].clear) | items[i].set;
        return static_cast<unsigned char>(flags & kAllClasses);
    }
};

// A function-local static, so the language runs the lambda exactly once, even when several threads
// arrive together.
const Settings& TheSettings()
{
    // Read once, whichever thread traces first; the others wait for it.
    static const Settings settings = [] {
        Settings parsed;
        parsed.Parse(getenv("TORVANE_DEBUG"));
        return parsed;
    }();
    return settings;
}

// Writes until every byte is out, resuming after partial writes and retrying on EINTR; any other
// error, or a write of 0 bytes, gives up silently.
void WriteWhole(int fd, const char* text, size_t length)
{
    while (length) {
        const ssize_t put = write(fd, text, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        text += put;
        length -= static_cast<size_t>(put);
    }
}

// Picks the descriptor for trace lines: stderr when TORVANE_DEBUG_FILE is unset or empty, or when
// the file cannot be opened. An open failure is reported once on stderr, in the trace line format.
int OpenOutput()
{
    const char* path = getenv("TORVANE_DEBUG_FILE");
    if (!path || !*path)
        return STDERR_FILENO;
    // Kept open for the life of the process, like stderr.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0)
        return fd;
    char line[512];
    const int length = snprintf(line, sizeof line, "%04x:err:trace:OpenOutput cannot open TORVANE_DEBUG_FILE %s: %s\n",
        static_cast<unsigned>(GetCurrentThreadId()), path, strerror(errno));
    // snprintf returns the length it wanted, so a truncated line is cut back to the buffer minus
    // its terminator.
    if (length > 0)
        WriteWhole(STDERR_FILENO, line,
            length < static_cast<int>(sizeof line) ? static_cast<size_t>(length) : sizeof line - 1);
    return STDERR_FILENO;
}

// Maps a single class bit to its name; any other value is named "trace".
const char* ClassName(unsigned what)
{
    switch (what) {
    case kErr: return "err";
    case kWarn: return "warn";
    case kFixme: return "fixme";
    default: return "trace";
    }
}

} // namespace

// Runs on the first test of a channel whose flags are unresolved. It stores the flags without
// kUnresolved, so later IsOn calls take the fast path, and it restores errno because tracing must
// leave it unchanged.
bool Resolve(Channel& channel, unsigned what) noexcept
{
    const int saved = errno;
    const unsigned char flags = TheSettings().FlagsOf(channel.name);
    // Threads that race here store the same value.
    channel.flags.store(flags, std::memory_order_relaxed);
    errno = saved;
    return (flags & what) != 0;
}

// Builds "tid:class:channel:function " and then the caller's text in one 4096-byte buffer, and
// sends it with a single WriteWhole.
void Write(Channel& channel, unsigned what, const char* function, const char* format, ...) noexcept
{
    const int saved = errno;
    // Opened on the first written line, once for the process; a static local keeps concurrent
    // first calls from opening it twice.
    static const int fd = OpenOutput();
    // At most PIPE_BUF bytes, so that even a pipe takes the line in one piece.
    char line[4096];
    const int prefix = snprintf(line, sizeof line, "%04x:%s:%s:%s ", static_cast<unsigned>(GetCurrentThreadId()),
        ClassName(what), channel.name, function);
    // When the prefix alone fills the buffer, nothing is written.
    if (prefix < 0 || static_cast<size_t>(prefix) >= sizeof line) {
        errno = saved;
        return;
    }
    va_list args;
    va_start(args, format);
    const int text = vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), format, args);
    va_end(args);
    size_t length = static_cast<size_t>(prefix);
    // vsnprintf returns the full length wanted; a zero or negative result leaves only the prefix.
    // Beyond 4092 bytes, the line is cut to 4092 bytes plus "..." (4095), leaving one byte for the
    // newline.
    if (text > 0) {
        length += static_cast<size_t>(text);
        // Cut short: the line ends with "..." and its newline.
        if (length > sizeof line - 4) {
            length = sizeof line - 4;
            memcpy(line + length, "...", 3);
            length += 3;
        }
    }
    // Trailing newlines of the text are removed so that exactly one is added below.
    while (length > static_cast<size_t>(prefix) && line[length - 1] == '\n')
        --length;
    // One line per trace, whatever the text holds (a name with a line break).
    for (size_t i = static_cast<size_t>(prefix); i < length; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 && line[i] != '\t')
            line[i] = '?';
    // length is at most 4095 here, so the newline always fits in the buffer.
    line[length++] = '\n';
    WriteWhole(fd, line, length);
    errno = saved;
}

// Parses into a local table on each call, so it never touches the process's cached settings.
unsigned char FlagsFor(const char* setting, const char* channel) noexcept
{
    Settings settings;
    settings.Parse(setting);
    return settings.FlagsOf(channel);
}

} // namespace torvane::platform::trace
