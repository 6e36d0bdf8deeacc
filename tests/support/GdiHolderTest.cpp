// The holders give back what they hold when their scope ends, also when a
// failed assertion ends it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <utility>

#include <torvane/platform.h>

#include "support/GdiHolder.h"

namespace
{

using torvane::test::DcHolder;
using torvane::test::GdiHolder;
using torvane::test::PenHolder;
using torvane::test::Selection;

// A GDI object counts as alive while GetObjectType still recognises its handle; a deleted one
// gives 0.
bool Alive(HGDIOBJ object)
{
    return GetObjectType(object) != 0;
}
// GetIconInfo fills in mask and colour bitmaps that the caller owns, so they are deleted at once
// to keep the check itself from leaking.
bool Alive(HICON icon)
{
    ICONINFO info {};
    if (!GetIconInfo(icon, &info))
        return false;
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return true;
}
// An image list counts as alive while querying its icon size still succeeds.
bool Alive(HIMAGELIST list)
{
    int cx = 0, cy = 0;
    return ImageList_GetIconSize(list, &cx, &cy);
}

HICON NewIcon()
{
    // Both bitmaps are deleted by their holders on return, after CreateIconIndirect has built the
    // 4 x 4 icon from them; only the icon goes to the caller.
    GdiHolder<HBITMAP> mask(CreateBitmap(4, 4, 1, 1, nullptr));
    GdiHolder<HBITMAP> colour(CreateBitmap(4, 4, 1, 32, nullptr));
    ICONINFO info { TRUE, 0, 0, mask, colour };
    return CreateIconIndirect(&info);
}

// Holds `handle` in a scope that a failed assertion leaves, and checks that
// the assertion failed there and the handle was given back.
template <typename T> void ExpectGivenBackAfterAFailure(T handle, const char* kind)
{
    SCOPED_TRACE(kind);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(Alive(handle));
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The lambda gives ASSERT_EQ a scope to return from, so the holder's destructor runs at
        // the failure; the fake reporter records that failure in failures instead of failing this
        // test.
        [&] {
            GdiHolder<T> holder(handle);
            // Get is non-null here, so this fails and returns from the lambda.
            ASSERT_EQ(holder.Get(), nullptr) << "fails on purpose";
            ADD_FAILURE() << "the assertion did not end the scope";
        }();
    }
    // Exactly one recorded failure means ADD_FAILURE was never reached.
    EXPECT_EQ(failures.size(), 1);
    EXPECT_FALSE(Alive(handle));
}

// Covers the generic DeleteObject path and both specialised deleters, for icons and image lists.
TEST(GdiHolder, EveryKindIsGivenBackWhenAFailedAssertionEndsTheScope)
{
    ExpectGivenBackAfterAFailure(CreateBitmap(2, 2, 1, 32, nullptr), "bitmap");
    ExpectGivenBackAfterAFailure(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)), "pen");
    ExpectGivenBackAfterAFailure(CreateSolidBrush(RGB(1, 2, 3)), "brush");
    ExpectGivenBackAfterAFailure(CreateRectRgn(0, 0, 2, 2), "region");
    LOGFONTA font {};
    font.lfHeight = -12;
    ExpectGivenBackAfterAFailure(CreateFontIndirectA(&font), "font");
    ExpectGivenBackAfterAFailure(NewIcon(), "icon");
    ExpectGivenBackAfterAFailure(ImageList_Create(4, 4, ILC_COLOR32, 1, 1), "image list");
}

TEST(GdiHolder, OwnershipMovesAndCanBeGivenUp)
{
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    {
        PenHolder first(pen);
        PenHolder second(std::move(first));
        EXPECT_EQ(first.Get(), nullptr);
        EXPECT_EQ(second.Get(), pen);
        PenHolder third;
        third = std::move(second);
        EXPECT_EQ(second.Get(), nullptr);
        EXPECT_EQ(third.Get(), pen);
        EXPECT_TRUE(Alive(pen)) << "a moved-from holder deletes nothing";
    }
    // Only third still held the pen when the scope ended, so it was deleted exactly once.
    EXPECT_FALSE(Alive(pen));

    pen = CreatePen(PS_SOLID, 1, 0);
    {
        PenHolder holder(pen);
        EXPECT_EQ(holder.Release(), pen);
    }
    // DeleteObject succeeds only on a live handle, so this shows the holder left the released pen
    // alone.
    EXPECT_TRUE(DeleteObject(pen)) << "a released handle is the caller's";

    HPEN a = CreatePen(PS_SOLID, 1, 0), b = CreatePen(PS_SOLID, 1, 0);
    {
        PenHolder holder(a);
        holder.Reset(b);
        EXPECT_FALSE(Alive(a)) << "Reset deletes what was held";
        EXPECT_TRUE(Alive(b));
    }
    EXPECT_FALSE(Alive(b));
}

TEST(DcHolder, MemoryDCsAreDeletedAndScreenDCsReleased)
{
    HDC memory = nullptr, screen = nullptr;
    {
        DcHolder held = DcHolder::Memory();
        DcHolder shown = DcHolder::Window();
        memory = held;
        screen = shown;
        ASSERT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));
        ASSERT_EQ(GetObjectType(screen), static_cast<DWORD>(OBJ_DC));
        // After the move only moved frees the memory DC; the destructor of held finds null and
        // does nothing.
        DcHolder moved(std::move(held));
        EXPECT_EQ(held.Get(), nullptr);
        EXPECT_EQ(moved.Get(), memory);
    }
    EXPECT_EQ(GetObjectType(memory), 0u);
    EXPECT_EQ(GetObjectType(screen), 0u);

    DcHolder given = DcHolder::Memory();
    HDC dc = given.Release();
    EXPECT_TRUE(DeleteDC(dc)) << "a released DC is the caller's";
}

TEST(Selection, PutsTheFormerObjectBackSoTheSelectedOneCanBeDeleted)
{
    DcHolder dc = DcHolder::Memory();
    const HGDIOBJ before = GetCurrentObject(dc, OBJ_PEN);
    HPEN seen = nullptr;
    {
        PenHolder pen(CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
        seen = pen;
        // The pen's holder is declared first and so destroyed last: the Selection puts the former
        // pen back before DeleteObject runs on a pen no longer selected.
        Selection selected(dc, pen);
        EXPECT_EQ(selected.Old(), before);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), before);
    EXPECT_FALSE(Alive(seen)) << "deselected first, then deleted";
}

} // namespace
