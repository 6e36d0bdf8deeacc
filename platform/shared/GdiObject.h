// Contract of the gdi area: GDI objects (pens, brushes, bitmaps, regions,
// icons) and their handles in the platform's handle table.
// Nothing outside platform/ includes this header.
#pragma once

#include <memory>
#include <mutex>

#include <torvane/platform.h>
#include <torvane/platform/win32/gdi.h>

#include "shared/HandleTable.h"
#include "shared/Region.h"
#include "shared/Surface.h"

namespace torvane::platform::gdi
{

// --- objects and handles ------------------------------------------------------------

class DC;

// A GDI object. Its handle comes from the platform's handle table; what
// differs between kinds of object sits behind the virtual calls, so that a
// kind of object is written in its own file.
class GdiObject : public HandleObject
{
public:
    // The handle Register gave the object.
    HGDIOBJ Handle() const { return m_handle; }

    // GetObjectType's answer; 0 for objects it does not know.
    virtual DWORD ObjectType() const { return 0; }
    // GetObjectA: copies at most size bytes of the object's description to
    // out and returns how many, or the full size when out is null; objects
    // without a description fail with ERROR_INVALID_HANDLE.
    virtual int Describe(int size, void* out) const;
    // SelectObject: makes the object current in the DC and returns what it
    // replaced; null with the last error set when the DC cannot take it.
    virtual HGDIOBJ SelectInto(DC& dc);
    // DeleteObject; objects it does not delete fail with ERROR_INVALID_HANDLE.
    virtual BOOL Delete();

    bool stock = false;
    int selections = 0; // how many DCs (or saved DC states) hold it

protected:
    // DeleteObject of an object a DC can select: a stock object stays, a
    // selected one is refused, any other is destroyed.
    BOOL DeleteUnlessSelected();

private:
    friend void* Register(GdiObject* object);
    HGDIOBJ m_handle = nullptr;
};

// Handles are looked up with Reference<T>, which holds the object for the
// call (see the rule for threads at the top of win32/gdi/Internal.h, which
// every area that draws keeps); sources that use this namespace find it
// here. A bare lookup would leave the object to a DeleteObject on another
// thread, so it is not offered.
using platform::Ref;
using platform::Reference;
template <typename T> T* LookupAs(const void* handle) = delete;

// Selection and deletion happen under this mutex.
std::recursive_mutex& GdiMutex();
// Gives a new object its handle; null (the object destroyed and
// ERROR_NOT_ENOUGH_MEMORY set) when no handle is left.
void* Register(GdiObject* object);
// Closes the object's handle and destroys it.
void Destroy(GdiObject* object);
// The handle of an object, null for none.
inline HGDIOBJ HandleOf(const GdiObject* object)
{
    return object ? object->Handle() : nullptr;
}

class Pen final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_PEN; }
    int Describe(int size, void* out) const override;
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

class Brush final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_BRUSH; }
    int Describe(int size, void* out) const override;
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    UINT style = BS_SOLID;
    COLORREF color = 0;
};

class Bitmap final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_BITMAP; }
    int Describe(int size, void* out) const override;
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    std::shared_ptr<Surface> surface;
    class DC* selectedIn = nullptr;
};

class RegionObject final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_REGION; }
    // Selecting a region sets the DC's clip region to a copy of it.
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    Region region;
};

class Icon final : public GdiObject
{
public:
    BOOL fIcon = TRUE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    std::shared_ptr<Surface> mask; // monochrome
    std::shared_ptr<Surface> color; // 32-bit, or null for a monochrome icon
};

} // namespace torvane::platform::gdi
