// Memory running out inside CMarkup.
//
// The class's own code learns of it as std::bad_alloc: from CString and the
// standard containers, from index growth, from a conversion of the platform
// that had no memory. The exported operation that the host called turns it
// into that operation's failure result (false, an empty string, 0) and leaves
// the document as its interface says. Every operation is written so that an
// allocation that can fail comes before the first change it makes, or is
// undone, so an edit that fails changes nothing.
//
// Operations that the class calls of itself (an edit escaping its value,
// GetError reading the result text through a document of its own, Load
// reading the file) pass the exception on: the operation the host called
// fails as a whole instead of going on with a part silently missing. A depth
// kept per thread tells the two apart.
#pragma once

#include <new>
#include <stdexcept>

#include <torvane/platform.h>

// Expanded where it is used: as a call of its own the guard costs more than
// the queries it wraps.
#if defined(__GNUC__)
#define TORVANE_MARKUP_GUARD inline __attribute__((always_inline))
#else
#define TORVANE_MARKUP_GUARD inline
#endif

namespace torvane::markup
{

// Exported operations running on this thread. Initial-exec: one load from the
// thread pointer, since queries such as GetAttrib pass here on every call.
#if defined(_WIN32)
extern thread_local int g_nGuardDepth;
#else
extern __thread int g_nGuardDepth __attribute__((tls_model("initial-exec")));
#endif

// Runs body() as an exported operation; when memory runs out, onFailure()
// gives the result instead. onFailure must not throw. (The body is expanded
// once: nested calls pass the exception on from the handler.)
template <typename Body, typename OnFailure>
TORVANE_MARKUP_GUARD auto GuardedWith(Body&& body, OnFailure&& onFailure) -> decltype(body())
{
    struct Depth {
        Depth()
            : bOutermost(g_nGuardDepth++ == 0)
        {
        }
        ~Depth() { --g_nGuardDepth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        const bool bOutermost;
    } depth;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (!depth.bOutermost)
            throw;
    } catch (const std::length_error&) {
        if (!depth.bOutermost)
            throw;
    }
    return onFailure();
}

// The same with a fixed failure result.
template <typename Result, typename Body> TORVANE_MARKUP_GUARD Result Guarded(Result failure, Body&& body)
{
    return GuardedWith(static_cast<Body&&>(body), [&failure]() -> Result { return failure; });
}

// The same for an operation that fails with an empty string, made only then.
template <typename Body> TORVANE_MARKUP_GUARD CString GuardedText(Body&& body)
{
    return GuardedWith(static_cast<Body&&>(body), [] { return CString(); });
}

// Runs a conversion of the platform; a failure for want of memory becomes the
// exception it is to the class (a count of 0 could be read as "nothing could
// be converted").
template <typename Call> int CheckedConversion(Call&& call)
{
    SetLastError(ERROR_SUCCESS);
    const int nCount = call();
    if (!nCount && GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
        throw std::bad_alloc();
    return nCount;
}

} // namespace torvane::markup
