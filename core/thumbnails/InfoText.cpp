/*
 * Draws lines of text onto a Raster through FreeType, in the font that fontconfig matches for
 * DejaVu Sans. The constructor finds and opens that font at 12 pixels and keeps its ascender and
 * line height in whole pixels. TextWidth and Draw both walk the text byte by byte through
 * Impl::Load. Draw places each glyph on a baseline that lies one ascender below y, then darkens
 * the covered pixels toward black.
 */
#include "core/thumbnails/InfoText.h"

#include "core/platform/Error.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace cobaltern {

namespace {
// Pixel size of the information line's font: legible on a 300 × 200 thumbnail without hiding much of it.
constexpr FT_UInt FontPixels = 12;

// Lets unique_ptr free fontconfig patterns on every path out of FindFont, including the throws.
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The file and face index of the font fontconfig picks for DejaVu Sans.
std::pair<std::string, int> FindFont()
{
    if (!FcInit()) throw Error("The font configuration could not be loaded.");
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans")));
    if (!pattern) throw Error("Out of memory");
    // Configuration and default substitutions must fill in the pattern before FcFontMatch can
    // compare fonts against it.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    int index = 0;
    // The file string belongs to match, and it is copied into the returned std::string before
    // match is destroyed.
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        throw Error("No font was found for the information line (DejaVu Sans is missing).");
    // A match without an index keeps face index 0.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return {reinterpret_cast<const char*>(file), index};
}

// Throws on any nonzero code, so a return always carries 0.
FT_Error Check(FT_Error error, const char* what)
{
    if (error) throw Error(std::string(what) + " (FreeType error " + std::to_string(error) + ")");
    return error;
}
}  // namespace

struct InfoTextRenderer::Impl {
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    uint32_t Ascender = 0, Height = 0;

    // The face belongs to the library, so it is released first.
    ~Impl()
    {
        if (Face) FT_Done_Face(Face);
        if (Library) FT_Done_FreeType(Library);
    }

    // FreeType has one glyph slot per face, and each Load overwrites it. The returned slot is
    // valid only until the next Load.
    FT_GlyphSlot Load(char c) const
    {
        // The cast keeps bytes above 127 as character codes 128 to 255 rather than negative
        // numbers.
        Check(FT_Load_Char(Face, static_cast<unsigned char>(c), FT_LOAD_RENDER), "A glyph could not be drawn");
        return Face->glyph;
    }
};

InfoTextRenderer::InfoTextRenderer() : impl_(std::make_unique<Impl>())
{
    auto [file, index] = FindFont();
    Check(FT_Init_FreeType(&impl_->Library), "The font engine could not be started");
    // The temporary message string lives until the end of the full expression, so its c_str stays
    // valid inside Check.
    Check(FT_New_Face(impl_->Library, file.c_str(), index, &impl_->Face), ("The font " + file + " could not be opened").c_str());
    Check(FT_Set_Pixel_Sizes(impl_->Face, 0, FontPixels), "The font size could not be set");
    const FT_Size_Metrics& m = impl_->Face->size->metrics;
    // Metrics are in 26.6 fixed point, and +63 >> 6 rounds up. For example, an ascender of 740
    // (11.56 px) becomes 12. The descender is negative, so it is negated first.
    impl_->Ascender = static_cast<uint32_t>((m.ascender + 63) >> 6);
    impl_->Height = impl_->Ascender + static_cast<uint32_t>((-m.descender + 63) >> 6);
}

InfoTextRenderer::~InfoTextRenderer() = default;

uint32_t InfoTextRenderer::TextHeight() const
{
    return impl_->Height;
}

uint32_t InfoTextRenderer::TextWidth(const std::string& text) const
{
    FT_Pos width = 0;
    for (char c : text) width += impl_->Load(c)->advance.x;
    // Advances are summed in 26.6 units and rounded once to the nearest pixel: 1000 becomes (1000
    // + 32) >> 6 = 16.
    return static_cast<uint32_t>((width + 32) >> 6);
}

void InfoTextRenderer::Draw(Raster& raster, int64_t x, int64_t y, const std::string& text) const
{
    // The pen stays in 26.6 units, so fractional advances add up without drift. Only each glyph's
    // left edge is rounded.
    FT_Pos pen = x * 64;
    const int64_t baseline = y + impl_->Ascender;
    for (char c : text) {
        const FT_GlyphSlot glyph = impl_->Load(c);
        const FT_Bitmap& bitmap = glyph->bitmap;
        const int64_t left = ((pen + 32) >> 6) + glyph->bitmap_left;
        // bitmap_top counts rows upward from the baseline to the bitmap's top row.
        const int64_t top = baseline - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int64_t py = top + row;
            if (py < 0 || py >= raster.Height) continue;
            // Rows are pitch bytes apart, which can be more than the width.
            const uint8_t* coverage = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int64_t px = left + col;
                const uint32_t a = coverage[col];
                if (a == 0 || px < 0 || px >= raster.Width) continue;
                uint8_t* p = raster.Row(static_cast<uint32_t>(py)) + px * raster.Channels;
                // Scales each colour by the uncovered part, with rounding. With coverage 128 and a
                // sample of 200, (200·127 + 127) / 255 = 100.
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] * (255 - a) + 127) / 255);
                // Alpha follows the over rule for opaque ink. Coverage 128 on a transparent pixel
                // gives 128, and on an opaque pixel gives 255.
                if (raster.Channels == 4) p[3] = static_cast<uint8_t>(a + (p[3] * (255 - a) + 127) / 255);
            }
        }
        pen += glyph->advance.x;
    }
}

}  // namespace cobaltern
