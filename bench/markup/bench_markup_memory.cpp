// Peak heap memory of one parse, relative to the input's size, for CMarkup
// and every peer.
//
//   bench_markup_memory FILE...
//
// The program replaces malloc and its family with counting wrappers over the
// C library's own allocator, so every allocation of every parser (the copy of
// the text included) is seen; the input itself is read before counting starts.
#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "Peers.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace
{

std::atomic<long long> g_current { 0 };
std::atomic<long long> g_peak { 0 };

void Count(void* p)
{
    if (!p)
        return;
    const long long now = g_current += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) { }
}

void Uncount(void* p)
{
    if (p)
        g_current -= static_cast<long long>(malloc_usable_size(p));
}

} // namespace

extern "C" {
void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    Count(p);
    return p;
}

void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    Count(p);
    return p;
}

void* realloc(void* old, size_t size)
{
    Uncount(old);
    void* p = __libc_realloc(old, size);
    Count(p ? p : (size ? old : nullptr));
    return p;
}

void free(void* p)
{
    Uncount(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    Count(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    printf("%-40s %-16s %14s %14s %8s\n", "input", "parser", "input bytes", "peak bytes", "ratio");
    for (int a = 1; a < argc; ++a) {
        std::string text;
        if (!bench::ReadInput(argv[a], text)) {
            fprintf(stderr, "cannot read %s\n", argv[a]);
            return 1;
        }
        const char* base = strrchr(argv[a], '/');
        base = base ? base + 1 : argv[a];
        for (const bench::Parser& parser : bench::Parsers()) {
            if (strcmp(parser.name, "memchr") == 0)
                continue;
            const long long before = g_current.load();
            g_peak = before;
            const size_t result = parser.parse(text);
            const long long peak = g_peak.load() - before;
            printf("%-40s %-16s %14zu %14lld %8.2f%s\n", base, parser.name, text.size(), peak,
                static_cast<double>(peak) / static_cast<double>(text.size()), result ? "" : "  (failed)");
        }
    }
    return 0;
}
