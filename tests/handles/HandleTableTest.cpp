// The handle table on its own: values, generations, retired slots, typed
// lookups and references. Small tables make every limit reachable.
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "shared/HandleTable.h"

using torvane::platform::HandleObject;
using torvane::platform::HandleTable;
using torvane::platform::IsA;

namespace
{

// Counts its destructions, so a test sees when the last reference went.
class Probe : public HandleObject
{
public:
    // A null counter means destructions are not counted. The counter is not owned by the probe and
    // must outlive it.
    explicit Probe(std::atomic<int>* destroyed = nullptr)
        : m_destroyed(destroyed)
    {
    }
    ~Probe() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

private:
    std::atomic<int>* m_destroyed;
};

class OtherProbe : public HandleObject
{
};

uintptr_t Value(const void* handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

// Closes a handle the test opened, releasing what it held.
void Close(HandleTable& table, void* handle)
{
    // IsA<HandleObject> matches every object type. Remove hands the table's reference to the
    // caller, and Release drops it. The ASSERT returns only from Close, not from the calling test.
    HandleObject* object = table.Remove(handle, &IsA<HandleObject>);
    ASSERT_NE(object, nullptr);
    object->Release();
}

TEST(HandleTable, ValuesAreAlignedNonzeroAndBelowTwoToThe31)
{
    HandleTable table;
    std::vector<void*> open;
    for (int i = 0; i < 1000; ++i) {
        // Each Probe starts with the one reference that new gives it, and the table keeps that
        // reference.
        void* handle = table.Insert(new Probe);
        ASSERT_NE(handle, nullptr);
        uintptr_t value = Value(handle);
        EXPECT_EQ(value % 4, 0u);
        // The lower bound keeps handles above small integers. The upper bound keeps bit 31 clear,
        // so the value reads back the same whether parsed as signed or unsigned.
        EXPECT_GE(value, 0x400000u) << "clear of small integers and atoms";
        EXPECT_LT(value, 0x80000000u) << "the same value whether read back signed or unsigned";
        open.push_back(handle);
    }
    // All 1000 values are distinct while every one of them is still open.
    EXPECT_EQ(std::set<void*>(open.begin(), open.end()).size(), open.size());
    EXPECT_EQ(table.LiveCount(), open.size());
    for (void* handle : open)
        Close(table, handle);
    EXPECT_EQ(table.LiveCount(), 0u);
}

TEST(HandleTable, ClosedHandleNeverMatchesTheObjectThatReusesItsSlot)
{
    HandleTable table;
    void* first = table.Insert(new Probe);
    Close(table, first);
    void* second = table.Insert(new Probe); // the freed slot comes back first
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(table.Find(first, &IsA<Probe>, false), nullptr);
    // A stale Remove must fail without touching the object now in the slot. The next line checks
    // that second is still open.
    EXPECT_EQ(table.Remove(first, &IsA<Probe>), nullptr);
    EXPECT_NE(table.Find(second, &IsA<Probe>, false), nullptr) << "the failed close left the new handle open";
    Close(table, second);
}

TEST(HandleTable, SpentSlotsRetireAndNoValueIsHandedOutTwice)
{
    // Four slots of three generations each: twelve handles in all.
    HandleTable table(2, 2);
    std::set<uintptr_t> seen;
    for (int i = 0; i < 12; ++i) {
        void* handle = table.Insert(new Probe);
        ASSERT_NE(handle, nullptr) << "handle " << i;
        // insert returns false for its second member when a value was already in seen.
        EXPECT_TRUE(seen.insert(Value(handle)).second) << "value " << Value(handle) << " handed out again";
        Close(table, handle);
    }
    // After twelve cycles every slot has used up its generations and is retired rather than
    // reused.
    EXPECT_EQ(table.RetiredCount(), 4u);

    // Every value is spent: the table says so instead of starting over.
    std::atomic<int> destroyed { 0 };
    auto* probe = new Probe(&destroyed);
    // A full table refuses the insert and leaves the probe's reference with the caller. The
    // caller's own Release then destroys it.
    EXPECT_EQ(table.Insert(probe), nullptr);
    EXPECT_EQ(destroyed, 0) << "a refused object stays the caller's";
    probe->Release();
    EXPECT_EQ(destroyed, 1);
    // Retired values stay refused: none of the twelve finds anything.
    for (uintptr_t value : seen)
        EXPECT_EQ(table.Find(reinterpret_cast<void*>(value), &IsA<Probe>, false), nullptr);
}

TEST(HandleTable, OpenHandlesAreBoundedByTheSlots)
{
    // Four open handles fill every slot, so the spare is refused until one of them closes. After
    // that close, again must still differ from the closed open[2].
    HandleTable table(2, 2);
    void* open[4];
    for (void*& handle : open)
        ASSERT_NE(handle = table.Insert(new Probe), nullptr);
    auto* spare = new Probe;
    EXPECT_EQ(table.Insert(spare), nullptr);
    Close(table, open[2]);
    void* again = table.Insert(spare);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, open[2]);
    for (void* handle : { open[0], open[1], open[3], again })
        Close(table, handle);
}

TEST(HandleTable, ValuesThatNameNoOpenHandleAreRefused)
{
    HandleTable table;
    void* handle = table.Insert(new Probe);
    const uintptr_t value = Value(handle);
    // The two low bits of a value are alignment and the next kIndexBits name the slot. Adding this
    // step keeps the slot and moves the generation by one.
    const uintptr_t generation = uintptr_t(1) << (HandleTable::kIndexBits + 2);
    const uintptr_t others[] = {
        0,
        static_cast<uintptr_t>(-1), // INVALID_HANDLE_VALUE, GetCurrentProcess
        static_cast<uintptr_t>(-2),
        value + 1,
        value + 2, // misaligned
        value + 4, // the next slot, never used
        value | (uintptr_t(1) << 31),
        value - generation, // the same slot, generation 0
        value + generation, // the same slot, a later generation
        static_cast<uintptr_t>(COLOR_WINDOW + 1),
    };
    for (uintptr_t other : others) {
        // Each value must be refused by Find and by Remove. The live count of 1 afterwards shows
        // that no refused Remove closed the real handle.
        EXPECT_EQ(table.Find(reinterpret_cast<void*>(other), &IsA<HandleObject>, false), nullptr) << other;
        EXPECT_EQ(table.Remove(reinterpret_cast<void*>(other), &IsA<HandleObject>), nullptr) << other;
    }
    EXPECT_EQ(table.LiveCount(), 1u);
    Close(table, handle);
}

TEST(HandleTable, LookupsAndClosesTakeOnlyTheTypeAsked)
{
    HandleTable table;
    void* probe = table.Insert(new Probe);
    void* other = table.Insert(new OtherProbe);
    EXPECT_NE(table.Find(probe, &IsA<Probe>, false), nullptr);
    EXPECT_EQ(table.Find(probe, &IsA<OtherProbe>, false), nullptr);
    EXPECT_EQ(table.Find(other, &IsA<Probe>, false), nullptr);
    // A Remove asking for the wrong type must fail and leave the handle open.
    EXPECT_EQ(table.Remove(other, &IsA<Probe>), nullptr);
    EXPECT_NE(table.Find(other, &IsA<OtherProbe>, false), nullptr) << "a close of the wrong type leaves it open";
    Close(table, probe);
    Close(table, other);
}

TEST(HandleTable, ReferenceKeepsTheObjectAfterItsHandleCloses)
{
    HandleTable table;
    std::atomic<int> destroyed { 0 };
    void* handle = table.Insert(new Probe(&destroyed));
    // Passing true makes Find take a reference of its own. Closing the handle drops only the
    // table's reference, so the probe lives until held is released.
    HandleObject* held = table.Find(handle, &IsA<Probe>, true);
    ASSERT_NE(held, nullptr);
    Close(table, handle);
    EXPECT_EQ(destroyed, 0);
    held->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleTable, DestroyingTheTableReleasesOpenHandles)
{
    std::atomic<int> destroyed { 0 };
    {
        HandleTable table;
        // The returned handles are dropped on purpose. Only the table's destructor can release
        // these probes.
        table.Insert(new Probe(&destroyed));
        table.Insert(new Probe(&destroyed));
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(HandleTable, ThreadsOpeningAndClosingNeverShareAValue)
{
    HandleTable table;
    // 4 threads × 20000 rounds = 80000 inserts, with slots freed and reused while the other
    // threads insert.
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::vector<uintptr_t>> issued(kThreads);
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                void* handle = table.Insert(new Probe);
                // A failed round counts once and ends that thread early, so later rounds never
                // run.
                if (!handle || !table.Find(handle, &IsA<Probe>, false)) {
                    ++failures;
                    return;
                }
                issued[static_cast<size_t>(t)].push_back(Value(handle));
                HandleObject* object = table.Remove(handle, &IsA<Probe>);
                if (!object) {
                    ++failures;
                    return;
                }
                object->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    std::set<uintptr_t> all;
    for (const auto& values : issued)
        all.insert(values.begin(), values.end());
    // Every one of the 80000 values must be distinct, even though slots were reused under
    // contention.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads) * kRounds);
    EXPECT_EQ(table.LiveCount(), 0u);
}

} // namespace
