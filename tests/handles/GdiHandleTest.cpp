// GDI handles: a deleted object's handle stays dead however often its slot
// (or its memory) is used again, handles never take a closed one's value,
// and every handle survives being written as a 32-bit number.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <torvane/platform.h>

#include "support/DibCanvas.h"
#include "support/GdiHolder.h"

namespace
{

using torvane::test::BitmapHolder;
using torvane::test::DcHolder;
using torvane::test::IconHolder;
using torvane::test::PenHolder;
using torvane::test::RegionHolder;

// Two by two pixels, one plane, 32 bits per pixel, with no initial bits. It serves both as a kind
// of its own and as the colour half of every icon.
HBITMAP NewBitmap()
{
    return CreateBitmap(2, 2, 1, 32, nullptr);
}

// Builds an icon from a 1-bit mask and a NewBitmap colour bitmap. Both bitmaps are deleted as soon
// as CreateIconIndirect returns, so the icon must stand on its own, and only the returned handle
// is used afterwards.
HICON NewIcon()
{
    HBITMAP mask = CreateBitmap(2, 2, 1, 1, nullptr);
    HBITMAP color = NewBitmap();
    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

// One kind of GDI object as the stale-handle test sees it. It holds how to make one, how to free
// one, the type GetObjectType must report while it is alive, and how many create and destroy
// cycles to run.
struct GdiKind {
    const char* name;
    std::function<HANDLE()> create;
    std::function<BOOL(HANDLE)> destroy;
    DWORD type; // GetObjectType of a live one (0: none)
    // Icons override this with 20000. They also have type 0, so their live-type check is skipped.
    int cycles = 100000;
};

// Built once, on the first call. The six entries match Range(0, 6) in the instantiation below, and
// each entry's position is the test parameter.
const std::vector<GdiKind>& Kinds()
{
    static const std::vector<GdiKind> kinds {
        { "pen", [] { return HANDLE(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))); }, [](HANDLE h) { return DeleteObject(h); },
            OBJ_PEN },
        { "brush", [] { return HANDLE(CreateSolidBrush(RGB(4, 5, 6))); }, [](HANDLE h) { return DeleteObject(h); },
            OBJ_BRUSH },
        { "bitmap", [] { return HANDLE(NewBitmap()); }, [](HANDLE h) { return DeleteObject(h); }, OBJ_BITMAP },
        { "region", [] { return HANDLE(CreateRectRgn(0, 0, 3, 3)); }, [](HANDLE h) { return DeleteObject(h); },
            OBJ_REGION },
        { "memory DC", [] { return HANDLE(CreateCompatibleDC(nullptr)); },
            [](HANDLE h) { return DeleteDC(static_cast<HDC>(h)); }, OBJ_MEMDC },
        { "icon", [] { return HANDLE(NewIcon()); }, [](HANDLE h) { return DestroyIcon(static_cast<HICON>(h)); }, 0,
            20000 },
    };
    return kinds;
}

