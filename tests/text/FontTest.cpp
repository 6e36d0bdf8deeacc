// Fonts: the LOGFONTA they keep, the stock fonts, selection and deletion,
// the height rules, and which face a name, weight and style give.
#include "TextTestUtil.h"

using namespace text_test;

namespace
{

// Every field gets a value, and escapement, orientation and underline get fixed nonzero ones, so
// the round trip covers the whole structure. The memset zeroes padding and the face tail, so
// memcmp compares equal only if those survive as well. strncpy stops one short of LF_FACESIZE, so
// the last byte stays zero.
LOGFONTA LogFont(
    int height, int width, int weight, BYTE italic, BYTE charset, BYTE quality, BYTE pitch, const char* face)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = 900;
    lf.lfOrientation = 450;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = 1;
    lf.lfStrikeOut = 0;
    lf.lfCharSet = charset;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitch;
    strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

TEST(FontObject, GetObjectGivesTheLogFontBack)
{
    // The cases cover an empty face, a large negative height, weight 1000, italic 255 and a
    // 31-character face that fills the array up to its terminator.
    const LOGFONTA cases[] = {
        LogFont(-12, 0, FW_NORMAL, 0, DEFAULT_CHARSET, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial"),
        LogFont(20, 7, FW_BOLD, 1, ANSI_CHARSET, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New"),
        LogFont(0, 0, FW_DONTCARE, 255, SHIFTJIS_CHARSET, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_ROMAN, ""),
        LogFont(-300, 0, 1000, 0, OEM_CHARSET, PROOF_QUALITY, FF_DECORATIVE, "A face name of 31 characters..."),
    };
    for (const LOGFONTA& lf : cases) {
        SCOPED_TRACE(lf.lfFaceName);
        HFONT font = CreateFontIndirectA(&lf);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
        // With no buffer, GetObjectA reports the size a full LOGFONTA needs.
        EXPECT_EQ(GetObjectA(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTA)));
        LOGFONTA back;
        // The 0xCC fill makes any byte GetObjectA fails to write show up in the memcmp.
        memset(&back, 0xCC, sizeof back);
        ASSERT_EQ(GetObjectA(font, sizeof back, &back), static_cast<int>(sizeof(LOGFONTA)));
        EXPECT_EQ(memcmp(&back, &lf, sizeof lf), 0);
        // A short buffer gets the beginning.
        LONG height = 0;
        // A buffer of one LONG gets only the first field, lfHeight.
        EXPECT_EQ(GetObjectA(font, sizeof height, &height), static_cast<int>(sizeof height));
        EXPECT_EQ(height, lf.lfHeight);
        EXPECT_TRUE(DeleteObject(font));
    }
}

TEST(FontObject, FaceNameIsKeptUpToItsTerminator)
{
    LOGFONTA lf = LogFont(-12, 0, FW_NORMAL, 0, DEFAULT_CHARSET, DEFAULT_QUALITY, DEFAULT_PITCH, "");
    // Bytes after the terminator, and a name that fills the whole array.
    memcpy(lf.lfFaceName, "Arial\0garbage", 13);
    HFONT font = CreateFontIndirectA(&lf);
    LOGFONTA back;
    GetObjectA(font, sizeof back, &back);
    EXPECT_STREQ(back.lfFaceName, "Arial");
    for (int i = 5; i < LF_FACESIZE; ++i)
        EXPECT_EQ(back.lfFaceName[i], 0) << i;
    DeleteObject(font);
    memset(lf.lfFaceName, 'x', LF_FACESIZE);
    font = CreateFontIndirectA(&lf);
    GetObjectA(font, sizeof back, &back);
    EXPECT_EQ(strlen(back.lfFaceName), static_cast<size_t>(LF_FACESIZE - 1));
    DeleteObject(font);
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

TEST(FontObject, CreateFontFillsEveryField)
{
    // CreateFontA's arguments map in order to the LOGFONTA fields, including the TRUE/FALSE flags,
    // which come back as 1 and 0.
    HFONT font = CreateFontA(-15, 6, 10, 20, FW_SEMIBOLD, TRUE, FALSE, TRUE, GB2312_CHARSET, OUT_TT_PRECIS,
        CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, "Times New Roman");
    ASSERT_NE(font, nullptr);
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -15);
    EXPECT_EQ(lf.lfWidth, 6);
    EXPECT_EQ(lf.lfEscapement, 10);
    EXPECT_EQ(lf.lfOrientation, 20);
    EXPECT_EQ(lf.lfWeight, FW_SEMIBOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 0);
    EXPECT_EQ(lf.lfStrikeOut, 1);
    EXPECT_EQ(lf.lfCharSet, GB2312_CHARSET);
    EXPECT_EQ(lf.lfOutPrecision, OUT_TT_PRECIS);
    EXPECT_EQ(lf.lfQuality, NONANTIALIASED_QUALITY);
    EXPECT_EQ(lf.lfPitchAndFamily, FIXED_PITCH | FF_MODERN);
    EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
    DeleteObject(font);
    // A null face pointer gives an empty name rather than a failure.
    font = CreateFontA(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(font, nullptr);
    GetObjectA(font, sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, "");
    DeleteObject(font);
}

TEST(FontObject, StockFontsAreFontsThatStay)
{
    // The expected heights hold at 96 dots per inch only, so the canvas's density is asserted
    // first.
    const int dpi = 96;
    struct Case {
        int index;
        LONG height;
        LONG weight;
    } cases[] = {
        { SYSTEM_FONT, 16, FW_BOLD },
        { DEFAULT_GUI_FONT, -11, FW_NORMAL },
        { ANSI_VAR_FONT, 12, FW_NORMAL },
        { ANSI_FIXED_FONT, 12, FW_NORMAL },
        { OEM_FIXED_FONT, 12, FW_NORMAL },
        { SYSTEM_FIXED_FONT, 16, FW_NORMAL },
        { DEVICE_DEFAULT_FONT, 16, FW_BOLD },
    };
    DibCanvas canvas(60, 40);
    ASSERT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSY), dpi);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        HGDIOBJ font = GetStockObject(c.index);
        ASSERT_NE(font, nullptr);
        // Each call returns the same handle, and deleting it reports success while the object
        // stays a font that can still be selected.
        EXPECT_EQ(GetStockObject(c.index), font);
        EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
        LOGFONTA lf;
        ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWeight, c.weight);
        // Deleting a stock object succeeds and changes nothing.
        EXPECT_TRUE(DeleteObject(font));
        EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
        HGDIOBJ old = SelectObject(canvas.dc, font);
        EXPECT_NE(old, nullptr);
        EXPECT_GT(Metrics(canvas.dc).tmHeight, 0);
        SelectObject(canvas.dc, old);
    }
    EXPECT_EQ(GetStockObject(15), nullptr); // DEFAULT_PALETTE is no font
}

