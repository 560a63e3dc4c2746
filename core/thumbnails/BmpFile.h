#pragma once
#include "core/thumbnails/Raster.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

namespace cobaltern {

// A Windows bitmap as far as thumbnails need it: uncompressed 24- and 32-bit pictures.
struct BmpPicture {
    Raster Image;           // 3 channels, or 4 when the bitmap declares an alpha mask
    uint16_t BitCount = 24;  // 24 or 32
};

// Width and height as a BMP file's first 26 bytes declare them; nothing when they are no BMP header.
std::optional<std::pair<uint32_t, uint32_t>> BmpSize(std::string_view header);

// Reads a BMP file's bytes (BI_RGB, or BI_BITFIELDS at 32 bits; bottom-up or top-down). Raises
// Error for anything else and for files that do not hold the rows their header promises.
BmpPicture DecodeBmp(std::string_view data);

// A bottom-up BMP: 24 bits, or 32 bits with the fourth byte unused (3 channels) or holding alpha
// (4 channels, with a version 4 header that says so).
std::string EncodeBmp(const Raster& image, uint16_t bitCount);

}  // namespace cobaltern
