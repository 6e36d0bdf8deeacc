// Tips measured and drawn per second (items_per_second): CPPHtmlRenderer
// into a 32-bit DIB section against Pango laying out the same text as Pango
// markup and drawing it with Cairo into an image surface, in the same run.
// Both use the face the text layer picks for the default body style, at the
// same em size in pixels, and wrap at the same width. Each iteration does
// what a tooltip does when it shows a tip: lay the text out from its markup,
// take its size, and draw it.
#include <benchmark/benchmark.h>

#include <pango/pangocairo.h>
#include <string.h>

#include <string>

#include <torvane/torvane.h>

namespace
{

const int kWidth = 640;
const int kHeight = 900;

struct Tip {
    const char* name;
    std::string html;
    std::string pango; // the same text as Pango markup
    int wrap; // wrapping width in pixels, 0 for none
};

std::string Repeat(const std::string& text, size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += text;
    return out;
}

const Tip& TipAt(int index)
{
    static const Tip tips[] = {
        { "short plain", "Save the document to disk", "Save the document to disk", 0 },
        { "styled paragraph, wrapped at 240 px",
            "<b>Note:</b> the <i>selected</i> files are <font color=red>moved</font> to the archive folder, and "
            "the <u>originals</u> are removed once every copy has been checked. <font color=#0000ff>Press F1</font> "
            "for help on archives.",
            "<b>Note:</b> the <i>selected</i> files are <span foreground=\"red\">moved</span> to the archive "
            "folder, and the <u>originals</u> are removed once every copy has been checked. "
            "<span foreground=\"#0000ff\">Press F1</span> for help on archives.",
            240 },
        { "long 2 KB text, wrapped at 400 px",
            Repeat("The <b>archive</b> keeps every version of a file for thirty days; older versions are "
                   "merged into monthly snapshots, which stay until the <i>retention period</i> of the project "
                   "ends. ",
                2048),
            Repeat("The <b>archive</b> keeps every version of a file for thirty days; older versions are "
                   "merged into monthly snapshots, which stay until the <i>retention period</i> of the project "
                   "ends. ",
                2048),
            400 },
    };
    return tips[index];
}

// The face and em size of the renderer's body text, as the text layer
// resolves them.
struct BodyFont {
    std::string face;
    int em = 0;
};

BodyFont ResolveBodyFont(HDC dc)
{
    CPPHtmlRenderer renderer;
    PPHTML_STYLE style;
    renderer.ApplyClassStyle("body", style);
    HFONT font = CreateFontA(style.nFontSize, 0, 0, 0, style.nWeight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
        static_cast<const char*>(style.strFamily));
    HGDIOBJ old = SelectObject(dc, font);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, LF_FACESIZE, face);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    DeleteObject(font);
    return BodyFont { face, tm.tmHeight - tm.tmInternalLeading };
}

class Dib
{
public:
    Dib()
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        memset(p, 0xFF, static_cast<size_t>(kWidth) * kHeight * 4);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Dib()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ old;
};

void BM_Renderer(benchmark::State& state)
{
    const Tip& tip = TipAt(static_cast<int>(state.range(0)));
    Dib dib;
    CPPHtmlRenderer renderer;
    renderer.SetMaxWidth(tip.wrap);
    SIZE size { 0, 0 };
    for (auto _ : state) {
        renderer.Measure(dib.dc, tip.html.c_str(), &size);
        RECT rc { 0, 0, size.cx, size.cy };
        renderer.Draw(dib.dc, &rc);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["width"] = size.cx;
    state.counters["height"] = size.cy;
    state.SetLabel(tip.name);
}

void BM_Pango(benchmark::State& state)
{
    const Tip& tip = TipAt(static_cast<int>(state.range(0)));
    BodyFont body;
    {
        Dib dib;
        body = ResolveBodyFont(dib.dc);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(body.face.c_str());
    pango_font_description_set_absolute_size(font, body.em * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    if (tip.wrap > 0) {
        pango_layout_set_width(layout, tip.wrap * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    int width = 0, height = 0;
    for (auto _ : state) {
        pango_layout_set_markup(layout, tip.pango.c_str(), -1);
        pango_layout_get_pixel_size(layout, &width, &height);
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
    }
    cairo_surface_flush(surface);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.SetLabel(std::string(tip.name) + ", " + body.face + " " + std::to_string(body.em) + " px");
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_Renderer)->DenseRange(0, 2);
BENCHMARK(BM_Pango)->DenseRange(0, 2);

} // namespace

BENCHMARK_MAIN();