TEST(FontObject, NewDCsStartWithTheSystemFont)
{
    // A new memory DC has the stock system font selected, 16 pixels high and bold. Selecting
    // another font returns that stock handle.
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    TEXTMETRICA tm = Metrics(dc);
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    HFONT font = MakeFont({ "Arial", -20 });
    EXPECT_EQ(SelectObject(dc, font), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
    DeleteDC(dc);
    // The DC let go of it.
    EXPECT_TRUE(DeleteObject(font));
}

TEST(FontObject, SelectedFontsAreNotDeletedAndDeletedOnesAreGone)
{
    DibCanvas canvas(60, 40);
    HFONT font = MakeFont({ "Arial", -30 });
    HGDIOBJ old = SelectObject(canvas.dc, font);
    ASSERT_NE(old, nullptr);
    // A font selected into a DC cannot be deleted; its em of 30 is tmHeight minus the internal
    // leading.
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_EQ(Metrics(canvas.dc).tmHeight - Metrics(canvas.dc).tmInternalLeading, 30);
    // Held by a saved state too.
    int saved = SaveDC(canvas.dc);
    EXPECT_EQ(SelectObject(canvas.dc, old), font);
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_TRUE(RestoreDC(canvas.dc, saved));
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), font);
    EXPECT_EQ(SelectObject(canvas.dc, old), font);
    EXPECT_TRUE(DeleteObject(font));

    // The handle is dead for every call, and a new font does not revive it.
    HFONT other = MakeFont({ "Arial", -12 });
    LOGFONTA lf;
    // The last error is cleared first, so ERROR_INVALID_HANDLE is known to come from this
    // GetObjectA call.
    SetLastError(0);
    EXPECT_EQ(GetObjectA(font, sizeof lf, &lf), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetObjectType(font), 0u);
    // Selecting the dead handle fails and leaves the current font as it was.
    EXPECT_EQ(SelectObject(canvas.dc, font), nullptr);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), old);
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(other));
}

