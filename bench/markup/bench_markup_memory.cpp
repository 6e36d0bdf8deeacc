// Peak heap memory of one parse, relative to the input's size, for CMarkup
// and every peer.
//
//   bench_markup_memory FILE...
//   bench_markup_memory --huge=MEGABYTES
//
// The program replaces malloc and its family with counting wrappers over the
// C library's own allocator, so every allocation of every parser (the copy of
// the text included) is seen; the input itself is read before counting starts.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>

#include <torvane/Markup.h>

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

namespace
{

// A document of about nMegabytes MB (10^6 bytes) made of small records, parsed
// once by CMarkup: how long it takes, how much it holds, and whether it parses
// at all. Beyond the longest text a document can hold it is refused whole.
int Huge(long long nMegabytes)
{
    const long long nWanted = nMegabytes * 1000 * 1000;
    std::string text = "<huge>\r\n";
    char record[160];
    for (long long n = 0; static_cast<long long>(text.size()) < nWanted; ++n) {
        snprintf(record, sizeof record, "  <r id=\"%lld\" k='v'><t>text &amp; more</t><e/><!-- c --></r>\r\n", n);
        text += record;
    }
    text += "</huge>\r\n";
    const long long before = g_current.load();
    g_peak = before;
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    CMarkup doc;
    const bool bWellFormed = doc.SetDoc(text.c_str());
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const long long peak = g_peak.load() - before;
    const double seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    size_t records = 0;
    if (doc.FindElem() && doc.IntoElem())
        while (doc.FindElem())
            ++records;
    printf("text %zu bytes: %s, %zu records, kept %d bytes, peak %lld bytes (%.2f x), %.2f s, result \"%s\"\n",
        text.size(), bWellFormed ? "well-formed" : "refused or ill-formed", records, doc.GetDoc().GetLength(), peak,
        static_cast<double>(peak) / static_cast<double>(text.size()), seconds, doc.GetResult().GetString());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n       %s --huge=MEGABYTES\n", argv[0], argv[0]);
        return 2;
    }
    if (strncmp(argv[1], "--huge=", 7) == 0)
        return Huge(atoll(argv[1] + 7));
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