// Every call a host could make with a closed handle, each expected to fail
// with ERROR_INVALID_HANDLE. Returns the name of the first that does not.
std::string FirstCallTakingStaleHandle(HANDLE stale, HDC dc)
{
    // failed returns true when the call reported failure. Whether it failed for the right reason
    // is checked by the loop below through GetLastError.
    struct Call {
        const char* name;
        std::function<bool()> failed;
    };
    // Large enough for a DIBSECTION, so GetObjectA has room to write even if it wrongly took a
    // stale bitmap handle.
    BYTE buffer[sizeof(DIBSECTION)];
    // The stale handle goes to every call whatever its kind. A dead pen is also tried with
    // DeleteDC, SetTextColor and DestroyIcon, and as both the region and the brush of FillRgn.
    // Calls for other types must refuse it too.
    const Call calls[] = {
        { "SelectObject", [&] { return SelectObject(dc, stale) == nullptr; } },
        { "DeleteObject", [&] { return !DeleteObject(stale); } },
        { "GetObjectA", [&] { return GetObjectA(stale, sizeof buffer, buffer) == 0; } },
        { "GetObjectType", [&] { return GetObjectType(stale) == 0; } },
        { "DeleteDC", [&] { return !DeleteDC(static_cast<HDC>(stale)); } },
        { "SetTextColor", [&] { return SetTextColor(static_cast<HDC>(stale), 0) == CLR_INVALID; } },
        { "DestroyIcon", [&] { return !DestroyIcon(static_cast<HICON>(stale)); } },
        { "FillRgn", [&] { return !FillRgn(dc, static_cast<HRGN>(stale), static_cast<HBRUSH>(stale)); } },
    };
    for (const Call& call : calls) {
        // The last error is cleared before each call, so ERROR_INVALID_HANDLE must come from this
        // call. A success and a failure with another code both count as taking the handle.
        SetLastError(ERROR_SUCCESS);
        if (!call.failed() || GetLastError() != ERROR_INVALID_HANDLE)
            return call.name;
    }
    return {};
}

class StaleGdiHandle : public ::testing::TestWithParam<size_t>
{
};

// first is freed before the loop and stays dead for the whole run. previous is the handle freed
// one cycle earlier (first, on cycle 0), so it is the handle most likely to name the slot h now
// holds.
TEST_P(StaleGdiHandle, FailsWhileNewObjectsReuseItsSlotAndNoNewObjectTakesItsValue)
{
    const GdiKind& kind = Kinds()[GetParam()];
    DcHolder dc = DcHolder::Memory();
    ASSERT_NE(dc.Get(), nullptr);

    HANDLE first = kind.create();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(kind.destroy(first));
    // Reserved up front, so that the test's own bookkeeping takes none of
    // the memory a deleted object frees.
    std::vector<uintptr_t> issued;
    // One entry for first, plus one for each cycle.
    issued.reserve(static_cast<size_t>(kind.cycles) + 1);
    issued.push_back(reinterpret_cast<uintptr_t>(first));
    HANDLE previous = first;
    for (int i = 0; i < kind.cycles; ++i) {
        HANDLE h = kind.create();
        ASSERT_NE(h, nullptr) << kind.name << " " << i;
        ASSERT_NE(h, previous) << kind.name << " " << i << " was given the value of the one just deleted";
        ASSERT_NE(h, first) << kind.name << " " << i << " was given the value of a deleted one";
        // The handle just deleted names the slot h now has, most of the
        // time; every call is tried on it and on the first one now and then.
        SetLastError(ERROR_SUCCESS);
        // The cheap check runs every cycle. The full set of calls runs on cycles 0, 64, 128 and so
        // on.
        ASSERT_EQ(GetObjectType(previous), 0u) << kind.name << " " << i << ": took a deleted handle";
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        if (i % 64 == 0) {
            for (HANDLE stale : { first, previous })
                ASSERT_EQ(FirstCallTakingStaleHandle(stale, dc), "")
                    << kind.name << " " << i << ": took a deleted handle";
        }
        if (kind.type) {
            ASSERT_EQ(GetObjectType(h), kind.type) << kind.name << " " << i << ": the live object was hit";
        }
        // h is freed before the next create, so the next object may land in h's slot. This is the
        // reuse the checks above look for.
        ASSERT_TRUE(kind.destroy(h)) << kind.name << " " << i;
        issued.push_back(reinterpret_cast<uintptr_t>(h));
        previous = h;
    }
    // After sorting, any value handed out twice sits next to its twin. This catches repeats
    // between any two of the cycles + 1 handles, not only repeats of first and previous.
    std::sort(issued.begin(), issued.end());
    EXPECT_EQ(std::adjacent_find(issued.begin(), issued.end()), issued.end())
        << kind.name << ": a value was handed out twice";
    EXPECT_TRUE(DeleteDC(dc.Release()));
}