TEST(FontObject, SaveDCKeepsFontAlignmentAndJustification)
{
    DibCanvas canvas(60, 40);
    const int systemSpace = Extent(canvas.dc, " ").cx;
    HFONT font = MakeFont({ "Arial", -20 });
    int saved = SaveDC(canvas.dc);
    SelectObject(canvas.dc, font);
    const int space = Extent(canvas.dc, " ").cx;
    // Justification of 10 extra pixels over one break character widens a single space by exactly
    // 10. The first SetTextAlign returns the default TA_LEFT | TA_TOP.
    SetTextJustification(canvas.dc, 10, 1);
    EXPECT_EQ(Extent(canvas.dc, " ").cx, space + 10);
    EXPECT_EQ(SetTextAlign(canvas.dc, TA_RIGHT | TA_BASELINE), static_cast<UINT>(TA_LEFT | TA_TOP));
    // RestoreDC brings back the stock font, the alignment and the system font's unjustified space
    // width.
    ASSERT_TRUE(RestoreDC(canvas.dc, saved));
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetTextAlign(canvas.dc), static_cast<UINT>(TA_LEFT | TA_TOP));
    EXPECT_EQ(Extent(canvas.dc, " ").cx, systemSpace);
    EXPECT_TRUE(DeleteObject(font));
}

TEST(FontObject, CallsOnBadHandlesFail)
{
    TEXTMETRICA tm;
    SIZE size;
    EXPECT_FALSE(GetTextMetricsA(nullptr, &tm));
    EXPECT_FALSE(GetTextExtentPoint32A(nullptr, "a", 1, &size));
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "a", 1));
    EXPECT_EQ(SetTextAlign(nullptr, TA_CENTER), GDI_ERROR);
    EXPECT_EQ(GetTextAlign(nullptr), GDI_ERROR);
    EXPECT_FALSE(SetTextJustification(nullptr, 1, 1));
    RECT rc { 0, 0, 10, 10 };
    EXPECT_EQ(DrawTextA(nullptr, "a", 1, &rc, 0), 0);
    DibCanvas canvas(10, 10);
    // For GetTextExtentPoint32A a count of -1 is an error, unlike DrawTextA, where -1 means the
    // text ends at its terminator.
    EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, "a", -1, &size));
    EXPECT_FALSE(TextOutA(canvas.dc, 0, 0, nullptr, 1));
    EXPECT_FALSE(GetTextMetricsA(canvas.dc, nullptr));
}

// --- heights ---------------------------------------------------------------------

const char* const kFaces[] = { "Arial", "Times New Roman", "Courier New", "Verdana", "WenQuanYi Micro Hei" };

// A positive height is the whole cell: tmHeight, ascent plus descent, and the height of a measured
// string all equal it.
TEST(FontHeight, PositiveHeightIsTheCellHeight)
{
    DibCanvas canvas(10, 10);
    for (const char* face : kFaces)
        for (int height : { 7, 8, 13, 16, 24, 37, 100, 250 }) {
            SCOPED_TRACE(std::string(face) + " " + std::to_string(height));
            UseFont font(canvas.dc, { face, height });
            TEXTMETRICA tm = Metrics(canvas.dc);
            EXPECT_EQ(tm.tmHeight, height);
            EXPECT_EQ(tm.tmAscent + tm.tmDescent, height);
            EXPECT_GT(tm.tmAscent, tm.tmDescent);
            EXPECT_EQ(Extent(canvas.dc, "Ag").cy, height);
        }
}

