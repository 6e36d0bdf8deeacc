// Extracting a 200 MB archive of mixed files (text of many sizes in nested
// folders, incompressible binaries, stored entries) with CZrzipfile and with
// the unzip command, on the same archive in the same run. Prints the ratio of
// the medians; the goal is at most 1.1.
//
//   bench_zip [--benchmark_repetitions=N] [google benchmark options]
// The archive is built in $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <torvane/Zrzipfile.h>

#include "../../tests/support/ZipWriter.h"

namespace
{

// g_root is the folder made by mkdtemp in main; the archive and the extraction target live inside
// it. g_entries counts every item written, folder entries included.
std::string g_root;
std::string g_archive;
std::string g_target;
unsigned long g_entries = 0;

// A linear congruential step; unsigned wrap-around makes it mod 2^32. Fixed seeds give the same
// archive bytes on every run.
uint32_t Next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// Text of words drawn from a small vocabulary: deflates about as well as
// source code or logs do.
std::string Text(size_t size, uint32_t seed)
{
    static const char* const words[] = { "the", "archive", "entry", "folder", "value", "return", "int", "const",
        "string", "if", "else", "for", "while", "size", "buffer", "file", "read", "write", "status", "error", "count",
        "index", "name", "data", "time", "block", "offset", "length" };
    std::string text;
    text.reserve(size + 16);
    uint32_t state = seed;
    while (text.size() < size) {
        // Each word draws from the generator two or four times: the word, then a newline with a 1
        // in 9 chance or else a space, then a 1 in 17 chance of appending a number below 100000.
        text += words[Next(state) % (sizeof words / sizeof *words)];
        text += (Next(state) % 9 == 0) ? '\n' : ' ';
        if (Next(state) % 17 == 0)
            text += std::to_string(Next(state) % 100000);
    }
    // Cuts off whatever the last word added past the limit, so the text is exactly size bytes
    // long.
    text.resize(size);
    return text;
}

std::string Noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    // Fills four bytes at a time, so the last size % 4 bytes stay zero: for a size of 1026, the
    // last 2 are zero.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t v = Next(state);
        memcpy(&bytes[i], &v, 4);
    }
    return bytes;
}

// Writes three groups: 2000 text files of 512 bytes to about 24.5 KiB, 120 logs of 256 KiB to
// about 3.25 MiB, and 78 binaries of 1 to 3 MiB. The third ZipItem field is false for folders and
// for every third binary (0, 3, 6, ..., named .jpg).
bool BuildArchive()
{
    std::vector<torvane::test::ZipItem> items;
    uint32_t seed = 1;
    size_t total = 0;
    // Small text files in nested folders.
    for (int folder = 0; folder < 40; ++folder) {
        // Eight parts per module: folder 13 gives src/module1/part13/.
        const std::string path = "src/module" + std::to_string(folder / 8) + "/part" + std::to_string(folder) + "/";
        items.push_back({ path, "", false });
        for (int file = 0; file < 50; ++file) {
            const size_t size = 512 + (Next(seed) % (24 * 1024));
            items.push_back({ path + "file" + std::to_string(file) + ".txt", Text(size, Next(seed)), true });
            total += size;
        }
    }
    // Larger documents and logs.
    items.push_back({ "docs/", "", false });
    for (int file = 0; file < 120; ++file) {
        const size_t size = 256 * 1024 + (Next(seed) % (3 * 1024 * 1024));
        items.push_back({ "docs/doc" + std::to_string(file) + ".log", Text(size, Next(seed)), true });
        total += size;
    }
    // Incompressible binaries, deflated and stored.
    items.push_back({ "bin/", "", false });
    for (int file = 0; file < 78; ++file) {
        const size_t size = 1024 * 1024 + (Next(seed) % (2 * 1024 * 1024));
        items.push_back({ "bin/blob" + std::to_string(file) + (file % 3 ? ".bin" : ".jpg"), Noise(size, Next(seed)),
            file % 3 != 0 });
        total += size;
    }
    // 40 + 2000 folders and texts, 1 + 120 for docs and 1 + 78 for bin give 2240 entries; an
    // extraction must report this count.
    g_entries = static_cast<unsigned long>(items.size());
    if (!torvane::test::WriteZip(g_archive, items))
        return false;
    struct stat st;
    // Only the archive's size is read, for the report line.
    stat(g_archive.c_str(), &st);
    fprintf(stderr, "archive: %lu entries, %.1f MB, %.1f MB unpacked\n", g_entries, st.st_size / 1048576.0,
        total / 1048576.0);
    return true;
}

