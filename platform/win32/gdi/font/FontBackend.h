// Faces and glyphs behind the GDI's fonts: fontconfig finds the faces,
// FreeType scales and renders them, and each realised font keeps the glyphs
// it has rendered. Everything here runs under FontBackend::Mutex().
// Nothing outside platform/win32/gdi includes this header.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <torvane/platform.h>

namespace torvane::platform::gdi::font
{

class Face;
class FontBackend;
struct Candidate;
struct FallbackList;

// What a LOGFONTA asks of the faces (the rest of it is drawn by the layer).
struct FontRequest {
    std::string name; // UTF-8
    int height = 0; // lfHeight
    int width = 0; // lfWidth, absolute
    int weight = 400;
    bool italic = false;
    BYTE pitchAndFamily = 0;
    bool mono = false; // bi-level glyphs

    bool operator<(const FontRequest& o) const;
};

// A rendered glyph: coverage rows (0 to 255) placed at the pen position plus
// left, baseline minus top.
struct Glyph {
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<uint8_t> coverage; // width * rows
};

// A face at one size with its synthesised styles: metrics in pixels and the
// glyphs rendered so far, and the faces that stand in for characters it
// lacks.
class RealFont
{
public:
    ~RealFont();
    RealFont(const RealFont&) = delete;
    RealFont& operator=(const RealFont&) = delete;

    // The glyph drawn for a character, from this face or a fallback face;
    // rendered on first use, then kept (the reference stays valid as long as
    // the font lives).
    const Glyph& GlyphFor(char32_t c);

    // Cell metrics, pixels.
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = 400; // reported weight
    bool italic = false;
    bool fixedPitch = false;
    // Lines drawn by the layer: offsets of their top edges from the
    // baseline (positive downwards) and thicknesses.
    int underlineOffset = 1;
    int underlineThickness = 1;
    int strikeoutOffset = -3;
    int strikeoutThickness = 1;
    std::string family; // UTF-8
    std::shared_ptr<Face> face; // null when no font is installed at all

private:
    friend class FontBackend;
    RealFont() = default;
    const Glyph& Render(FT_UInt index);
    FT_UInt IndexOf(char32_t c) const;
    const Glyph* FromFallback(char32_t c);

    FontBackend* m_backend = nullptr;
    FontRequest m_request;
    FT_Size m_size = nullptr;
    double m_ppemX = 0, m_ppemY = 0; // em size
    bool m_boldSynth = false;
    int m_boldPixels = 0;
    bool m_obliqueSynth = false;
    bool m_mono = false;
    bool m_isFallback = false;
    Glyph m_empty;
    std::unordered_map<uint32_t, Glyph> m_glyphs; // by glyph index
    const Glyph* m_latin[256] = {}; // by character, for the common ones
    std::unordered_map<char32_t, const Glyph*> m_byChar;
    // Faces tried for missing characters, in order; each is realised when
    // first needed.
    std::shared_ptr<const FallbackList> m_fallbackList;
    std::vector<std::shared_ptr<RealFont>> m_fallbacks;
};

class FontBackend
{
public:
    // Never destroyed: fonts may be released from static destructors.
    static FontBackend& Instance();
    std::mutex& Mutex() { return m_mutex; }

    // The font for a request (lock held); shared between requests that ask
    // for the same thing. Never null.
    std::shared_ptr<RealFont> Realize(const FontRequest& request);
    // Dots per inch of the screen.
    static int Dpi();

    // Scratch space for the text calls (lock held), kept between calls so
    // that drawing allocates nothing once it has grown.
    struct CharBox {
        const Glyph* glyph;
        int advance;
        int byteStart;
        int byteCount;
    };
    std::vector<CharBox>& Scratch() { return m_scratch; }

private:
    friend class RealFont;
    FontBackend();
    ~FontBackend();
    std::vector<Candidate> ListFamily(const char* family);
    const Candidate* Choose(const FontRequest& request);
    std::shared_ptr<Face> OpenFace(const Candidate& candidate);
    // A font of the candidate's face; a fallback of primary takes its em size.
    std::shared_ptr<RealFont> Build(const FontRequest& request, const Candidate* candidate, const RealFont* primary);
    std::shared_ptr<const FallbackList> Fallbacks(const RealFont& font);
    std::shared_ptr<RealFont> FallbackFont(RealFont& font, size_t slot);
    void Trim();

    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    FcConfig* m_config = nullptr;
    std::map<std::pair<std::string, int>, std::weak_ptr<Face>> m_faces;
    std::map<FontRequest, std::unique_ptr<Candidate>> m_choices; // null: no face at all
    std::map<FontRequest, std::shared_ptr<RealFont>> m_fonts;
    std::map<FontRequest, std::shared_ptr<const FallbackList>> m_fallbackLists;
    std::vector<CharBox> m_scratch;
};

// A face file opened by FreeType, shared by the fonts at every size.
class Face
{
public:
    ~Face();
    FT_Face ft = nullptr;
    bool symbolMap = false; // characters at U+F000 + byte
    std::string file;
    int index = 0;
    std::string family; // UTF-8
    int weight = 400; // usWeightClass
    int slant = 0; // 0 upright, 1 italic, 2 oblique
};

} // namespace torvane::platform::gdi::font