// A negative height is the em: tmHeight minus the internal leading equals it. lastHeight checks
// that the cell never shrinks as the em grows.
TEST(FontHeight, NegativeHeightIsTheEmSize)
{
    DibCanvas canvas(10, 10);
    for (const char* face : kFaces) {
        int lastHeight = 0;
        for (int em : { 7, 8, 13, 16, 24, 37, 100, 250 }) {
            SCOPED_TRACE(std::string(face) + " " + std::to_string(em));
            UseFont font(canvas.dc, { face, -em });
            TEXTMETRICA tm = Metrics(canvas.dc);
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, em);
            EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
            // The cell is taller than the em (the faces have accents above
            // and descenders below it), and grows with it.
            EXPECT_GE(tm.tmInternalLeading, 0);
            EXPECT_GE(tm.tmHeight, lastHeight);
            lastHeight = tm.tmHeight;
        }
    }
}

TEST(FontHeight, HeightRulesAgreeWithEachOther)
{
    // The font asked for by its cell height has the em the cell height of
    // the em-sized font implies, within a pixel of rounding.
    DibCanvas canvas(10, 10);
    for (const char* face : kFaces) {
        SCOPED_TRACE(face);
        TEXTMETRICA byEm, byCell;
        {
            UseFont font(canvas.dc, { face, -40 });
            byEm = Metrics(canvas.dc);
        }
        {
            // The em-sized font's cell height is used as a positive height; rounding in both
            // directions may move the em and the ascent by one pixel.
            UseFont font(canvas.dc, { face, byEm.tmHeight });
            byCell = Metrics(canvas.dc);
        }
        EXPECT_EQ(byCell.tmHeight, byEm.tmHeight);
        EXPECT_NEAR(byCell.tmHeight - byCell.tmInternalLeading, 40, 1);
        EXPECT_NEAR(byCell.tmAscent, byEm.tmAscent, 1);
    }
}

TEST(FontHeight, ZeroHeightIsTheSystemFontsCell)
{
    DibCanvas canvas(10, 10);
    // A zero height takes the system font's 16-pixel cell scaled by the density: at 96 dots per
    // inch MulDiv gives 16.
    const int expected = MulDiv(16, GetDeviceCaps(canvas.dc, LOGPIXELSY), 96);
    for (const char* face : kFaces) {
        SCOPED_TRACE(face);
        UseFont font(canvas.dc, { face, 0 });
        EXPECT_EQ(Metrics(canvas.dc).tmHeight, expected);
    }
}

// The string is drawn 10 pixels down, so the ink must lie between 10 and 10 + tmHeight, and the
// descenders must reach below 10 + tmAscent.
TEST(FontHeight, InkStaysWithinTheCell)
{
    // Capitals and descenders of the Latin faces, whose Windows metrics
    // cover their glyphs.
    for (const char* face : { "Arial", "Times New Roman", "Courier New", "Verdana" })
        for (int height : { 12, -12, 30, -30 }) {
            SCOPED_TRACE(std::string(face) + " " + std::to_string(height));
            DibCanvas canvas(200, 100);
            UseFont font(canvas.dc, { face, height });
            SetBkMode(canvas.dc, TRANSPARENT);
            Draw(canvas.dc, 0, 10, "HgjpqyM");
            TEXTMETRICA tm = Metrics(canvas.dc);
            RECT ink = InkBox(canvas);
            EXPECT_GE(ink.top, 10);
            EXPECT_LE(ink.bottom, 10 + tm.tmHeight);
            // Descenders reach below the baseline.
            EXPECT_GT(ink.bottom, 10 + tm.tmAscent);
        }
}

