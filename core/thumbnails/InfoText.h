#pragma once
#include "core/thumbnails/Raster.h"

#include <memory>
#include <string>

namespace cobaltern {

// Draws short lines of text onto thumbnails in DejaVu Sans (found through fontconfig, which
// offers its closest match when that family is missing), through FreeType.
class InfoTextRenderer {
public:
    // Raises Error when no font can be found or opened.
    InfoTextRenderer();
    ~InfoTextRenderer();
    InfoTextRenderer(const InfoTextRenderer&) = delete;
    InfoTextRenderer& operator=(const InfoTextRenderer&) = delete;

    // The height of a line of text and the width of the given text, in pixels.
    uint32_t TextHeight() const;
    uint32_t TextWidth(const std::string& text) const;
    // Draws the text in black, anti-aliased, with the top left corner of its line at (x, y);
    // whatever falls outside the picture is clipped.
    void Draw(Raster& raster, int64_t x, int64_t y, const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cobaltern
