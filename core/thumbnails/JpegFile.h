#pragma once
#include "core/thumbnails/Raster.h"

#include <memory>
#include <string>

namespace cobaltern {

// Reads a JPEG file through libjpeg-turbo, streaming it: the header is read on construction; then
// one of the decoding calls may be made once. Failures raise Error with the library's message.
class JpegDecoder {
public:
    explicit JpegDecoder(const std::string& path);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    uint32_t Width() const;
    uint32_t Height() const;
    // The whole picture in RGB.
    Raster Decode();
    // Nearest-neighbour stretch to the target size, from the picture decoded at the smallest of
    // libjpeg's scales (1/8 to 8/8) that is still at least the target size.
    Raster DecodeStretched(uint32_t targetWidth, uint32_t targetHeight);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An RGB picture as a baseline JPEG of the given quality (1 to 100).
std::string EncodeJpeg(const Raster& image, int quality);

}  // namespace cobaltern