TEST(FontHeight, WidthStretchesTheGlyphs)
{
    DibCanvas canvas(10, 10);
    SIZE natural, wide;
    {
        UseFont font(canvas.dc, { "Courier New", -20 });
        natural = Extent(canvas.dc, "MMMMMMMMMM");
    }
    {
        // A width of 20 asks for an average character width of 20 while keeping the em at 20. Ten
        // M's of fixed-pitch Courier New then span about 200 pixels, against under 150
        // unstretched.
        HFONT f = CreateFontA(-20, 20, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
        HGDIOBJ old = SelectObject(canvas.dc, f);
        wide = Extent(canvas.dc, "MMMMMMMMMM");
        EXPECT_NEAR(Metrics(canvas.dc).tmAveCharWidth, 20, 1);
        EXPECT_EQ(Metrics(canvas.dc).tmHeight - Metrics(canvas.dc).tmInternalLeading, 20);
        SelectObject(canvas.dc, old);
        DeleteObject(f);
    }
    EXPECT_NEAR(wide.cx, 200, 10);
    EXPECT_LT(natural.cx, 150);
}

// --- faces -------------------------------------------------------------------------

TEST(FontFace, NamesFollowTheSubstitutionTable)
{
    // Names match without regard to case. An empty name picks a face by the pitch and family bits:
    // FF_ROMAN gives serif, FIXED_PITCH or FF_MODERN gives mono, and anything else gives sans.
    // Names of installed families pass through unchanged.
    struct Case {
        const char* name;
        BYTE pitch;
        const char* family;
    } cases[] = {
        { "Arial", 0, "Liberation Sans" },
        { "arial", 0, "Liberation Sans" },
        { "Helvetica", 0, "Liberation Sans" },
        { "MS Sans Serif", 0, "Liberation Sans" },
        { "MS Shell Dlg", 0, "Liberation Sans" },
        { "Tahoma", 0, "Liberation Sans" },
        { "Segoe UI", 0, "Liberation Sans" },
        { "System", 0, "Liberation Sans" },
        { "Verdana", 0, "DejaVu Sans" },
        { "Times New Roman", 0, "Liberation Serif" },
        { "Courier New", 0, "Liberation Mono" },
        { "Courier", 0, "Liberation Mono" },
        { "SimSun", 0, "WenQuanYi Micro Hei" },
        { "Microsoft YaHei", 0, "WenQuanYi Micro Hei" },
        { "", FF_ROMAN, "Liberation Serif" },
        { "", FIXED_PITCH, "Liberation Mono" },
        { "", FF_MODERN, "Liberation Mono" },
        { "", FF_SWISS, "Liberation Sans" },
        { "", 0, "Liberation Sans" },
        { "DejaVu Serif", 0, "DejaVu Serif" },
        { "Liberation Mono", 0, "Liberation Mono" },
    };
    DibCanvas canvas(10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HFONT font = CreateFontA(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.pitch, c.name);
        HGDIOBJ old = SelectObject(canvas.dc, font);
        EXPECT_EQ(FaceName(canvas.dc), c.family);
        SelectObject(canvas.dc, old);
        DeleteObject(font);
    }
}

TEST(FontFace, UnknownNamesStillGetAFace)
{
    DibCanvas canvas(200, 60);
    // Any face is accepted: an unknown name still yields a face with a head table that draws ink.
    UseFont font(canvas.dc, { "No Such Face Anywhere 0x5F3759DF", -24 });
    EXPECT_FALSE(FaceName(canvas.dc).empty());
    EXPECT_FALSE(FontTable(canvas.dc, "head").empty());
    Draw(canvas.dc, 5, 5, "Hello");
    EXPECT_GT(InkCount(canvas), 20);
}

TEST(FontFace, GetTextFaceCopiesAsMuchAsFits)
{
    DibCanvas canvas(10, 10);
    UseFont font(canvas.dc, { "Arial", -12 });
    // With no buffer the result is the name's length plus its terminator. A 6-byte buffer gets 5
    // characters and a terminator, and the result is 5.
    EXPECT_EQ(GetTextFaceA(canvas.dc, 0, nullptr), static_cast<int>(strlen("Liberation Sans") + 1));
    char name[6];
    memset(name, 'x', sizeof name);
    EXPECT_EQ(GetTextFaceA(canvas.dc, sizeof name, name), 5);
    EXPECT_STREQ(name, "Liber");
}

// The face a font uses, as its own tables tell.
struct FaceInfo {
    // The 16-bit value at byte offset 4 of the OS/2 table.
    int weight; // OS/2 usWeightClass
    // Bit 0 of the 16-bit value at byte offset 62 of the OS/2 table.
    bool italicBit; // OS/2 fsSelection
    // italicAngle is a 16.16 fixed value at byte offset 4 of post; it is nonzero if either half
    // is.
    bool slanted; // post italicAngle
};

FaceInfo FaceOf(HDC dc)
{
    std::vector<BYTE> os2 = FontTable(dc, "OS/2");
    std::vector<BYTE> post = FontTable(dc, "post");
    // The size checks cover the furthest offsets read: bytes 62 to 63 of OS/2 and 4 to 7 of post.
    EXPECT_GE(os2.size(), 64u);
    EXPECT_GE(post.size(), 8u);
    return FaceInfo { U16(os2, 4), (U16(os2, 62) & 1) != 0, U16(post, 4) != 0 || U16(post, 6) != 0 };
}

TEST(FontFace, WeightPicksTheNearestRealFace)
{
    // faceWeight is the weight class of the face actually chosen, and reported is tmWeight, which
    // follows the face, not the request. Liberation Sans has 400 and 700, so 500 takes 400 and 600
    // takes 700. DejaVu Sans has a 200 face, which 300 also takes.
    struct Case {
        const char* face;
        int weight;
        int faceWeight;
        LONG reported;
    } cases[] = {
        { "Arial", FW_DONTCARE, 400, 400 },
        { "Arial", FW_NORMAL, 400, 400 },
        { "Arial", FW_MEDIUM, 400, 400 },
        { "Arial", FW_SEMIBOLD, 700, 700 },
        { "Arial", FW_BOLD, 700, 700 },
        { "Arial", FW_HEAVY, 700, 700 },
        { "Arial", FW_THIN, 400, 400 },
        { "DejaVu Sans", FW_EXTRALIGHT, 200, 200 },
        { "DejaVu Sans", FW_LIGHT, 200, 200 },
        { "DejaVu Sans", FW_BOLD, 700, 700 },
        { "Courier New", FW_BOLD, 700, 700 },
    };
    DibCanvas canvas(10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.weight));
        UseFont font(canvas.dc, { c.face, -16, c.weight });
        EXPECT_EQ(FaceOf(canvas.dc).weight, c.faceWeight);
        EXPECT_EQ(Metrics(canvas.dc).tmWeight, c.reported);
    }
}

