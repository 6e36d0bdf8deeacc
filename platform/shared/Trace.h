// Diagnostic traces of the platform layer, by channel. The layer refuses
// what it does not do and falls back where the host lacks something; a trace
// line says where and why, for whoever has to find out what a host ran into.
// Results and GetLastError stay the interface: a trace only tells.
//
// The environment variable TORVANE_DEBUG turns channels on, as a list of
// items separated by commas, each [class]+channel or [class]-channel:
//
//   TORVANE_DEBUG=+kernel,+font        every class of the two channels
//   TORVANE_DEBUG=+all,-sync           every channel but sync
//   TORVANE_DEBUG=warn+all,trace+gdi   warnings everywhere, details of gdi
//
// The classes are err (the layer's own failures), warn (a call refused, a
// fallback taken), fixme (something Windows does that the layer does not)
// and trace (details); an item without a class means them all. A bare name
// counts as +name. "all" names every channel, and the items naming a channel
// apply after the "all" items, wherever they stand (so "-sync,+all" leaves
// sync off). Names and classes compare without case; an item of no such form
// is passed over, and so is every item after the 64th. Unset or empty:
// nothing is traced.
//
// Lines go to stderr, or to the file TORVANE_DEBUG_FILE names (appended to),
// each "<thread id in hex>:<class>:<channel>:<function> <text>", written with
// one write() so that lines of several threads never interleave.
//
// A file names its channel once, at file scope, and traces with the macros:
//
//   TORVANE_TRACE_CHANNEL(sync);
//   ...
//   TORVANE_WARN("nCount %u", nCount);
//
// A channel that is off costs one load and one branch: the arguments are not
// evaluated and nothing is formatted. TORVANE_DEBUG is read once, at the
// first trace of the process, and each channel's flags at its first use.
// Tracing leaves errno and the last error as they were, and never throws.
// Nothing outside platform/ includes this header.
#pragma once

#include <atomic>

namespace torvane::platform::trace
{

// The classes of trace line, one bit each in a channel's flags.
enum : unsigned char {
    kErr = 1,
    kWarn = 2,
    kFixme = 4,
    kTrace = 8,
    kAllClasses = kErr | kWarn | kFixme | kTrace,
    // The channel's flags are not read from the environment yet.
    kUnresolved = 0x80,
};

// A channel of one source file; its flags start unresolved (every bit set,
// so the first test of any class goes the slow way once).
struct Channel {
    std::atomic<unsigned char> flags;
    const char* name;
};

// Reads the channel's flags from the settings and tells whether `what` is on.
bool Resolve(Channel& channel, unsigned what) noexcept;

inline bool IsOn(Channel& channel, unsigned what) noexcept
{
    const unsigned flags = channel.flags.load(std::memory_order_relaxed);
    if (__builtin_expect(!(flags & what), 1))
        return false;
    return !(flags & kUnresolved) || Resolve(channel, what);
}

// Writes one line; `function` names the caller.
void Write(Channel& channel, unsigned what, const char* function, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));

// The classes a TORVANE_DEBUG value turns on for a channel (for tests; the
// layer itself parses the variable once).
unsigned char FlagsFor(const char* setting, const char* channel) noexcept;

} // namespace torvane::platform::trace

#define TORVANE_TRACE_CHANNEL(name)                                                                                    \
    [[maybe_unused]] static ::torvane::platform::trace::Channel torvane_trace_channel = { { 0xFF }, #name }

#define TORVANE_TRACE_ON(what) (::torvane::platform::trace::IsOn(torvane_trace_channel, (what)))

#define TORVANE_TRACE_LINE(what, ...)                                                                                  \
    do {                                                                                                               \
        if (TORVANE_TRACE_ON(what))                                                                                    \
            ::torvane::platform::trace::Write(torvane_trace_channel, (what), __func__, __VA_ARGS__);                   \
    } while (0)

#define TORVANE_ERR(...) TORVANE_TRACE_LINE(::torvane::platform::trace::kErr, __VA_ARGS__)
#define TORVANE_WARN(...) TORVANE_TRACE_LINE(::torvane::platform::trace::kWarn, __VA_ARGS__)
#define TORVANE_FIXME(...) TORVANE_TRACE_LINE(::torvane::platform::trace::kFixme, __VA_ARGS__)
#define TORVANE_TRACE(...) TORVANE_TRACE_LINE(::torvane::platform::trace::kTrace, __VA_ARGS__)
