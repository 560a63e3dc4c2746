/*
 * Holds the basic picture operations: allocating a zeroed Raster with an overflow check, adapting
 * a Raster as a RowSource, filling a clipped grey rectangle and drawing a one-pixel black frame
 * from four such rectangles.
 */
#include "core/thumbnails/Raster.h"

#include "core/platform/Error.h"

#include <algorithm>
#include <limits>

namespace cobaltern {

Raster::Raster(uint32_t width, uint32_t height, uint32_t channels) : Width(width), Height(height), Channels(channels)
{
    const size_t stride = static_cast<size_t>(width) * channels;
    // Rejects pictures whose stride × height would overflow size_t. A zero height skips the
    // division.
    if (height != 0 && stride > std::numeric_limits<size_t>::max() / height)
        throw Error("The picture is too large to be held in memory.");
    Pixels.assign(stride * height, 0);
}

RowSource RowsOf(const Raster& raster)
{
    // Captures by reference, so the raster must outlive the returned source.
    return [&raster](uint32_t y) { return raster.Row(y); };
}

void FillRect(Raster& raster, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t grey)
{
    // Clipping to the picture turns a rectangle that lies wholly outside it into empty loops.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, raster.Width);
    y1 = std::min<int64_t>(y1, raster.Height);
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* p = raster.Row(static_cast<uint32_t>(y)) + x0 * raster.Channels;
        for (int64_t x = x0; x < x1; ++x, p += raster.Channels) {
            p[0] = p[1] = p[2] = grey;
            if (raster.Channels == 4) p[3] = 255;
        }
    }
}

void DrawFrame(Raster& raster)
{
    const int64_t w = raster.Width, h = raster.Height;
    // Top, bottom, left and right strips, each one pixel thick and overlapping at the corners.
    FillRect(raster, 0, 0, w, 1, 0);
    FillRect(raster, 0, h - 1, w, h, 0);
    FillRect(raster, 0, 0, 1, h, 0);
    FillRect(raster, w - 1, 0, w, h, 0);
}

}  // namespace cobaltern
