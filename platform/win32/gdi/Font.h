// The GDI's font object: a LOGFONTA, realised through the font backend the
// first time text needs it. Shared by the gdi sources that draw text.
#pragma once

#include "Internal.h"
#include "font/FontBackend.h"

namespace torvane::platform::gdi
{

class Font final : public GdiObject
{
public:
    explicit Font(const LOGFONTA& lf);
    ~Font() override;
    DWORD ObjectType() const override { return OBJ_FONT; }
    int Describe(int size, void* out) const override;
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    // The face at its size (font backend lock held).
    font::RealFont& Real();

    const LOGFONTA logfont;

private:
    std::shared_ptr<font::RealFont> m_real;
};

// The font selected into the DC.
inline Font& FontOf(DC& dc)
{
    return *static_cast<Font*>(dc.state.font);
}

} // namespace torvane::platform::gdi
