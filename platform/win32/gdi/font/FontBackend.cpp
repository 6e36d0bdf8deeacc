// Faces through fontconfig, glyphs through FreeType.
//
// A request is resolved once per name, weight and style to one face file
// (Choose); the face is then set up at the request's size with the styles
// it has to synthesise (Build), and renders glyphs on demand (Render).
#include "font/FontBackend.h"

#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <tuple>

#include "font/Substitutes.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(font);

namespace torvane::platform::gdi::font
{

// A face file fontconfig lists, with what choosing between faces needs.
struct Candidate {
    std::string file;
    int index = 0;
    std::string family;
    int weight = 400; // OpenType scale
    int slant = 0; // 0 upright, 1 italic, 2 oblique
    int width = 100;
    FcCharSet* charset = nullptr; // a reference of its own, or null

    Candidate() = default;
    // The copy starts with the null charset from the member's initializer, so the assignment
    // releases nothing before taking its own reference.
    Candidate(const Candidate& o) { *this = o; }
    Candidate& operator=(const Candidate& o)
    {
        if (this != &o) {
            // The new reference is taken before the old one is released, so assigning a Candidate
            // that holds the same set keeps that set alive.
            FcCharSet* copy = o.charset ? FcCharSetCopy(o.charset) : nullptr;
            if (charset)
                FcCharSetDestroy(charset);
            file = o.file;
            index = o.index;
            family = o.family;
            weight = o.weight;
            slant = o.slant;
            width = o.width;
            charset = copy;
        }
        return *this;
    }
    ~Candidate()
    {
        if (charset)
            FcCharSetDestroy(charset);
    }
};

// The faces tried, in order, for characters a font lacks.
struct FallbackList {
    std::vector<Candidate> faces;
};

namespace
{

// Heights beyond this are taken as this: a glyph of a larger size would
// take more memory than a screen can show.
constexpr int kMaxHeight = 4096;

// Reads the first value of object as an int: integers as they are, doubles rounded, and ranges by
// their midpoint (a range of 100 to 900 gives 500). A missing value or any other type gives
// fallback.
int NumberOf(FcPattern* pattern, const char* object, int fallback)
{
    FcValue value;
    if (FcPatternGet(pattern, object, 0, &value) != FcResultMatch)
        return fallback;
    switch (value.type) {
    case FcTypeInteger: return value.u.i;
    case FcTypeDouble: return static_cast<int>(lround(value.u.d));
    case FcTypeRange: {
        double begin = 0, end = 0;
        if (FcRangeGetDouble(value.u.r, &begin, &end))
            return static_cast<int>(lround((begin + end) / 2));
        return fallback;
    }
    default: return fallback;
    }
}

// Fills out from a fontconfig pattern and reports whether the face can be drawn. The pattern needs
// a file and must not be marked non-scalable or be a whole variable font; a pattern with no
// scalable flag passes.
bool FromPattern(FcPattern* pattern, Candidate& out)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file)
        return false;
    FcBool flag = FcFalse;
    if (FcPatternGetBool(pattern, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag)
        return false;
    // Variable fonts are listed once as a whole; their named instances
    // come separately and are what can be drawn.
    if (FcPatternGetBool(pattern, FC_VARIABLE, 0, &flag) == FcResultMatch && flag)
        return false;
    out.file = reinterpret_cast<const char*>(file);
    out.index = NumberOf(pattern, FC_INDEX, 0);
    FcChar8* family = nullptr;
    out.family = FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family
        ? reinterpret_cast<const char*>(family)
        : std::string();
    // fontconfig's weight scale is converted to OpenType's, and a non-positive result is taken as
    // 400.
    out.weight = FcWeightToOpenType(NumberOf(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR));
    if (out.weight <= 0)
        out.weight = 400;
    int slant = NumberOf(pattern, FC_SLANT, FC_SLANT_ROMAN);
    out.slant = slant == FC_SLANT_ITALIC ? 1 : slant == FC_SLANT_OBLIQUE ? 2 : 0;
    out.width = NumberOf(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
        out.charset = FcCharSetCopy(charset);
    return true;
}

int WantedWeight(int weight)
{
    // 0 and negative weights become 400, and weights above 1000 are capped at 1000.
    return weight <= 0 ? 400 : std::min(weight, 1000);
}

// The face of a family that a request takes: normal width first, then the
// style (italic, else oblique, else upright slanted), then the nearest
// weight, on the same side of FW_MEDIUM when the family has one there.
const Candidate* Pick(const std::vector<Candidate>& faces, const FontRequest& request)
{
    if (faces.empty())
        return nullptr;
    const int want = WantedWeight(request.weight);
    // Weights above 500 count as heavy. When no face lies on the request's side, side no longer
    // separates faces.
    const bool heavy = want > 500;
    bool sideExists = false;
    for (const Candidate& c : faces)
        sideExists |= (c.weight > 500) == heavy;
    auto slantRank = [&](const Candidate& c) {
        if (request.italic)
            return c.slant == 1 ? 0 : c.slant == 2 ? 1 : 2;
        return c.slant == 0 ? 0 : 1;
    };
    auto key = [&](const Candidate& c) {
        int side = sideExists && (c.weight > 500) != heavy ? 1 : 0;
        int distance = abs(c.weight - want);
        // Ties go to the heavier face for heavy requests, the lighter one
        // otherwise.
        int tie = heavy ? -c.weight : c.weight;
        // The tuples compare field by field, so an earlier field decides before any later one.
        // With equal width and slant, a request for 700 over faces of 400 and 600 takes 600 by
        // side. A request for 600 over 550 and 650 ties on distance and takes 650 by tie. file and
        // index settle the rest, so list order never matters.
        return std::make_tuple(abs(c.width - 100), slantRank(c), side, distance, tie, c.file, c.index);
    };
    const Candidate* best = &faces[0];
    for (const Candidate& c : faces)
        if (key(c) < key(*best))
            best = &c;
    return best;
}

// The face choice does not depend on size or rendering mode, so those fields are cleared and every
// size of a request shares one Choose entry.
FontRequest ChoiceKey(const FontRequest& request)
{
    FontRequest key = request;
    key.height = 0;
    key.width = 0;
    key.mono = false;
    key.weight = WantedWeight(request.weight);
    return key;
}

} // namespace

bool FontRequest::operator<(const FontRequest& o) const
{
    // A strict ordering over every field, for the maps keyed by requests.
    return std::tie(name, height, width, weight, italic, pitchAndFamily, mono)
        < std::tie(o.name, o.height, o.width, o.weight, o.italic, o.pitchAndFamily, o.mono);
}

// --- faces ------------------------------------------------------------------------

Face::~Face()
{
    if (ft)
        FT_Done_Face(ft);
}

FontBackend& FontBackend::Instance()
{
    // Created on first use and never destroyed, so the exit handler below still finds it.
    static auto* backend = new FontBackend;
    return *backend;
}

FontBackend::FontBackend()
{
    // Without a library, OpenFace opens nothing and every font becomes an empty cell.
    if (FT_Init_FreeType(&m_library) != 0)
        m_library = nullptr;
    m_config = FcInitLoadConfigAndFonts();
    // fontconfig links parts of its configuration by offsets, which leak
    // checkers cannot follow; it is handed back at exit, and an empty one
    // serves whatever runs after that. Faces already found stay usable
    // (their character sets hold the font caches).
    atexit([] {
        FontBackend& backend = Instance();
        // The swap happens under the backend lock, so it does not overlap a text call that holds
        // the lock.
        std::lock_guard<std::mutex> lock(backend.m_mutex);
        if (backend.m_config)
            FcConfigDestroy(backend.m_config);
        backend.m_config = FcConfigCreate();
    });
}

FontBackend::~FontBackend() = default;

int FontBackend::Dpi()
{
    // Read once. TORVANE_DPI must be a whole decimal number from 24 to 2400, so "120x" and "10"
    // are ignored; otherwise the value is 96.
    static const int dpi = [] {
        if (const char* value = getenv("TORVANE_DPI")) {
            char* end = nullptr;
            long n = strtol(value, &end, 10);
            if (end != value && *end == '\0' && n >= 24 && n <= 2400)
                return static_cast<int>(n);
        }
        return 96;
    }();
    return dpi;
}

// Lists the faces of one family name that FromPattern accepts. If either fontconfig object cannot
// be made, the list is empty.
std::vector<Candidate> FontBackend::ListFamily(const char* family)
{
    std::vector<Candidate> out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(
        FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SCALABLE, FC_VARIABLE, FC_CHARSET, nullptr);
    if (pattern && objects) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        if (FcFontSet* set = FcFontList(m_config, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                Candidate c;
                if (FromPattern(set->fonts[i], c))
                    out.push_back(c);
            }
            FcFontSetDestroy(set);
        }
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return out;
}

// Resolves a request to one face, cached under ChoiceKey. The substitution table's family is
// listed first; if that yields nothing, fontconfig's match picks the family. m_choices owns the
// result, and a null result is cached too.
const Candidate* FontBackend::Choose(const FontRequest& request)
{
    const FontRequest key = ChoiceKey(request);
    auto found = m_choices.find(key);
    if (found != m_choices.end())
        return found->second.get();
    std::vector<Candidate> faces;
    const char* substitute = SubstituteFamily(request.name, request.pitchAndFamily);
    if (substitute)
        faces = ListFamily(substitute);
    const bool fromTable = !faces.empty();
    if (faces.empty()) {
        // fontconfig's own best match for the name, then the faces of the
        // family it chose.
        if (FcPattern* pattern = FcPatternCreate()) {
            // An empty name whose table entry listed no faces still asks fontconfig for the
            // table's family.
            const std::string name = request.name.empty() && substitute ? std::string(substitute) : request.name;
            if (!name.empty())
                FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
            FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(key.weight));
            FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            FcConfigSubstitute(m_config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(m_config, pattern, &result)) {
                FcChar8* family = nullptr;
                if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
                    faces = ListFamily(reinterpret_cast<const char*>(family));
                Candidate c;
                // If the matched family lists nothing usable, the matched pattern alone is used,
                // when FromPattern accepts it.
                if (faces.empty() && FromPattern(match, c))
                    faces.push_back(c);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
    }
    const Candidate* best = Pick(faces, request);
    if (!best)
        TORVANE_WARN("no face for \"%s\": text draws nothing", request.name.c_str());
    else if (!request.name.empty() && strcasecmp(best->family.c_str(), request.name.c_str()) != 0)
        TORVANE_TRACE("\"%s\" drawn with %s (%s)", request.name.c_str(), best->family.c_str(),
            fromTable ? "the substitution table" : "fontconfig's match");
    // The slot is created even when best is null, so a request with no face is not searched again.
    auto& slot = m_choices[key];
    if (best)
        slot = std::make_unique<Candidate>(*best);
    return slot.get();
}

// Faces are shared by file and index through weak references. A face stays open while any font
// holds it, and it is opened again after the last holder goes.
std::shared_ptr<Face> FontBackend::OpenFace(const Candidate& candidate)
{
    auto id = std::make_pair(candidate.file, candidate.index);
    auto& entry = m_faces[id];
    if (auto face = entry.lock())
        return face;
    if (!m_library)
        return nullptr;
    FT_Face ft = nullptr;
    if (FT_New_Face(m_library, candidate.file.c_str(), candidate.index, &ft) != 0 || !ft) {
        TORVANE_ERR(
            "%s (face %ld): FreeType cannot open it", candidate.file.c_str(), static_cast<long>(candidate.index));
        return nullptr;
    }
    auto face = std::make_shared<Face>();
    face->ft = ft;
    face->file = candidate.file;
    face->index = candidate.index;
    face->family = candidate.family.empty() && ft->family_name ? ft->family_name : candidate.family;
    face->slant = candidate.slant;
    face->weight = candidate.weight;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    // An OS/2 weight class from 1 to 1000 replaces fontconfig's weight; Build compares it with the
    // request to decide on bold synthesis.
    if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
        face->weight = os2->usWeightClass;
    // A face without a Unicode map falls back to a symbol map, for which IndexOf moves characters
    // below 0x100 up to U+F000 and beyond.
    if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) != 0)
        face->symbolMap = FT_Select_Charmap(ft, FT_ENCODING_MS_SYMBOL) == 0;
    entry = face;
    return face;
}

