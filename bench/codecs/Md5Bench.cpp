// MD5 of a 64 MB in-memory buffer: the library's MD5 (its component, and
// CMD5Encrypt over a zero-terminated text of the same bytes) against
// OpenSSL's, in the same run. Compare the bytes_per_second medians.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#include <torvane/MD5Encrypt.h>

#include "codecs/Md5.h"

namespace
{

const std::size_t kSize = 64u << 20;

// Random bytes without zeros, then a terminating zero (for CMD5Encrypt).
const std::vector<unsigned char>& Input()
{
    static const std::vector<unsigned char> input = [] {
        std::vector<unsigned char> bytes(kSize + 1);
        std::mt19937_64 engine(1321);
        for (std::size_t i = 0; i < kSize; ++i)
            bytes[i] = static_cast<unsigned char>(1 + engine() % 255);
        bytes[kSize] = 0;
        return bytes;
    }();
    return input;
}

void Md5Library(benchmark::State& state)
{
    const auto& input = Input();
    unsigned char digest[16];
    for (auto _ : state) {
        torvane::codecs::Md5 md5;
        md5.Update(input.data(), kSize);
        md5.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void Md5OpenSsl(benchmark::State& state)
{
    const auto& input = Input();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    for (auto _ : state) {
        if (!EVP_Digest(input.data(), kSize, digest, &nDigest, EVP_md5(), nullptr)) {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The exported call: the length scan (lstrlenA) plus the digest.
void Md5EncryptData(benchmark::State& state)
{
    const auto& input = Input();
    char szHex[33];
    for (auto _ : state) {
        CMD5Encrypt::EncryptData(reinterpret_cast<const char*>(input.data()), szHex);
        benchmark::DoNotOptimize(szHex);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The same digest from both, or the comparison means nothing.
bool SameDigest()
{
    const auto& input = Input();
    unsigned char ours[16], theirs[EVP_MAX_MD_SIZE];
    unsigned int nTheirs = 0;
    torvane::codecs::Md5::Digest(input.data(), kSize, ours);
    return EVP_Digest(input.data(), kSize, theirs, &nTheirs, EVP_md5(), nullptr) && nTheirs == 16
        && std::memcmp(ours, theirs, 16) == 0;
}

} // namespace

BENCHMARK(Md5OpenSsl)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);
BENCHMARK(Md5Library)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);
BENCHMARK(Md5EncryptData)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!SameDigest()) {
        std::fprintf(stderr, "the library's MD5 and OpenSSL's disagree\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