// The chmod lets extracted entries with restrictive modes be removed. nftw stops at the first
// non-zero return, such as a failed remove.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    chmod(path, 0755);
    return remove(path);
}

void ClearTarget()
{
    // FTW_DEPTH visits a folder's contents before the folder itself, so remove meets only empty
    // folders; FTW_PHYS leaves symlinks unfollowed. The target is then made again, empty; on the
    // first run nftw finds nothing and mkdir creates it.
    nftw(g_target.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
    mkdir(g_target.c_str(), 0755);
}

void BM_ExtractZipFile(benchmark::State& state)
{
    for (auto _ : state) {
        // Clearing the target and the sync run untimed; the sync flushes the previous run's writes
        // so their writeback does not fall inside the next timing.
        state.PauseTiming();
        ClearTarget();
        sync();
        state.ResumeTiming();
        unsigned long index = 0, count = 0;
        // Fails the run if extraction fails or reports any count other than the archive's.
        if (!CZrzipfile::ExtractZipFile(g_archive.c_str(), g_target.c_str(), index, count) || count != g_entries)
            state.SkipWithError("extraction failed");
    }
}

void BM_UnzipCommand(benchmark::State& state)
{
    // -qq keeps unzip quiet and -o overwrites without asking; the single quotes keep spaces in the
    // temporary path together.
    const std::string command = "unzip -qq -o '" + g_archive + "' -d '" + g_target + "'";
    for (auto _ : state) {
        state.PauseTiming();
        ClearTarget();
        sync();
        state.ResumeTiming();
        if (system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
    }
}

// One extraction per repetition, timed by wall clock, because unzip runs in a child process whose
// CPU time the benchmark's own CPU clock would miss.
BENCHMARK(BM_ExtractZipFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UnzipCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Keeps each benchmark's per-repetition times to compare the medians.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Only per-iteration runs that did not fail are kept, not the aggregate rows, so each
    // repetition adds one time, in milliseconds.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    // Sorts in place and takes the upper middle: index 2 of 5 times, and also index 2 of 4. An
    // unknown name gets an empty list and returns 0.
    double Median(const std::string& name)
    {
        std::vector<double>& times = m_times[name];
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Adds five repetitions unless the command line already asks for some; it has to be added
    // before Initialize parses the arguments. rfind at position 0 is a prefix test.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    bool haveRepetitions = false;
    for (char* arg : args)
        haveRepetitions |= std::string(arg).rfind("--benchmark_repetitions", 0) == 0;
    if (!haveRepetitions)
        args.push_back(&repetitions[0]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    const char* tmp = getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the folder it made.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tv-zipbench-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        return 1;
    g_root = pattern;
    g_archive = g_root + "/mixed.zip";
    g_target = g_root + "/out";
    if (!BuildArchive()) {
        fprintf(stderr, "cannot build the archive\n");
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Median("BM_ExtractZipFile");
    const double unzip = reporter.Median("BM_UnzipCommand");
    // Printed only when both benchmarks have at least one successful repetition.
    if (ours > 0 && unzip > 0)
        printf("\nmedian CZrzipfile %.0f ms, unzip %.0f ms: ratio %.3f (goal <= 1.1)\n", ours, unzip, ours / unzip);

    // Removes the whole temporary folder, archive included.
    nftw(g_root.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
    benchmark::Shutdown();
    return 0;
}
