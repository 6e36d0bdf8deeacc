// HttpDownLoad of a large file from a server on 127.0.0.1, against the curl
// command fetching the same file from the same server in the same run.
//
// BM_DownloadVsCurl runs both in every iteration and reports each one's
// throughput (ours_MBps, curl_MBps), their ratio (ours / curl), and memory:
// how far this process's peak resident size rose over the download
// (peak_rise_MB, sampled; it must not grow with the file) and curl's own
// peak (curl_peak_MB). BM_HttpDownLoad measures the download alone at several
// sizes, with the same peak figure, to show that memory stays flat.
//
// Run with --benchmark_repetitions=N for medians.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <torvane/INIFile.h>

#include "../../tests/support/HttpServer.h"

extern char** environ;

namespace
{

using torvane::test::HttpResponse;
using torvane::test::HttpServer;

constexpr size_t kMiB = 1024 * 1024;

// The program's folder (host form), where Root.ini names the download folder.
std::string ProgramFolder()
{
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[length > 0 ? length : 0] = '\0';
    char* slash = strrchr(exe, '/');
    return slash ? std::string(exe, slash - exe) : std::string(".");
}

double Seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The current resident size, in kilobytes.
long ResidentKilobytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The most this process holds resident while it lives, sampled every 5 ms
// (the peak counter of the kernel only shows new highs of the whole run).
class ResidentSampler
{
public:
    ResidentSampler()
        : m_start(ResidentKilobytes())
        , m_most(m_start)
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                long now = ResidentKilobytes();
                long most = m_most.load();
                if (now > most)
                    m_most.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // How far the resident size rose above where it was at the start.
    long Stop()
    {
        m_stop.store(true);
        m_thread.join();
        return m_most.load() - m_start;
    }

private:
    long m_start;
    std::atomic<long> m_most;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

long long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// One server for the whole run, and the download folder beside the program.
struct Setup {
    HttpServer server;
    std::string folder = ProgramFolder();
    std::string downloads = folder + "/bench-downloads";

    Setup()
    {
        for (const char* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy" })
            unsetenv(name);
        FILE* root = fopen((folder + "/Root.ini").c_str(), "wb");
        if (root) {
            fputs("[PATH]\r\nDOWNLOAD_PATH=bench-downloads\\\r\n", root);
            fclose(root);
        }
        for (size_t size : { 16 * kMiB, 64 * kMiB, 256 * kMiB }) {
            HttpResponse response;
            response.generatedSize = size;
            server.Route("/" + std::to_string(size / kMiB) + "M.bin", response);
        }
    }
    std::string Url(size_t size) const { return server.Url("/" + std::to_string(size / kMiB) + "M.bin"); }
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

bool Download(size_t size)
{
    Setup& setup = TheSetup();
    tagDownLoadData request;
    memset(&request, 0, sizeof request);
    snprintf(request.szFileName, sizeof request.szFileName, "ours.bin");
    snprintf(request.szURL, sizeof request.szURL, "%s", setup.Url(size).c_str());
    CINIFile::HttpDownLoad(&request);
    std::string stored = setup.downloads + "/ours.bin";
    bool ok = FileSize(stored) == static_cast<long long>(size);
    unlink(stored.c_str());
    return ok;
}

// Runs curl to the same folder; returns curl's peak resident size in
// kilobytes, or -1 on failure.
long Curl(size_t size)
{
    Setup& setup = TheSetup();
    mkdir(setup.downloads.c_str(), 0755);
    std::string output = setup.downloads + "/curl.bin";
    std::string url = setup.Url(size);
    const char* argv[] = { "curl", "--silent", "--show-error", "--fail", "--noproxy", "*", "--output", output.c_str(),
        url.c_str(), nullptr };
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    bool ok = FileSize(output) == static_cast<long long>(size);
    unlink(output.c_str());
    return ok ? usage.ru_maxrss : -1;
}

void BM_DownloadVsCurl(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0)) * kMiB;
    TheSetup();
    double ours = 0, curl = 0;
    long curlPeak = 0;
    long peakRise = 0;
    for (auto _ : state) {
        double start = Seconds();
        long peak = Curl(size);
        curl += Seconds() - start;
        if (peak < 0) {
            state.SkipWithError("curl failed");
            return;
        }
        curlPeak = std::max(curlPeak, peak);

        ResidentSampler sampler;
        start = Seconds();
        bool stored = Download(size);
        ours += Seconds() - start;
        peakRise = std::max(peakRise, sampler.Stop());
        if (!stored) {
            state.SkipWithError("HttpDownLoad did not store the file");
            return;
        }
    }
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = bytes / ours / 1e6;
    state.counters["curl_MBps"] = bytes / curl / 1e6;
    state.counters["ratio"] = curl / ours;
    state.counters["peak_rise_MB"] = static_cast<double>(peakRise) / 1024.0;
    state.counters["curl_peak_MB"] = static_cast<double>(curlPeak) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DownloadVsCurl)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HttpDownLoad(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0)) * kMiB;
    TheSetup();
    long rise = 0;
    for (auto _ : state) {
        ResidentSampler sampler;
        bool stored = Download(size);
        rise = std::max(rise, sampler.Stop());
        if (!stored) {
            state.SkipWithError("HttpDownLoad did not store the file");
            return;
        }
    }
    state.counters["peak_rise_MB"] = static_cast<double>(rise) / 1024.0;
    state.counters["resident_MB"] = static_cast<double>(ResidentKilobytes()) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(size) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HttpDownLoad)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