// Test names come from the kind name with spaces turned into underscores, so "memory DC" becomes
// memory_DC.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StaleGdiHandle, ::testing::Range<size_t>(0, 6), [](const ::testing::TestParamInfo<size_t>& info) {
        std::string name = Kinds()[info.param].name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(GdiHandles, RoundTripThroughA32BitNumberAndStayClearOfSmallValues)
{
    BitmapHolder bitmap(NewBitmap());
    PenHolder pen(CreatePen(PS_DASH, 1, 0));
    RegionHolder region(CreateRectRgn(0, 0, 1, 1));
    IconHolder icon(NewIcon());
    DcHolder dc = DcHolder::Memory();
    // Stock objects and the system colour brush are held to the same rules as the objects created
    // here.
    const HANDLE handles[] = { dc, bitmap, pen, region, icon, GetStockObject(WHITE_BRUSH), GetStockObject(NULL_PEN),
        GetSysColorBrush(COLOR_WINDOW) };
    for (HANDLE h : handles) {
        ASSERT_NE(h, nullptr);
        const uintptr_t value = reinterpret_cast<uintptr_t>(h);
        EXPECT_EQ(value % 4, 0u) << value;
        EXPECT_GT(value, 0xFFFFu) << "a handle must not look like an atom or a colour index";
        EXPECT_NE(h, INVALID_HANDLE_VALUE);

        char text[16];
        // Casting to unsigned drops any bits above 32, so this round trip fails for a wider value.
        // The %d round trip widens a negative int with its sign, so on a 64-bit build it passes
        // only when bit 31 is clear. Ten digits, a sign and the terminator fit in 16 chars.
        snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
        EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoul(text, nullptr, 10))), h) << text;
        snprintf(text, sizeof text, "%d", static_cast<int>(value));
        EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<intptr_t>(strtol(text, nullptr, 10))), h) << text;
    }
    // A bitmap that came back from its number is the bitmap.
    char text[16];
    // The bitmap is read back from its decimal text and then used. GetObjectA must fill a whole
    // BITMAP with NewBitmap's width of 2, and selecting it into the DC must succeed.
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(bitmap.Get())));
    auto parsed = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(strtoul(text, nullptr, 10)));
    BITMAP bm {};
    ASSERT_EQ(GetObjectA(parsed, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_NE(SelectObject(dc, parsed), nullptr);

    // The DC goes first. The parsed bitmap is still selected into it, and only once the DC is gone
    // is the bitmap expected to delete.
    EXPECT_TRUE(DeleteDC(dc.Release()));
    EXPECT_TRUE(DeleteObject(bitmap.Release()));
    EXPECT_TRUE(DeleteObject(pen.Release()));
    EXPECT_TRUE(DeleteObject(region.Release()));
    EXPECT_TRUE(DestroyIcon(icon.Release()));
}

TEST(GdiHandles, StockObjectsOutliveDeleteAndSystemColourIndicesStillNameBrushes)
{
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    EXPECT_EQ(GetObjectType(white), static_cast<DWORD>(OBJ_BRUSH));
    // Deleting a stock brush reports success, but the object stays: the same handle comes back,
    // still a brush.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
    EXPECT_EQ(GetObjectType(white), static_cast<DWORD>(OBJ_BRUSH));

    // (HBRUSH)(COLOR_xxx + 1) is a system colour, never a handle.
    DibCanvas canvas(2, 2, true, 0);
    RECT rc { 0, 0, 2, 2 };
    // COLOR_WINDOW + 1 cast to a brush is not a handle. FillRect must paint the system colour with
    // it.
    EXPECT_TRUE(FillRect(canvas.dc, &rc, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1))));
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // The DIB pixel holds red, green and blue from high byte to low, the reverse of COLORREF's
    // order. The colour is rebuilt in that order, and the pixel's top byte is masked off.
    EXPECT_EQ(
        canvas.At(0, 0) & 0xFFFFFF, DWORD(GetRValue(window)) << 16 | DWORD(GetGValue(window)) << 8 | GetBValue(window));
}

} // namespace