// --- fonts ------------------------------------------------------------------------

std::shared_ptr<RealFont> FontBackend::Realize(const FontRequest& request)
{
    FontRequest key = request;
    // Sizes are clamped and the weight normalised before the lookup, so requests that differ only
    // beyond those limits share one font.
    key.height = std::max(-kMaxHeight, std::min(kMaxHeight, request.height));
    key.width = std::min(kMaxHeight, abs(request.width));
    key.weight = WantedWeight(request.weight);
    auto found = m_fonts.find(key);
    if (found != m_fonts.end())
        return found->second;
    // A null choice still yields a font: Build gives it an empty cell of the right size.
    auto font = Build(key, Choose(key), nullptr);
    m_fonts[key] = font;
    // The font just built is still held by the local, so Trim cannot drop it.
    Trim();
    return font;
}

void FontBackend::Trim()
{
    // Fonts no HFONT uses any more are dropped once many have piled up; the
    // rest keep their glyphs.
    constexpr size_t kKeep = 128;
    if (m_fonts.size() <= kKeep)
        return;
    // Only fonts whose sole holder is this map (use count 1) are erased. Fonts still in use are
    // kept, so the map can stay above kKeep.
    for (auto it = m_fonts.begin(); it != m_fonts.end();)
        it = it->second.use_count() == 1 ? m_fonts.erase(it) : std::next(it);
}

