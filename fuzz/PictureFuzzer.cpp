// The thumbnail readers of BMP, JPEG and PNG files, as the thumbnail worker uses them: the header
// checked against the pixel budget, then the picture decoded to a thumbnail. One program per
// format (COBALTERN_FUZZ_PICTURE chooses), so that each has its own corpus.
#include "core/platform/Error.h"
#include "core/thumbnails/BmpFile.h"
#include "core/thumbnails/JpegFile.h"
#include "core/thumbnails/PngFile.h"
#include "core/thumbnails/Thumbnail.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace cobaltern;

namespace {

// Larger pictures are only checked against the budget: decoding them is correct but would spend
// the fuzzing time on a few inputs.
constexpr uint64_t DecodedPixels = 1'000'000;

bool WorthDecoding(uint32_t width, uint32_t height)
{
    CheckPixelBudget(width, height);
    return static_cast<uint64_t>(width) * height <= DecodedPixels;
}

void CheckRaster(const Raster& image, uint32_t width, uint32_t height)
{
    if (image.Width != width || image.Height != height) std::abort();
}

[[maybe_unused]] void Bmp(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto header = BmpSize(bytes.substr(0, 26)); header && !WorthDecoding(header->first, header->second)) return;
    BmpPicture picture = DecodeBmp(bytes);
    (void)EncodeBmp(picture.Image, picture.BitCount);
}

[[maybe_unused]] void Jpeg(const uint8_t* data, size_t size)
{
    JpegDecoder decoder(fuzz::WriteScratchFile("picture.jpg", data, size));
    if (!WorthDecoding(decoder.Width(), decoder.Height())) return;
    const ThumbGeometry geometry = ThumbnailGeometry(decoder.Width(), decoder.Height(), 64, 48);
    CheckRaster(decoder.DecodeStretched(geometry.Width, geometry.Height), geometry.Width, geometry.Height);
}

[[maybe_unused]] void Png(const uint8_t* data, size_t size)
{
    PngDecoder decoder(fuzz::WriteScratchFile("picture.png", data, size));
    if (!WorthDecoding(decoder.Width(), decoder.Height())) return;
    const ThumbGeometry geometry = ThumbnailGeometry(decoder.Width(), decoder.Height(), 64, 48);
    if (geometry.Copy || (decoder.ColorType() != 2 && decoder.ColorType() != 6))
        (void)decoder.Recode(6);
    else
        CheckRaster(decoder.DecodeResampled(geometry.Width, geometry.Height), geometry.Width, geometry.Height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        COBALTERN_FUZZ_PICTURE(data, size);
    } catch (const Error&) {
    }
    return 0;
}
