// Built with -ffp-contract=off: the bilinear sums must round after every product and addition,
// as 32-bit floats, or samples near a half would round the other way.
#include "core/thumbnails/Resample.h"

#include <algorithm>
#include <cmath>

namespace cobaltern {

namespace {
// The source index under the centre of target index i of n, for a source of size m.
uint32_t CentreIndex(uint32_t i, uint32_t n, uint32_t m)
{
    return static_cast<uint32_t>((2 * static_cast<uint64_t>(i) + 1) * m / (2 * static_cast<uint64_t>(n)));
}

struct Tap {
    uint32_t Index0, Index1;  // sample offsets of the two neighbours
    float Weight0, Weight1;
};

// Position, neighbours and weights of target index i when n targets span a source of size m.
// A source of one sample has no spacing to divide by: every target sits on that sample.
Tap BilinearTap(uint32_t i, float scale, uint32_t m, uint32_t channels)
{
    const float f = m > 1 ? static_cast<float>(i) / scale : 0.0f;
    const auto index = static_cast<uint32_t>(f);  // f ≥ 0, so this truncates
    const float w1 = f - static_cast<float>(index);
    const float w0 = 1.0f - w1;
    const uint32_t next = std::min(index + 1, m - 1);
    return {index * channels, next * channels, w0, w1};
}
}  // namespace

Raster StretchNearest(uint32_t width, uint32_t height, uint32_t channels, const RowSource& rows,
                      uint32_t targetWidth, uint32_t targetHeight)
{
    Raster out(targetWidth, targetHeight, channels);
    std::vector<uint32_t> columns(targetWidth);
    for (uint32_t x = 0; x < targetWidth; ++x) columns[x] = CentreIndex(x, targetWidth, width) * channels;
    for (uint32_t y = 0; y < targetHeight; ++y) {
        const uint8_t* src = rows(CentreIndex(y, targetHeight, height));
        uint8_t* dst = out.Row(y);
        for (uint32_t x = 0; x < targetWidth; ++x, dst += channels)
            std::copy_n(src + columns[x], channels, dst);
    }
    return out;
}

Raster ResampleBilinear(uint32_t width, uint32_t height, uint32_t channels, const RowSource& rows,
                        uint32_t targetWidth, uint32_t targetHeight)
{
    Raster out(targetWidth, targetHeight, channels);
    const float sx = width > 1 ? static_cast<float>(targetWidth) / static_cast<float>(width - 1) : 0.0f;
    const float sy = height > 1 ? static_cast<float>(targetHeight) / static_cast<float>(height - 1) : 0.0f;
    std::vector<Tap> columns(targetWidth);
    for (uint32_t x = 0; x < targetWidth; ++x) columns[x] = BilinearTap(x, sx, width, channels);
    for (uint32_t y = 0; y < targetHeight; ++y) {
        const Tap row = BilinearTap(y, sy, height, 1);
        const uint8_t* r0 = rows(row.Index0);
        const uint8_t* r1 = rows(row.Index1);
        uint8_t* dst = out.Row(y);
        for (const Tap& col : columns) {
            const float w00 = col.Weight0 * row.Weight0, w01 = col.Weight0 * row.Weight1;
            const float w10 = col.Weight1 * row.Weight0, w11 = col.Weight1 * row.Weight1;
            for (uint32_t c = 0; c < channels; ++c) {
                float sum = 0.0f;
                sum = sum + w00 * static_cast<float>(r0[col.Index0 + c]);
                sum = sum + w01 * static_cast<float>(r1[col.Index0 + c]);
                sum = sum + w10 * static_cast<float>(r0[col.Index1 + c]);
                sum = sum + w11 * static_cast<float>(r1[col.Index1 + c]);
                *dst++ = static_cast<uint8_t>(std::clamp(std::nearbyint(sum), 0.0f, 255.0f));
            }
        }
    }
    return out;
}

}  // namespace cobaltern