std::shared_ptr<RealFont> FontBackend::Build(
    const FontRequest& request, const Candidate* candidate, const RealFont* primary)
{
    // With a primary, this builds a fallback face at primary's pixel sizes, so borrowed glyphs
    // match the primary's in size.
    const bool fallback = primary != nullptr;
    std::shared_ptr<RealFont> font(new RealFont);
    font->m_backend = this;
    font->m_request = request;
    font->m_mono = request.mono;
    font->m_isFallback = fallback;
    const int want = WantedWeight(request.weight);
    font->weight = want;
    font->italic = request.italic;
    // Height 0 asks for a 16-pixel cell at 96 DPI, scaled to the display: 20 at 120 DPI.
    int cell = request.height == 0 ? MulDiv(16, Dpi(), 96) : request.height;
    if (candidate)
        font->face = OpenFace(*candidate);
    if (!font->face) {
        // No face at all: a cell of the right size that draws nothing.
        int h = abs(cell);
        // Without a face, four fifths of the cell go to the ascent: height 16 gives ascent 13,
        // descent 3 and widths 8.
        font->ascent = (h * 4 + 2) / 5;
        font->descent = h - font->ascent;
        font->aveCharWidth = font->maxCharWidth = (h + 1) / 2;
        font->family = request.name;
        return font;
    }
    const Face& face = *font->face;
    FT_Face ft = face.ft;
    font->family = face.family;
    const double upem = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && os2->version == 0xFFFF)
        os2 = nullptr;
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    // The cell comes from the OS/2 Windows metrics. Without them it uses the face's ascender and
    // descender, then its bounding box, then 0.8 and 0.2 of the em.
    double winAscent = os2 ? os2->usWinAscent : ft->ascender;
    double winDescent = os2 ? os2->usWinDescent : -ft->descender;
    if (winAscent + winDescent <= 0) {
        winAscent = ft->bbox.yMax;
        winDescent = -ft->bbox.yMin;
    }
    if (winAscent + winDescent <= 0) {
        winAscent = upem * 0.8;
        winDescent = upem * 0.2;
    }

    // The em size from the height rule: a positive height is the cell
    // (ascent plus descent), a negative one the em itself.
    double ppem;
    if (fallback) {
        ppem = primary->m_ppemY;
        font->ascent = static_cast<int>(lround(winAscent * ppem / upem));
        font->descent = static_cast<int>(lround(winDescent * ppem / upem));
    } else if (cell > 0) {
        // A positive height fills the cell exactly. With upem 2048, winAscent 1854 and winDescent
        // 434, height 16 gives ppem 16 * 2048 / 2288 = 14.3, ascent 13 and descent 16 - 13 = 3.
        // Internal leading then comes to 16 - 14 = 2.
        ppem = cell * upem / (winAscent + winDescent);
        font->ascent = static_cast<int>(lround(winAscent * ppem / upem));
        font->descent = cell - font->ascent;
    } else {
        // A negative height is the em itself: -12 gives ppem 12. Ascent and descent each round on
        // their own, so the cell height is their rounded sum.
        ppem = -cell;
        font->ascent = static_cast<int>(lround(winAscent * ppem / upem));
        font->descent = static_cast<int>(lround(winDescent * ppem / upem));
    }
    ppem = std::max(ppem, 1.0);
    font->internalLeading = std::max(0, font->ascent + font->descent - static_cast<int>(lround(ppem)));
    double scale = ppem / upem;
    if (hhea) {
        // External leading is hhea's line gap less whatever the Windows metrics already add over
        // hhea's ascender and descender, and never below 0.
        double gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
        font->externalLeading = std::max(0, static_cast<int>(lround(gap * scale)));
    }
    double naturalAverage = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    double ppemX = ppem;
    if (fallback)
        ppemX = primary->m_ppemX;
    else if (request.width > 0)
        ppemX = std::max(1.0, request.width * upem / naturalAverage);
    font->m_ppemX = ppemX;
    font->m_ppemY = ppem;
    double scaleX = ppemX / upem;

    // Bold is synthesised when a weight above 500 meets a face of 500 or less. Strokes widen by
    // ppem / 24 pixels rounded, at least 1: ppem 14 gives 1 and ppem 48 gives 2. Every advance and
    // both widths grow by the same amount.
    font->m_boldSynth = want > 500 && face.weight <= 500;
    font->m_boldPixels = font->m_boldSynth ? std::max(1, static_cast<int>(lround(ppem / 24))) : 0;
    if (font->m_boldSynth && !fallback)
        TORVANE_TRACE("%s has no bold face: its strokes are widened", face.family.c_str());
    // Only an upright face is slanted; an oblique face (slant 2) is used as it is.
    font->m_obliqueSynth = request.italic && face.slant == 0;
    if (font->m_obliqueSynth && !fallback)
        TORVANE_TRACE("%s has no italic face: it is slanted", face.family.c_str());
    font->weight = font->m_boldSynth ? want : face.weight;
    font->fixedPitch = FT_IS_FIXED_WIDTH(ft);
    font->aveCharWidth = os2 && os2->xAvgCharWidth > 0
        ? static_cast<int>(lround(os2->xAvgCharWidth * scaleX)) + font->m_boldPixels
        : 0;
    font->maxCharWidth = static_cast<int>(lround(ft->max_advance_width * scaleX)) + font->m_boldPixels;

    // The layer's lines, from the face's own positions and thicknesses: the
    // tables give the top edge of each line.
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
    double underlineThickness = upem / 14, underlineTop = -upem / 10;
    if (post && post->underlineThickness > 0) {
        underlineThickness = post->underlineThickness;
        underlineTop = post->underlinePosition;
    } else if (ft->underline_thickness > 0) {
        underlineThickness = ft->underline_thickness;
        // FreeType's underline_position is the line's centre, so adding half the thickness moves
        // it to the top edge, as the post table gives it.
        underlineTop = ft->underline_position + ft->underline_thickness / 2.0;
    }
    int thick = std::max(1, static_cast<int>(lround(underlineThickness * scale)));
    int offset = static_cast<int>(lround(-underlineTop * scale));
    // The underline is kept inside the descent and never above the baseline: with descent 3 and
    // thickness 1, an offset of 4 becomes 2.
    offset = std::min(offset, font->descent - thick);
    font->underlineOffset = std::max(0, offset);
    font->underlineThickness = thick;
    double strikeSize = os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutSize : underlineThickness;
    // Without an OS/2 strike-out, the line takes the underline's thickness at 0.3 of the ascent.
    // Its offset counts upward from the baseline, the opposite way to the underline's.
    double strikePosition = os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutPosition : winAscent * 0.3;
    font->strikeoutThickness = std::max(1, static_cast<int>(lround(strikeSize * scale)));
    font->strikeoutOffset = -static_cast<int>(lround(strikePosition * scale));

    // Each font has its own FT_Size, so fonts that share a Face keep separate sizes, and Render
    // activates this one. Without a size, the font's glyphs stay empty.
    if (FT_New_Size(ft, &font->m_size) == 0) {
        FT_Activate_Size(font->m_size);
        FT_Size_RequestRec size {};
        size.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        // The nominal size is given in 26.6 fixed point, 64 units to the pixel.
        size.width = lround(ppemX * 64);
        size.height = lround(ppem * 64);
        if (FT_Request_Size(ft, &size) != 0) {
            FT_Done_Size(font->m_size);
            font->m_size = nullptr;
        }
    } else {
        font->m_size = nullptr;
    }
    // This must follow the size setup, because GlyphFor renders 'x' at this font's size.
    if (font->aveCharWidth == 0)
        font->aveCharWidth = font->GlyphFor('x').advance;
    return font;
}

