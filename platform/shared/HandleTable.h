// Handles of the platform's objects. Kernel objects (events, threads, files,
// searches) and GDI objects (DCs, pens, bitmaps, regions, icons, ...) get
// their handles from one table, so a handle of one kind is never taken for
// another and a closed handle is never taken for a newer object.
//
// A handle value is a slot index and a generation: bits 2 and up hold the
// index, the bits above it the generation, bit 31 and the two low bits stay
// clear. So a value is a multiple of 4, at least 0x400000 (with the
// process table's sizes), below 2^31: it never meets null,
// INVALID_HANDLE_VALUE, a pseudo-handle or a small integer that an API takes
// in a handle's place ((HBRUSH)(COLOR_WINDOW + 1)), and it survives a trip
// through a 32-bit number, signed or not. Each time a slot is used its
// generation goes up; a slot whose generation is spent is retired instead of
// starting over, so no value is ever handed out twice. The price is a
// budget: about 2^29 handles over the life of a process, after which new
// objects get no handle (ERROR_NOT_ENOUGH_MEMORY).
// Nothing outside platform/ includes this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <torvane/platform.h>

namespace torvane::platform
{

// An object that handles name. Each handle holds one reference; a lookup
// that hands the object on takes another.
class HandleObject
{
public:
    HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    virtual ~HandleObject() = default;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // AddRef unless the object is already on its way out (for lookups in
    // tables that do not own a reference).
    bool TryAddRef()
    {
        int refs = m_refs.load(std::memory_order_relaxed);
        while (refs > 0)
            if (m_refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel))
                return true;
        return false;
    }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<int> m_refs { 1 };
};

class HandleTable
{
public:
    // Up to 2^indexBits handles open at once, each slot used for
    // 2^generationBits - 1 handles; both at least 1, together at most 29.
    static constexpr unsigned kIndexBits = 20;
    static constexpr unsigned kGenerationBits = 9;
    explicit HandleTable(unsigned indexBits = kIndexBits, unsigned generationBits = kGenerationBits);
    // Releases the references of the handles still open.
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Which objects a call accepts (the type a handle must name).
    using Accept = bool (*)(const HandleObject& object);

    // A new handle to the object, taking over the caller's reference; null
    // when every value is used up or memory runs out (the reference then
    // stays the caller's).
    void* Insert(HandleObject* object);
    // The object behind a live handle that accept takes, else null. With
    // addRef the object comes with a new reference; without, the caller
    // keeps the object alive by other means.
    HandleObject* Find(const void* handle, Accept accept, bool addRef) const;
    // Closes a live handle that accept takes and hands over the reference
    // it held; null when the handle is not one.
    HandleObject* Remove(const void* handle, Accept accept);

    // Handles open now, and slots retired for good (for tests).
    size_t LiveCount() const;
    size_t RetiredCount() const;

private:
    struct Slot {
        HandleObject* object = nullptr;
        uint32_t generation = 0; // of the open handle, or of the last one
        uint32_t nextFree = 0;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // The slot a handle names when it is open, else null (lock held).
    const Slot* Open(const void* handle, uint32_t& index) const;

    const unsigned m_indexBits;
    const uint32_t m_maxSlots;
    const uint32_t m_maxGeneration;
    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    uint32_t m_free = kNone; // most recently freed slot first
    size_t m_live = 0;
    size_t m_retired = 0;
};

// The process's handle table. Never destroyed: handles may be closed from
// static destructors.
HandleTable& Handles();

template <typename T> bool IsA(const HandleObject& object)
{
    return dynamic_cast<const T*>(&object) != nullptr;
}

// A new handle to the object in the process's table, taking over the
// caller's reference; null with ERROR_NOT_ENOUGH_MEMORY, the reference
// released, when no handle is left.
HANDLE NewHandle(HandleObject* object);

// The T behind a live handle, without a new reference (the caller's own
// locking keeps it alive); null with ERROR_INVALID_HANDLE when the handle is
// not open or names something else.
template <typename T> T* LookupAs(const void* handle)
{
    HandleObject* object = Handles().Find(handle, &IsA<T>, false);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<T*>(object);
}

// As LookupAs, with a new reference that the caller releases.
template <typename T> T* ReferenceAs(const void* handle)
{
    HandleObject* object = Handles().Find(handle, &IsA<T>, true);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<T*>(object);
}

// One reference to a T, released when the holder goes; null when empty.
template <typename T> class Ref
{
public:
    Ref() = default;
    // Takes over a reference the caller holds.
    explicit Ref(T* object)
        : m_object(object)
    {
    }
    Ref(Ref&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void Reset()
    {
        if (m_object)
            static_cast<HandleObject*>(m_object)->Release();
        m_object = nullptr;
    }

private:
    T* m_object = nullptr;
};

// The T behind a live handle with a reference held by the returned holder,
// so that closing the handle meanwhile on another thread cannot free the
// object before the holder goes; empty with ERROR_INVALID_HANDLE when the
// handle is not open or names something else.
template <typename T> Ref<T> Reference(const void* handle)
{
    return Ref<T>(ReferenceAs<T>(handle));
}

// Closes a live handle to a T and hands over the reference it held; null
// with ERROR_INVALID_HANDLE when the handle is not one.
template <typename T> T* RemoveAs(const void* handle)
{
    HandleObject* object = Handles().Remove(handle, &IsA<T>);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<T*>(object);
}

} // namespace torvane::platform