TEST(FontFace, BoldIsSynthesisedOnlyWithoutABoldFace)
{
    DibCanvas canvas(10, 10);
    const std::string sample = "abcdefgh";
    // WenQuanYi Micro Hei has one weight: bold is made from it, every glyph
    // wider by the same amount.
    std::vector<int> regular, bold;
    for (char c : sample) {
        UseFont font(canvas.dc, { "WenQuanYi Micro Hei", -24 });
        regular.push_back(Extent(canvas.dc, std::string(1, c)).cx);
    }
    {
        UseFont font(canvas.dc, { "WenQuanYi Micro Hei", -24, FW_BOLD });
        // The chosen face is not bold itself, yet tmWeight reports the bold that was asked for.
        FaceInfo face = FaceOf(canvas.dc);
        EXPECT_LE(face.weight, 500);
        EXPECT_EQ(Metrics(canvas.dc).tmWeight, FW_BOLD);
        for (char c : sample)
            bold.push_back(Extent(canvas.dc, std::string(1, c)).cx);
    }
    // Synthesised bold adds the same width to every glyph, taken here from the first letter and
    // required of all the others.
    const int widened = bold[0] - regular[0];
    EXPECT_GE(widened, 1);
    for (size_t i = 0; i < sample.size(); ++i)
        EXPECT_EQ(bold[i] - regular[i], widened) << sample[i];
    // More ink than the regular face.
    auto ink = [](const FontSpec& spec) {
        DibCanvas c(300, 60);
        UseFont font(c.dc, spec);
        Draw(c.dc, 5, 5, "Hello world");
        return InkCount(c);
    };
    // Bold must draw more than 110 percent of the regular face's ink.
    EXPECT_GT(ink({ "WenQuanYi Micro Hei", -24, FW_BOLD }), ink({ "WenQuanYi Micro Hei", -24 }) * 11 / 10);
    // A family with a bold face uses it as it is: its advances are not
    // those of the regular face plus a constant.
    std::vector<int> arial, arialBold;
    for (char c : sample) {
        {
            UseFont font(canvas.dc, { "Arial", -24 });
            arial.push_back(Extent(canvas.dc, std::string(1, c)).cx);
        }
        UseFont font(canvas.dc, { "Arial", -24, FW_BOLD });
        arialBold.push_back(Extent(canvas.dc, std::string(1, c)).cx);
    }
    // A real bold face's advances differ from the regular ones by varying amounts, so at least one
    // difference must differ from the first.
    bool constant = true;
    for (size_t i = 1; i < sample.size(); ++i)
        constant &= arialBold[i] - arial[i] == arialBold[0] - arial[0];
    EXPECT_FALSE(constant);
}

