// The handle table: slots with generations, a free list that hands the most
// recently freed slot out first, and slots retired once their generations
// are spent.
#include "HandleTable.h"

#include <new>

namespace torvane::platform
{

namespace
{

// Values are multiples of 4 because the two low bits are never set.
constexpr unsigned kAlignBits = 2;

} // namespace

// With the defaults (20, 9), m_maxSlots is 2^20 = 1048576 and m_maxGeneration is 2^9 - 1 = 511.
HandleTable::HandleTable(unsigned indexBits, unsigned generationBits)
    : m_indexBits(indexBits)
    , m_maxSlots(1u << indexBits)
    , m_maxGeneration((1u << generationBits) - 1u)
{
    // Checks the default sizes only: 20 + 9 + 2 = 31 bits.
    static_assert(kIndexBits + kGenerationBits + kAlignBits <= 31, "handle values must stay below 2^31");
}

HandleTable::~HandleTable()
{
    // Each open handle owns one reference, so each one is released here.
    for (Slot& slot : m_slots)
        if (slot.object)
            slot.object->Release();
}

const HandleTable::Slot* HandleTable::Open(const void* handle, uint32_t& index) const
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    const unsigned generationShift = kAlignBits + m_indexBits;
    // Values with either low bit set, or with a generation above the maximum, name nothing.
    // Example with the defaults: index 3 and generation 1 give (1 << 22) | (3 << 2) = 0x40000C.
    // Shifting right by 22 gives generation 1, and (0x40000C >> 2) & 0xFFFFF gives index 3.
    if ((value & ((1u << kAlignBits) - 1u)) != 0 || (value >> generationShift) > m_maxGeneration)
        return nullptr;
    const auto generation = static_cast<uint32_t>(value >> generationShift);
    index = static_cast<uint32_t>(value >> kAlignBits) & (m_maxSlots - 1u);
    // Insert raises the generation before handing out a value, so generation 0 is never issued and
    // values below 2^22, null among them, are refused here.
    if (generation == 0 || index >= m_slots.size())
        return nullptr;
    const Slot& slot = m_slots[index];
    return slot.object && slot.generation == generation ? &slot : nullptr;
}

void* HandleTable::Insert(HandleObject* object)
{
    if (!object)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t index;
    // Reuse comes first: the head of the free list is the most recently freed slot.
    if (m_free != kNone) {
        index = m_free;
        m_free = m_slots[index].nextFree;
    } else if (m_slots.size() < m_maxSlots) {
        try {
            m_slots.emplace_back();
        } catch (const std::bad_alloc&) {
            // On failure the table has not taken the object, so the caller still owns its
            // reference.
            return nullptr;
        }
        index = static_cast<uint32_t>(m_slots.size() - 1);
    } else {
        return nullptr;
    }
    Slot& slot = m_slots[index];
    // Only slots with generations left are ever freed for reuse.
    ++slot.generation;
    slot.object = object;
    ++m_live;
    const uintptr_t value = (static_cast<uintptr_t>(slot.generation) << (kAlignBits + m_indexBits))
        | (static_cast<uintptr_t>(index) << kAlignBits);
    return reinterpret_cast<void*>(value);
}

HandleObject* HandleTable::Find(const void* handle, Accept accept, bool addRef) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t index;
    const Slot* slot = Open(handle, index);
    // The slot must hold an object of the kind the caller asks for.
    if (!slot || !accept(*slot->object))
        return nullptr;
    if (addRef)
        slot->object->AddRef();
    return slot->object;
}

HandleObject* HandleTable::Remove(const void* handle, Accept accept)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t index;
    if (!Open(handle, index) || !accept(*m_slots[index].object))
        return nullptr;
    Slot& slot = m_slots[index];
    HandleObject* object = slot.object;
    slot.object = nullptr;
    --m_live;
    // A slot at the last generation is kept off the free list, so its generation never wraps and
    // no value recurs.
    if (slot.generation == m_maxGeneration) {
        ++m_retired;
    } else {
        slot.nextFree = m_free;
        m_free = index;
    }
    return object;
}

size_t HandleTable::LiveCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live;
}

size_t HandleTable::RetiredCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_retired;
}

HandleTable& Handles()
{
    static auto* table = new HandleTable;
    return *table;
}

HANDLE NewHandle(HandleObject* object)
{
    void* handle = Handles().Insert(object);
    // Insert left the reference with the caller, so it is released here to honour NewHandle's
    // contract.
    if (!handle && object) {
        object->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return handle;
}

} // namespace torvane::platform
