#pragma once
#include "core/thumbnails/Raster.h"

namespace cobaltern {

// Both scalers take the source as rows of width × height pixels with `channels` samples each and
// produce a targetWidth × targetHeight picture (both at least 1) with the same channels.

// Each target pixel takes the source pixel under its centre; no smoothing.
Raster StretchNearest(uint32_t width, uint32_t height, uint32_t channels, const RowSource& rows,
                      uint32_t targetWidth, uint32_t targetHeight);

// The PNG thumbnails' bilinear resampler, in 32-bit floating point throughout: target column x
// lies at source column x / (targetWidth / (width − 1)), and each sample is the weighted sum of
// the four source samples around that position, rounded half to even. A source one pixel wide
// (or high) has its single column (row) sampled.
Raster ResampleBilinear(uint32_t width, uint32_t height, uint32_t channels, const RowSource& rows,
                        uint32_t targetWidth, uint32_t targetHeight);

}  // namespace cobaltern
