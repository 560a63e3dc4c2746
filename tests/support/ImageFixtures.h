#pragma once
#include "core/queue/QueueEntry.h"
#include "core/thumbnails/Raster.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

// Pictures for the thumbnail tests, made and read with the image libraries directly, so that the
// tests do not check our codecs against themselves.
namespace cobaltern::test {

struct PngLayout {
    PngLayout(uint32_t width, uint32_t height, int colorType, int bitDepth = 8, bool interlaced = false,
            std::vector<uint8_t> palette = {})
        : Width(width), Height(height), ColorType(colorType), BitDepth(bitDepth), Interlaced(interlaced),
          Palette(std::move(palette))
    {
    }
    uint32_t Width, Height;
    int ColorType;  // PNG_COLOR_TYPE_*
    int BitDepth;
    bool Interlaced;
    std::vector<uint8_t> Palette;  // RGB triplets, for colour type 3
};
// Rows of packed samples as the PNG format stores them (big-endian at 16 bits).
std::string MakePng(const PngLayout& layout, const std::vector<uint8_t>& rows);

struct PngContents {
    uint32_t Width = 0, Height = 0;
    int ColorType = 0, BitDepth = 0;
    std::vector<uint8_t> Rgba;  // every pixel as 8-bit RGBA
    std::vector<int> RowFilters;  // the filter type byte of each row
};
PngContents ReadPng(const std::string& data);

struct JpegLayout {
    int ColorSpace = 2;        // J_COLOR_SPACE: 2 from RGB samples; 4 JCS_CMYK, 5 JCS_YCCK from CMYK samples
    bool AdobeMarker = true;   // CMYK and YCCK: with Adobe's marker (its samples count as inverted)
    bool Progressive = false;
    bool FullChroma = false;   // no chroma subsampling
};
// A JPEG of the picture (RGB, or CMYK samples as they are stored) through libjpeg, at quality 95.
std::string MakeJpeg(const Raster& image, const JpegLayout& layout = {});
// The PNG, BMP or JPEG with its header claiming another size; the picture data stays as it was.
std::string WithClaimedSize(std::string picture, uint32_t width, uint32_t height);
// Decodes a JPEG through libjpeg at full size.
Raster ReadJpeg(const std::string& data);

// A 24-bit bottom-up BMP written byte by byte.
std::string MakeBmp24(const Raster& image);

// A picture of one colour, or with the left half one colour and the right half another.
Raster Solid(uint32_t width, uint32_t height, std::vector<uint8_t> colour);
Raster Halves(uint32_t width, uint32_t height, std::vector<uint8_t> left, std::vector<uint8_t> right);

// Image files in one directory, queued as the main window queues them.
struct ImageQueue {
    QueueEntry& Add(const std::string& name, const std::string& data);
    QueueEntry& AddPath(const std::string& path);

    TempDir images;
    QueueEntryList queue;
};

}  // namespace cobaltern::test