TEST(FontFace, ItalicTakesItalicThenObliqueThenSlants)
{
    DibCanvas canvas(10, 10);
    {
        // Liberation Serif has an italic face.
        UseFont font(canvas.dc, { "Times New Roman", -20, FW_NORMAL, true });
        FaceInfo face = FaceOf(canvas.dc);
        EXPECT_TRUE(face.italicBit);
        EXPECT_TRUE(face.slanted);
        EXPECT_EQ(Metrics(canvas.dc).tmItalic, 255);
    }
    {
        // Upright requests keep the upright face.
        UseFont font(canvas.dc, { "Times New Roman", -20 });
        EXPECT_FALSE(FaceOf(canvas.dc).slanted);
        EXPECT_EQ(Metrics(canvas.dc).tmItalic, 0);
    }
    {
        // DejaVu Sans has oblique faces only, bold too.
        UseFont font(canvas.dc, { "Verdana", -20, FW_BOLD, true });
        FaceInfo face = FaceOf(canvas.dc);
        EXPECT_TRUE(face.slanted);
        EXPECT_EQ(face.weight, 700);
    }
    // WenQuanYi Micro Hei has no slanted face: its upright one is slanted.
    UseFont font(canvas.dc, { "WenQuanYi Micro Hei", -40, FW_NORMAL, true });
    EXPECT_FALSE(FaceOf(canvas.dc).slanted);
    EXPECT_EQ(Metrics(canvas.dc).tmItalic, 255);
    // The result is the leftmost ink x of a row near the stroke's top minus that of a row near its
    // bottom. It is 0 for an upright "l" and at least 3 once a slant moves the top to the right.
    auto stroke = [](bool italic) {
        DibCanvas c(60, 60);
        UseFont f(c.dc, { "WenQuanYi Micro Hei", -40, FW_NORMAL, italic });
        Draw(c.dc, 10, 5, "l");
        RECT box = InkBox(c);
        // The leftmost ink of the top and bottom rows of the stroke.
        auto leftmost = [&](int y) {
            for (int x = 0; x < c.width; ++x)
                if ((c.At(x, y) & 0xFFFFFF) != kWhite)
                    return x;
            return -1;
        };
        return leftmost(box.top + 1) - leftmost(box.bottom - 2);
    };
    EXPECT_EQ(stroke(false), 0);
    EXPECT_GE(stroke(true), 3);
}

