#pragma once
#include "core/thumbnails/Raster.h"

#include <memory>
#include <string>

namespace cobaltern {

// Reads a PNG file through libpng, streaming it: the header is read on construction; then one of
// the decoding calls may be made once. Failures raise Error with the library's message.
class PngDecoder {
public:
    explicit PngDecoder(const std::string& path);
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    uint32_t Width() const;
    uint32_t Height() const;
    int ColorType() const;
    // The bilinear resampling to the target size, into 8-bit RGB or RGBA as the source has it.
    // Only colour types 2 (RGB) and 6 (RGB with alpha) are accepted; 16-bit samples are scaled to
    // 8 bits first.
    Raster DecodeResampled(uint32_t targetWidth, uint32_t targetHeight);
    // The picture unchanged (any colour type and bit depth, with its palette and transparency),
    // encoded anew like every PNG thumbnail.
    std::string Recode(int compressionLevel);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An RGB (3 channels) or RGBA (4 channels) picture as an 8-bit PNG, with the filters sub, up,
// average and Paeth to choose from and the given zlib level (0 to 9).
std::string EncodePng(const Raster& image, int compressionLevel);

}  // namespace cobaltern
