// The face-name substitution table. Windows programs name Windows fonts;
// each is mapped to a family of the fonts the README installs (Liberation
// is metric-compatible with Arial, Times New Roman and Courier New), so the
// result does not change with whatever other fonts a machine has.
#include "font/Substitutes.h"

#include <strings.h>

namespace torvane::platform::gdi::font
{

namespace
{

constexpr const char* kSans = "Liberation Sans";
constexpr const char* kSerif = "Liberation Serif";
constexpr const char* kMono = "Liberation Mono";
constexpr const char* kVerdana = "DejaVu Sans";
constexpr const char* kChinese = "WenQuanYi Micro Hei";

struct Substitute {
    const char* name;
    const char* family;
};

const Substitute kTable[] = {
    { "Arial", kSans }, { "Helvetica", kSans }, { "MS Sans Serif", kSans }, { "Microsoft Sans Serif", kSans },
    { "MS Shell Dlg", kSans }, { "MS Shell Dlg 2", kSans }, { "Tahoma", kSans }, { "Segoe UI", kSans },
    { "Calibri", kSans }, { "System", kSans }, { "sans-serif", kSans }, { "Verdana", kVerdana },
    { "Times New Roman", kSerif }, { "Times", kSerif }, { "MS Serif", kSerif }, { "Georgia", kSerif },
    { "Cambria", kSerif }, { "serif", kSerif }, { "Courier New", kMono }, { "Courier", kMono },
    { "Lucida Console", kMono }, { "Consolas", kMono }, { "Fixedsys", kMono }, { "Terminal", kMono },
    { "monospace", kMono }, { "SimSun", kChinese }, { "NSimSun", kChinese }, { "SimHei", kChinese },
    { "Microsoft YaHei", kChinese }, { "MingLiU", kChinese }, { "PMingLiU", kChinese },
    { "\xE5\xAE\x8B\xE4\xBD\x93", kChinese }, // SimSun's own name
    { "\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93", kChinese }, // NSimSun's
    { "\xE9\xBB\x91\xE4\xBD\x93", kChinese }, // SimHei's
    { "\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", kChinese }, // Microsoft YaHei's
};

} // namespace

const char* const kFallbackFamilies[] = { kVerdana, kChinese };
const size_t kFallbackFamilyCount = sizeof kFallbackFamilies / sizeof kFallbackFamilies[0];

const char* SubstituteFamily(const std::string& name, BYTE pitchAndFamily)
{
    if (name.empty()) {
        if ((pitchAndFamily & 0x03) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN)
            return kMono;
        if ((pitchAndFamily & 0xF0) == FF_ROMAN)
            return kSerif;
        return kSans;
    }
    for (const Substitute& s : kTable)
        if (strcasecmp(s.name, name.c_str()) == 0)
            return s.family;
    return nullptr;
}

} // namespace torvane::platform::gdi::font
