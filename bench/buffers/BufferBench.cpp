// 64-byte records, added and taken in batches of 1000, in CDataStorage,
// CDataQueue and the baseline std::deque<std::vector<uint8_t>>. Compare the
// items_per_second medians; allocs_per_batch counts the global allocations
// each batch made after a first, untimed batch let the buffers grow.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include <torvane/DataQueue.h>
#include <torvane/DataStorage.h>

namespace
{
// The benchmarks run on one thread.
long g_allocations = 0;
} // namespace

// The replacements pair malloc with free themselves; the compiler only sees
// operator new's memory reaching free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#define BENCH_EXPORT __attribute__((visibility("default")))
BENCH_EXPORT void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
BENCH_EXPORT void* operator new[](std::size_t size)
{
    return operator new(size);
}
BENCH_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
BENCH_EXPORT void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
BENCH_EXPORT void operator delete(void* p) noexcept
{
    std::free(p);
}
BENCH_EXPORT void operator delete[](void* p) noexcept
{
    std::free(p);
}
BENCH_EXPORT void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
BENCH_EXPORT void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

const int kBatch = 1000;
const unsigned short kRecord = 64;

struct StorageOps {
    CDataStorage store;
    tagDataHead head {};
    void Add(const uint8_t* p) { store.AddData(1, const_cast<uint8_t*>(p), kRecord); }
    void Take(uint8_t* p) { store.GetData(head, p, kRecord); }
};

struct QueueOps {
    CDataQueue queue;
    tagDataQueueHead head {};
    void Add(const uint8_t* p) { queue.InsertData(1, const_cast<uint8_t*>(p), kRecord); }
    void Take(uint8_t* p) { queue.DistillData(head, p, kRecord); }
};

struct DequeOps {
    std::deque<std::vector<uint8_t>> deque;
    void Add(const uint8_t* p) { deque.emplace_back(p, p + kRecord); }
    void Take(uint8_t* p)
    {
        const std::vector<uint8_t>& front = deque.front();
        std::memcpy(p, front.data(), front.size());
        deque.pop_front();
    }
};

template <typename Ops> void Batches(benchmark::State& state)
{
    Ops ops;
    uint8_t record[kRecord], out[kRecord];
    for (int i = 0; i < kRecord; ++i)
        record[i] = static_cast<uint8_t>(i);
    auto batch = [&] {
        for (int i = 0; i < kBatch; ++i)
            ops.Add(record);
        for (int i = 0; i < kBatch; ++i) {
            ops.Take(out);
            benchmark::DoNotOptimize(out);
        }
    };
    batch(); // lets the buffer grow
    const long nBefore = g_allocations;
    for (auto _ : state)
        batch();
    state.counters["allocs_per_batch"]
        = benchmark::Counter(double(g_allocations - nBefore) / double(state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

} // namespace

BENCHMARK_TEMPLATE(Batches, DequeOps)->Name("Deque")->Repetitions(7)->DisplayAggregatesOnly(true);
BENCHMARK_TEMPLATE(Batches, StorageOps)->Name("DataStorage")->Repetitions(7)->DisplayAggregatesOnly(true);
BENCHMARK_TEMPLATE(Batches, QueueOps)->Name("DataQueue")->Repetitions(7)->DisplayAggregatesOnly(true);

BENCHMARK_MAIN();