// --- metrics -------------------------------------------------------------------------

TEST(TextMetrics, DescribeTheFont)
{
    DibCanvas canvas(10, 10);
    {
        // A fixed-pitch face asked for with underline and strike-out, which tmUnderlined and
        // tmStruckOut report as 255.
        UseFont font(canvas.dc, { "Courier New", -20, FW_NORMAL, false, DEFAULT_QUALITY, true, true });
        TEXTMETRICA tm = Metrics(canvas.dc);
        // Fixed pitch: every character has the average width.
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH), 0);
        EXPECT_EQ((tm.tmPitchAndFamily & 0xF0), FF_MODERN);
        EXPECT_NE((tm.tmPitchAndFamily & TMPF_TRUETYPE), 0);
        EXPECT_EQ(Extent(canvas.dc, "i").cx, tm.tmAveCharWidth);
        EXPECT_EQ(Extent(canvas.dc, "W").cx, tm.tmAveCharWidth);
        EXPECT_EQ(tm.tmMaxCharWidth, tm.tmAveCharWidth);
        EXPECT_EQ(tm.tmUnderlined, 255);
        EXPECT_EQ(tm.tmStruckOut, 255);
        EXPECT_EQ(tm.tmItalic, 0);
        EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
        EXPECT_EQ(tm.tmBreakChar, ' ');
        EXPECT_EQ(tm.tmDigitizedAspectY, GetDeviceCaps(canvas.dc, LOGPIXELSY));
        EXPECT_EQ(tm.tmOverhang, 0);
    }
    {
        // A requested GREEK_CHARSET comes back in tmCharSet. For this variable-pitch face the
        // average width lies between the widths of "i" and "W".
        HFONT f = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Arial");
        HGDIOBJ old = SelectObject(canvas.dc, f);
        TEXTMETRICA tm = Metrics(canvas.dc);
        EXPECT_NE((tm.tmPitchAndFamily & TMPF_FIXED_PITCH), 0);
        EXPECT_EQ((tm.tmPitchAndFamily & 0xF0), FF_SWISS);
        EXPECT_EQ(tm.tmCharSet, GREEK_CHARSET);
        EXPECT_LT(Extent(canvas.dc, "i").cx, Extent(canvas.dc, "W").cx);
        EXPECT_GE(tm.tmMaxCharWidth, Extent(canvas.dc, "W").cx);
        EXPECT_GT(tm.tmAveCharWidth, Extent(canvas.dc, "i").cx);
        EXPECT_LT(tm.tmAveCharWidth, Extent(canvas.dc, "W").cx);
        EXPECT_GE(tm.tmExternalLeading, 0);
        SelectObject(canvas.dc, old);
        DeleteObject(f);
    }
    UseFont font(canvas.dc, { "Times New Roman", -20 });
    EXPECT_EQ((Metrics(canvas.dc).tmPitchAndFamily & 0xF0), FF_ROMAN);
}

TEST(DeviceCaps, DescribeTheSurfaceAndTheScreen)
{
    // A 32-bit DIB reports its own size as HORZRES and VERTRES, and NUMCOLORS is -1 because it has
    // no palette.
    DibCanvas canvas(37, 23);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, HORZRES), 37);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, VERTRES), 23);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, NUMCOLORS), -1);
    for (int bpp : { 1, 4, 8 }) {
        // A header followed by room for 256 colours holds the largest palette these bit depths
        // need; the braces zero every colour.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colors[256];
        } info {};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = 8;
        info.header.biHeight = 8;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(bpp);
        void* bits = nullptr;
        HBITMAP dib
            = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, dib);
        // A DIB with a palette reports 1 << bpp colours: 2, 16 and 256.
        EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), 1 << bpp);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), bpp);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(dib);
    }
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    // The screen DC reports the density and width that the system metrics give.
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    ReleaseDC(nullptr, screen);
}

} // namespace
