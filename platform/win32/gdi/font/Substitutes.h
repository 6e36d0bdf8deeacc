// The layer's own face-name substitutions, applied before fontconfig's (the
// table is written out in gdi.h under "Text").
#pragma once

#include <string>

#include <torvane/platform.h>

namespace torvane::platform::gdi::font
{

// The family a face name stands for (UTF-8 name, compared without case), or
// null when fontconfig is to resolve the name as given. An empty name
// chooses by pitch and family.
const char* SubstituteFamily(const std::string& name, BYTE pitchAndFamily);

// Families tried first, in order, for characters a face lacks; then
// fontconfig's sorted list.
extern const char* const kFallbackFamilies[];
extern const size_t kFallbackFamilyCount;

} // namespace torvane::platform::gdi::font
