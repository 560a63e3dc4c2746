#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cobaltern {

// A picture in memory: rows from top to bottom, samples interleaved R, G, B (and A when Channels
// is 4), 8 bits each.
struct Raster {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Channels = 3;
    std::vector<uint8_t> Pixels;

    Raster() = default;
    // A black (and, with alpha, transparent) picture; raises Error when it cannot be held in memory.
    Raster(uint32_t width, uint32_t height, uint32_t channels);

    size_t Stride() const { return static_cast<size_t>(Width) * Channels; }
    uint8_t* Row(uint32_t y) { return Pixels.data() + y * Stride(); }
    const uint8_t* Row(uint32_t y) const { return Pixels.data() + y * Stride(); }
};

// Hands out row y of a source picture. Callers ask for rows in non-decreasing order and need the
// row asked for last and the one before it to stay valid, so that a decoder can stream its rows.
using RowSource = std::function<const uint8_t*(uint32_t y)>;
RowSource RowsOf(const Raster& raster);

// Fills the rectangle [x0, x1) × [y0, y1), clipped to the picture, with an opaque grey level.
void FillRect(Raster& raster, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t grey);
// A one-pixel black frame along the picture's edges.
void DrawFrame(Raster& raster);

}  // namespace cobaltern
