// The behaviours CDataStorage and CDataQueue share, checked on each: records
// in order across wraps and growth, the growth rule, the load reports, the
// largest record, short destinations, and running out of memory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include <torvane/DataStorage.h>
#if defined(TORVANE_CONFIG_UTILITY)
#include <torvane/DataQueue.h>
#endif

#include "AllocationProbe.h"

namespace
{

struct StorageTraits {
    using Store = CDataStorage;
    using Head = tagDataHead;
    using Info = tagBurthenInfo;
    static constexpr DWORD kHeaderSize = 8;
    static bool Add(Store& store, WORD wType, const void* pData, WORD wSize)
    {
        return store.AddData(wType, const_cast<void*>(pData), wSize);
    }
    static bool Take(Store& store, Head& head, void* pBuffer, WORD wSize)
    {
        return store.GetData(head, pBuffer, wSize);
    }
};

#if defined(TORVANE_CONFIG_UTILITY)
struct QueueTraits {
    using Store = CDataQueue;
    using Head = tagDataQueueHead;
    using Info = tagQueueBurthenInfo;
    static constexpr DWORD kHeaderSize = 4;
    static bool Add(Store& store, WORD wType, const void* pData, WORD wSize)
    {
        return store.InsertData(wType, const_cast<void*>(pData), wSize);
    }
    static bool Take(Store& store, Head& head, void* pBuffer, WORD wSize)
    {
        return store.DistillData(head, pBuffer, wSize);
    }
};
#endif

// Data size, buffer size, count.
using Load = std::array<DWORD, 3>;

// The data bytes of a record of a given type: recognisable, different for
// every type and position.
std::vector<unsigned char> Pattern(WORD wType, std::size_t nSize)
{
    std::vector<unsigned char> data(nSize);
    for (std::size_t i = 0; i < nSize; ++i)
        data[i] = static_cast<unsigned char>(wType * 31 + i * 7 + 1);
    return data;
}

template <typename Traits> class RecordBuffer : public ::testing::Test
{
protected:
    using Head = typename Traits::Head;
    static constexpr DWORD H = Traits::kHeaderSize;

    Load GetLoad()
    {
        typename Traits::Info info;
        EXPECT_TRUE(store.GetBurthenInfo(info));
        return { info.dwDataSize, info.dwBufferSize, info.dwDataCount };
    }

    // Adds a record of dwRecordSize bytes in the buffer (header included).
    bool AddRecord(WORD wType, DWORD dwRecordSize)
    {
        auto data = Pattern(wType, dwRecordSize - H);
        return Traits::Add(store, wType, data.data(), static_cast<WORD>(data.size()));
    }

    // Takes the next record and checks it is the one of that type and size.
    void ExpectNext(WORD wType, DWORD dwRecordSize)
    {
        std::vector<unsigned char> buffer(65535);
        Head head {};
        ASSERT_TRUE(Traits::Take(store, head, buffer.data(), static_cast<WORD>(buffer.size())))
            << "expected record " << wType;
        ASSERT_EQ(head.wDataType, wType);
        ASSERT_EQ(head.wDataSize, dwRecordSize - H) << "record " << wType;
        buffer.resize(head.wDataSize);
        ASSERT_EQ(buffer, Pattern(wType, head.wDataSize)) << "record " << wType;
    }

    void ExpectEmpty()
    {
        Head head {};
        unsigned char byte = 0;
        EXPECT_FALSE(Traits::Take(store, head, &byte, 1));
    }

    // A buffer of exactly 100 bytes holding nine 10-byte records (offsets 0
    // to 90), types 1 to 9.
    void FillHundredByteBuffer()
    {
        for (WORD wType = 1; wType <= 9; ++wType)
            ASSERT_TRUE(AddRecord(wType, 10));
        ASSERT_EQ(GetLoad(), (Load { 90, 100, 9 }));
    }

    typename Traits::Store store;
};

#if defined(TORVANE_CONFIG_UTILITY)
using Buffers = ::testing::Types<StorageTraits, QueueTraits>;
#else
using Buffers = ::testing::Types<StorageTraits>;
#endif

class BufferNames
{
public:
    template <typename T> static std::string GetName(int)
    {
        return std::is_same_v<T, StorageTraits> ? "Storage" : "Queue";
    }
};
TYPED_TEST_SUITE(RecordBuffer, Buffers, BufferNames);

TYPED_TEST(RecordBuffer, NewIsEmptyAndFirstRecordSizesTheBufferForTen)
{
    constexpr DWORD H = TypeParam::kHeaderSize;
    EXPECT_EQ(this->GetLoad(), (Load { 0, 0, 0 }));
    this->ExpectEmpty();

    ASSERT_TRUE(this->AddRecord(7, 10 + H)); // 10 data bytes
    EXPECT_EQ(this->GetLoad(), (Load { 10 + H, (10 + H) * 10, 1 }));
    this->ExpectNext(7, 10 + H);
    EXPECT_EQ(this->GetLoad(), (Load { 0, (10 + H) * 10, 0 }));
    this->ExpectEmpty();
}

TYPED_TEST(RecordBuffer, EmptyRecordIsABareHeaderAndLeavesTheDestinationAlone)
{
    constexpr DWORD H = TypeParam::kHeaderSize;
    ASSERT_TRUE(TypeParam::Add(this->store, 3, nullptr, 0));
    EXPECT_EQ(this->GetLoad(), (Load { H, H * 10, 1 }));

    typename TypeParam::Head head {};
    unsigned char byDestination[4] = { 0xAA, 0xAA, 0xAA, 0xAA };
    ASSERT_TRUE(TypeParam::Take(this->store, head, byDestination, sizeof byDestination));
    EXPECT_EQ(head.wDataType, 3);
    EXPECT_EQ(head.wDataSize, 0);
    EXPECT_EQ(byDestination[0], 0xAA);

    // Data promised but not given is refused, without a trace.
    EXPECT_FALSE(TypeParam::Add(this->store, 4, nullptr, 5));
    EXPECT_EQ(this->GetLoad(), (Load { 0, H * 10, 0 }));
}

TYPED_TEST(RecordBuffer, HundredByteBufferWrapsOrGrowsByTheRule)
{
    // 40 of the 90 bytes read: a record of 32 bytes wraps to the front, one of
    // 48 fits nowhere and grows the buffer by ten such records (580 bytes).
    struct Case {
        DWORD dwRecordSize;
        Load load;
    } cases[] = { { 32, { 82, 100, 6 } }, { 48, { 98, 580, 6 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwRecordSize);
        this->store.RemoveData(true);
        this->FillHundredByteBuffer();
        for (WORD wType = 1; wType <= 4; ++wType)
            this->ExpectNext(wType, 10);
        EXPECT_EQ(this->GetLoad(), (Load { 50, 100, 5 }));

        ASSERT_TRUE(this->AddRecord(10, c.dwRecordSize));
        EXPECT_EQ(this->GetLoad(), c.load);
        // After the wrap, exactly the 8 bytes up to the reader are free.
        ASSERT_TRUE(this->AddRecord(11, 8));
        EXPECT_EQ(this->GetLoad(), (Load { c.load[0] + 8, c.load[1], 7 }));
        for (WORD wType = 5; wType <= 9; ++wType)
            this->ExpectNext(wType, 10);
        this->ExpectNext(10, c.dwRecordSize);
        this->ExpectNext(11, 8);
        this->ExpectEmpty();
        EXPECT_EQ(this->GetLoad(), (Load { 0, c.load[1], 0 }));
    }
}

TYPED_TEST(RecordBuffer, NewerRecordsWaitBehindALowerRunThatFilledUpToTheUsedUpUpperRun)
{
    // Nine records all read; four of 20 bytes wrap to 0..80 and one of 10
    // fills 80..90, right up to the used-up upper run. The next record must
    // still come out last, whether it fits behind them or makes the buffer
    // grow.
    struct Case {
        DWORD dwRecordSize;
        DWORD dwBufferSize;
    } cases[] = { { 10, 100 }, { 20, 300 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwRecordSize);
        this->store.RemoveData(true);
        this->FillHundredByteBuffer();
        for (WORD wType = 1; wType <= 9; ++wType)
            this->ExpectNext(wType, 10);
        EXPECT_EQ(this->GetLoad(), (Load { 0, 100, 0 }));
        for (WORD wType = 20; wType < 24; ++wType)
            ASSERT_TRUE(this->AddRecord(wType, 20));
        EXPECT_EQ(this->GetLoad(), (Load { 80, 100, 4 }));
        ASSERT_TRUE(this->AddRecord(24, 10));
        EXPECT_EQ(this->GetLoad(), (Load { 90, 100, 5 }));

        ASSERT_TRUE(this->AddRecord(25, c.dwRecordSize));
        EXPECT_EQ(this->GetLoad(), (Load { 90 + c.dwRecordSize, c.dwBufferSize, 6 }));
        ASSERT_TRUE(this->AddRecord(26, 10));
        for (WORD wType = 20; wType < 24; ++wType)
            this->ExpectNext(wType, 20);
        this->ExpectNext(24, 10);
        this->ExpectNext(25, c.dwRecordSize);
        this->ExpectNext(26, 10);
        this->ExpectEmpty();
    }
}

TYPED_TEST(RecordBuffer, RandomTrafficKeepsOrderAndTheLoadReport)
{
    // Against a model queue: content, order, data size and count after every
    // step; the buffer only ever grows, and only by the rule.
    constexpr DWORD H = TypeParam::kHeaderSize;
    std::mt19937 engine(12345);
    std::deque<std::pair<WORD, DWORD>> model;
    DWORD dwModelSize = 0;
    DWORD dwBufferSize = 0;
    int nGrowths = 0;
    WORD wNextType = 0;

    auto add = [&](DWORD dwData) {
        const DWORD dwRecordSize = dwData + H;
        ASSERT_TRUE(this->AddRecord(wNextType, dwRecordSize));
        model.emplace_back(wNextType++, dwRecordSize);
        dwModelSize += dwRecordSize;
        const Load load = this->GetLoad();
        if (load[1] != dwBufferSize) {
            ASSERT_EQ(load[1], dwBufferSize + std::max(dwRecordSize * 10, dwBufferSize / 2));
            dwBufferSize = load[1];
            ++nGrowths;
        }
        ASSERT_EQ(load, (Load { dwModelSize, dwBufferSize, DWORD(model.size()) }));
    };
    auto take = [&] {
        if (model.empty()) {
            this->ExpectEmpty();
            return;
        }
        this->ExpectNext(model.front().first, model.front().second);
        dwModelSize -= model.front().second;
        model.pop_front();
        ASSERT_EQ(this->GetLoad(), (Load { dwModelSize, dwBufferSize, DWORD(model.size()) }));
    };
    auto randomSize = [&] {
        const DWORD dwKind = engine() % 100;
        return dwKind < 80 ? engine() % 64 : dwKind < 98 ? engine() % 2000 : engine() % 65536;
    };

    // Bursts of adds and takes of mixed sizes...
    for (int nStep = 0; nStep < 20000; ++nStep) {
        if (engine() % 100 < 52)
            add(randomSize());
        else
            take();
        if (this->HasFatalFailure())
            return;
    }
    // ...then one in, one out, for many times the buffer: the writer must
    // wrap over and over without the buffer growing.
    const DWORD dwSteadyBuffer = dwBufferSize;
    const int nSteadyGrowths = nGrowths;
    for (DWORD dwPassed = 0; dwPassed < 20 * dwSteadyBuffer;) {
        const DWORD dwData = engine() % 64;
        add(dwData);
        take();
        if (this->HasFatalFailure())
            return;
        dwPassed += dwData + H;
    }
    EXPECT_EQ(nGrowths, nSteadyGrowths);
    while (!model.empty())
        take();
    this->ExpectEmpty();
    EXPECT_GT(nSteadyGrowths, 3);
}

TYPED_TEST(RecordBuffer, LargestRecordComesBackWhole)
{
    constexpr DWORD H = TypeParam::kHeaderSize;
    const DWORD S = 65535 + H;
    ASSERT_TRUE(this->AddRecord(1, S));
    EXPECT_EQ(this->GetLoad(), (Load { S, S * 10, 1 }));
    ASSERT_TRUE(this->AddRecord(2, 1 + H));
    ASSERT_TRUE(this->AddRecord(3, S));
    this->ExpectNext(1, S);
    this->ExpectNext(2, 1 + H);
    this->ExpectNext(3, S);
    EXPECT_EQ(this->GetLoad(), (Load { 0, S * 10, 0 }));
}

TYPED_TEST(RecordBuffer, TooSmallDestinationDropsTheRecordAndReportsNoData)
{
    constexpr DWORD H = TypeParam::kHeaderSize;
    ASSERT_TRUE(this->AddRecord(1, 10 + H));
    ASSERT_TRUE(this->AddRecord(2, 20 + H));
    ASSERT_TRUE(this->AddRecord(3, 5 + H));

    typename TypeParam::Head head {};
    unsigned char byDestination[9];
    std::memset(byDestination, 0xAA, sizeof byDestination);
    ASSERT_TRUE(TypeParam::Take(this->store, head, byDestination, sizeof byDestination));
    EXPECT_EQ(head.wDataType, 1);
    EXPECT_EQ(head.wDataSize, 0);
    EXPECT_EQ(byDestination[0], 0xAA) << "nothing copied";
    EXPECT_EQ(this->GetLoad(), (Load { 25 + 2 * H, (10 + H) * 10, 2 }));

    // No destination at all is a destination of no bytes.
    ASSERT_TRUE(TypeParam::Take(this->store, head, nullptr, 100));
    EXPECT_EQ(head.wDataType, 2);
    EXPECT_EQ(head.wDataSize, 0);

    this->ExpectNext(3, 5 + H);
    this->ExpectEmpty();
}

TYPED_TEST(RecordBuffer, RemoveKeepsOrFreesTheBuffer)
{
    constexpr DWORD H = TypeParam::kHeaderSize;
    ASSERT_TRUE(this->AddRecord(1, 10 + H));
    ASSERT_TRUE(this->AddRecord(2, 10 + H));
    this->store.RemoveData(false);
    EXPECT_EQ(this->GetLoad(), (Load { 0, (10 + H) * 10, 0 }));
    this->ExpectEmpty();
    ASSERT_TRUE(this->AddRecord(3, 10 + H));
    this->ExpectNext(3, 10 + H);

    ASSERT_TRUE(this->AddRecord(4, 10 + H));
    this->store.RemoveData(true);
    EXPECT_EQ(this->GetLoad(), (Load { 0, 0, 0 }));
    this->ExpectEmpty();
    ASSERT_TRUE(this->AddRecord(5, 20 + H));
    EXPECT_EQ(this->GetLoad(), (Load { 20 + H, (20 + H) * 10, 1 }));
    this->ExpectNext(5, 20 + H);
}

TYPED_TEST(RecordBuffer, FailedGrowthLeavesEverythingAsItWas)
{
    constexpr DWORD H = TypeParam::kHeaderSize;
    // A new store that cannot get its first buffer.
    probe::FailNextArrayAllocations(1);
    EXPECT_FALSE(this->AddRecord(1, 10 + H));
    EXPECT_EQ(this->GetLoad(), (Load { 0, 0, 0 }));
    this->ExpectEmpty();

    // A wrapped store that cannot grow.
    for (WORD wType = 1; wType <= 10; ++wType)
        ASSERT_TRUE(this->AddRecord(wType, 10 + H));
    for (WORD wType = 1; wType <= 3; ++wType)
        this->ExpectNext(wType, 10 + H);
    for (WORD wType = 11; wType <= 13; ++wType)
        ASSERT_TRUE(this->AddRecord(wType, 10 + H));
    const Load full = this->GetLoad();
    ASSERT_EQ(full, (Load { 10 * (10 + H), 10 * (10 + H), 10 }));
    probe::FailNextArrayAllocations(1);
    EXPECT_FALSE(this->AddRecord(14, 10 + H));
    EXPECT_EQ(this->GetLoad(), full);

    // It grows when memory is there again, and nothing was lost or reordered.
    ASSERT_TRUE(this->AddRecord(14, 10 + H));
    for (WORD wType = 4; wType <= 14; ++wType)
        this->ExpectNext(wType, 10 + H);
    this->ExpectEmpty();
}

TYPED_TEST(RecordBuffer, NoAllocationOnceTheBufferHasGrown)
{
    constexpr DWORD H = TypeParam::kHeaderSize;
    std::vector<unsigned char> data(64, 0x5A), out(64);
    typename TypeParam::Head head {};
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(TypeParam::Add(this->store, 1, data.data(), 64));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(TypeParam::Take(this->store, head, out.data(), 64));

    const long nBefore = probe::Allocations();
    for (int nBatch = 0; nBatch < 50; ++nBatch) {
        for (int i = 0; i < 1000; ++i)
            TypeParam::Add(this->store, 1, data.data(), 64);
        for (int i = 0; i < 1000; ++i)
            TypeParam::Take(this->store, head, out.data(), 64);
    }
    EXPECT_EQ(probe::Allocations(), nBefore);
    EXPECT_EQ(this->GetLoad()[0], 0u);
    (void)H;
}

TEST(DataStorage, TimeStampIsInUnitsOfThousandSeconds)
{
    CDataStorage store;
    const DWORD dwBefore = static_cast<DWORD>(time(nullptr)) / 1000;
    char szData[] = "x";
    ASSERT_TRUE(store.AddData(9, szData, 1));
    const DWORD dwAfter = static_cast<DWORD>(time(nullptr)) / 1000;
    tagDataHead head {};
    char szOut[2] = {};
    ASSERT_TRUE(store.GetData(head, szOut, sizeof szOut));
    EXPECT_GE(head.dwInsertTime, dwBefore);
    EXPECT_LE(head.dwInsertTime, dwAfter);
    EXPECT_EQ(szOut[0], 'x');
}

} // namespace