// Lists the faces tried for characters the font lacks, shared by fonts of one drawn family, weight
// and style. The fixed fallback families come first, each at its best face for the style, then
// fontconfig's sorted faces that declare a character set. add leaves out the font's own face and
// duplicates.
std::shared_ptr<const FallbackList> FontBackend::Fallbacks(const RealFont& font)
{
    FontRequest key = ChoiceKey(font.m_request);
    key.name = font.family;
    auto found = m_fallbackLists.find(key);
    if (found != m_fallbackLists.end())
        return found->second;
    auto list = std::make_shared<FallbackList>();
    auto add = [&](const Candidate& c) {
        if (font.face && c.file == font.face->file && c.index == font.face->index)
            return;
        for (const Candidate& known : list->faces)
            if (known.file == c.file && known.index == c.index)
                return;
        list->faces.push_back(c);
    };
    for (size_t i = 0; i < kFallbackFamilyCount; ++i) {
        const std::vector<Candidate> faces = ListFamily(kFallbackFamilies[i]);
        if (const Candidate* c = Pick(faces, key))
            add(*c);
    }
    if (FcPattern* pattern = FcPatternCreate()) {
        if (!font.family.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(key.weight));
        FcPatternAddInteger(pattern, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(m_config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcFontSet* set = FcFontSort(m_config, pattern, FcTrue, nullptr, &result)) {
            for (int i = 0; i < set->nfont; ++i) {
                Candidate c;
                if (FromPattern(set->fonts[i], c) && c.charset)
                    add(c);
            }
            FcFontSetDestroy(set);
        }
        FcPatternDestroy(pattern);
    }
    m_fallbackLists[key] = list;
    return list;
}

std::shared_ptr<RealFont> FontBackend::FallbackFont(RealFont& font, size_t slot)
{
    if (!font.m_fallbacks[slot]) {
        TORVANE_TRACE(
            "glyphs %s lacks come from %s", font.family.c_str(), font.m_fallbackList->faces[slot].family.c_str());
        // Fallback fonts are built on first need, one per list entry, at this font's size.
        font.m_fallbacks[slot] = Build(font.m_request, &font.m_fallbackList->faces[slot], &font);
    }
    return font.m_fallbacks[slot];
}

// --- glyphs -----------------------------------------------------------------------

RealFont::~RealFont()
{
    m_fallbacks.clear();
    if (m_size)
        FT_Done_Size(m_size);
}

// Glyph index 0 means missing. A symbol-mapped face retries characters below 0x100 at U+F000 + c,
// so 'A' (0x41) becomes 0xF041.
FT_UInt RealFont::IndexOf(char32_t c) const
{
    if (!face)
        return 0;
    FT_UInt index = FT_Get_Char_Index(face->ft, c);
    if (!index && face->symbolMap && c < 0x100)
        index = FT_Get_Char_Index(face->ft, 0xF000 + c);
    return index;
}

// Glyphs are cached per character, misses included, so each character is resolved once: below 256
// in an array, above in a map.
const Glyph& RealFont::GlyphFor(char32_t c)
{
    if (c < 256) {
        if (m_latin[c])
            return *m_latin[c];
    } else {
        auto found = m_byChar.find(c);
        if (found != m_byChar.end())
            return *found->second;
    }
    const Glyph* glyph = nullptr;
    if (FT_UInt index = IndexOf(c))
        glyph = &Render(index);
    // Control characters stay with the face's own missing-glyph shape.
    else if (!m_isFallback && c >= 0x20 && !(c >= 0x7F && c < 0xA0))
        glyph = FromFallback(c);
    if (!glyph)
        glyph = face ? &Render(0) : &m_empty;
    if (c < 256)
        m_latin[c] = glyph;
    else
        m_byChar.emplace(c, glyph);
    return *glyph;
}

// The list is fetched on the first miss. A face whose character set lacks c is skipped without
// being opened, and a face with no character set is opened and asked. The first face that has the
// character renders it at its own size, which matches this font's.
const Glyph* RealFont::FromFallback(char32_t c)
{
    if (!m_fallbackList) {
        m_fallbackList = m_backend->Fallbacks(*this);
        m_fallbacks.resize(m_fallbackList->faces.size());
    }
    for (size_t i = 0; i < m_fallbackList->faces.size(); ++i) {
        const Candidate& candidate = m_fallbackList->faces[i];
        if (candidate.charset && !FcCharSetHasChar(candidate.charset, c))
            continue;
        auto font = m_backend->FallbackFont(*this, i);
        if (FT_UInt index = font ? font->IndexOf(c) : 0)
            return &font->Render(index);
    }
    return nullptr;
}

// Renders a glyph index at this font's size once. The map entry is created first, so a glyph that
// fails to load or render stays cached as empty.
const Glyph& RealFont::Render(FT_UInt index)
{
    auto found = m_glyphs.find(index);
    if (found != m_glyphs.end())
        return found->second;
    Glyph& glyph = m_glyphs[index];
    if (!face || !m_size)
        return glyph;
    FT_Face ft = face->ft;
    // The Face may be shared with fonts of other sizes, so this font's size is made active before
    // every load.
    FT_Activate_Size(m_size);
    // Embedded bitmaps are skipped so glyphs come from outlines, and monochrome fonts are hinted
    // for 1-bit output.
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (m_mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT);
    if (FT_Load_Glyph(ft, index, flags) != 0)
        return glyph;
    FT_GlyphSlot slot = ft->glyph;
    // The advance is 26.6 fixed point rounded to whole pixels: 672 (10.5 pixels) gives (672 + 32)
    // >> 6 = 11.
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6) + m_boldPixels;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (m_boldSynth) {
            // Wider by the emboldening, its left side bearing kept.
            FT_Outline_EmboldenXY(&slot->outline, m_boldPixels * 64, 0);
            FT_Outline_Translate(&slot->outline, m_boldPixels * 32, 0);
        }
        if (m_obliqueSynth) {
            // In 16.16 fixed point, 0x366A is about 0.2126, so each point moves right by about a
            // fifth of its height above the baseline: 10 pixels up shifts by about 2.
            FT_Matrix shear { 0x10000, 0x0366A, 0, 0x10000 }; // about 12 degrees
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP
        && FT_Render_Glyph(slot, m_mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Only grey and 1-bit bitmaps are converted. Other pixel modes keep the glyph's advance but
    // draw nothing.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows), 0);
    // Grey levels are stretched to 0..255: with 5 levels, level 2 becomes 2 * 255 / 4 = 127.
    const int grays = bitmap.num_grays > 1 ? bitmap.num_grays : 256;
    for (int y = 0; y < glyph.rows; ++y) {
        // A negative pitch stores rows bottom-up, and multiplying by y handles either sign.
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* out = glyph.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(glyph.width);
        for (int x = 0; x < glyph.width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
                out[x] = static_cast<uint8_t>(grays == 256 ? row[x] : row[x] * 255 / (grays - 1));
        }
    }
    return glyph;
}

} // namespace torvane::platform::gdi::font
