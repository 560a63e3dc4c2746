/*
 * Reads and writes uncompressed 24- and 32-bit bitmap files to and from a Raster whose row 0 is
 * the top and whose channels are RGB or RGBA. DecodeBmp checks the headers, takes the colour masks
 * of a BI_BITFIELDS file or the fixed BGR layout otherwise, and converts each stored row, flipping
 * bottom-up files. EncodeBmp writes bottom-up rows in BGR order, using a V4 header with masks only
 * when an alpha channel is kept. BmpSize reads just the dimensions from the first 26 bytes.
 */
#include "core/thumbnails/BmpFile.h"

#include "core/platform/Error.h"

#include <bit>

namespace cobaltern {

namespace {
constexpr uint32_t BiRgb = 0, BiBitfields = 3;
constexpr uint32_t FileHeaderSize = 14, InfoHeaderSize = 40, V4HeaderSize = 108;

// Little-endian reads with no bounds check of their own; each caller checks the data size before
// reading.
uint32_t Get16(std::string_view d, size_t at)
{
    return static_cast<uint8_t>(d[at]) | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8;
}
uint32_t Get32(std::string_view d, size_t at)
{
    return Get16(d, at) | Get16(d, at + 2) << 16;
}
void Put16(std::string& d, uint32_t v)
{
    d += static_cast<char>(v & 0xFF);
    d += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& d, uint32_t v)
{
    Put16(d, v & 0xFFFF);
    Put16(d, v >> 16);
}

[[noreturn]] void Invalid()
{
    throw Error("Bitmap image is not valid");
}

// One colour channel of a BI_BITFIELDS pixel, scaled to 8 bits. A zero mask is a channel the file
// does not have (0); the bits a mask spans count, so that a mask with gaps stays within range.
struct Field {
    uint32_t Mask = 0, Shift = 0, Bits = 0;
    explicit Field(uint32_t mask)
        : Mask(mask), Shift(mask ? std::countr_zero(mask) : 0), Bits(mask ? 32 - std::countl_zero(mask) - Shift : 0)
    {
    }
    uint8_t operator()(uint32_t pixel) const
    {
        if (Bits == 0) return 0;
        const uint32_t v = (pixel & Mask) >> Shift;
        // Wide fields keep their top 8 bits, while narrow ones are stretched to the full range: a
        // 5-bit value of 31 gives 31 * 255 / 31 = 255, and 16 gives 131.
        if (Bits >= 8) return static_cast<uint8_t>(v >> (Bits - 8));
        return static_cast<uint8_t>(v * 255 / ((1u << Bits) - 1));
    }
};

size_t RowStride(uint64_t width, uint32_t bitCount)
{
    // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes, 9 of pixels and 3 of padding.
    return static_cast<size_t>((width * bitCount + 31) / 32 * 4);
}
}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> BmpSize(std::string_view header)
{
    // Only the width and height fields are read, so 26 bytes suffice. A negative height, which
    // marks a top-down file, is reported by its magnitude.
    if (header.size() < 26 || header.substr(0, 2) != "BM") return std::nullopt;
    const auto width = static_cast<int32_t>(Get32(header, 18));
    const auto height = static_cast<int32_t>(Get32(header, 22));
    // INT32_MIN is rejected because its magnitude does not fit in int32.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    return std::pair {static_cast<uint32_t>(width), static_cast<uint32_t>(height < 0 ? -height : height)};
}

BmpPicture DecodeBmp(std::string_view data)
{
    if (data.size() < FileHeaderSize + InfoHeaderSize || data.substr(0, 2) != "BM") Invalid();
    const uint32_t pixelOffset = Get32(data, 10);
    const uint32_t headerSize = Get32(data, 14);
    // The 64-bit sum keeps a huge header size from wrapping past the bounds check.
    if (headerSize < InfoHeaderSize || FileHeaderSize + static_cast<uint64_t>(headerSize) > data.size()) Invalid();
    const auto width = static_cast<int32_t>(Get32(data, 18));
    const auto height = static_cast<int32_t>(Get32(data, 22));
    const uint32_t planes = Get16(data, 26), bitCount = Get16(data, 28), compression = Get32(data, 30);
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) Invalid();
    if (bitCount != 24 && bitCount != 32)
        throw Error("Unsupported bitmap format: " + std::to_string(bitCount) + " bits per pixel (24 and 32 are supported)");
    if (compression != BiRgb && !(compression == BiBitfields && bitCount == 32))
        throw Error("Unsupported bitmap format: compression " + std::to_string(compression));

    // BI_BITFIELDS masks follow a plain info header, or sit inside the larger headers.
    uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, alpha = 0;
    if (compression == BiBitfields) {
        const size_t masksAt = FileHeaderSize + InfoHeaderSize;
        // A 40-byte header is followed by three masks. A larger header holds up to four masks
        // (red, green, blue, alpha) in its extra bytes; one with room for fewer than three is
        // invalid.
        const size_t maskCount = headerSize == InfoHeaderSize ? 3 : std::min<size_t>((headerSize - InfoHeaderSize) / 4, 4);
        if (maskCount < 3 || masksAt + 4 * maskCount > data.size()) Invalid();
        red = Get32(data, masksAt);
        green = Get32(data, masksAt + 4);
        blue = Get32(data, masksAt + 8);
        if (maskCount == 4) alpha = Get32(data, masksAt + 12);
    }

    const uint32_t rows = height < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : static_cast<uint32_t>(height);
    const size_t stride = RowStride(static_cast<uint32_t>(width), bitCount);
    // Dividing instead of multiplying keeps stride * rows from overflowing. The stride is at least
    // 4 because the width is positive and bitCount is at least 24.
    if (pixelOffset > data.size() || (data.size() - pixelOffset) / stride < rows) Invalid();

    BmpPicture picture;
    picture.BitCount = static_cast<uint16_t>(bitCount);
    // Alpha is read only when a fourth mask exists and is non-zero; otherwise the raster has three
    // channels.
    picture.Image = Raster(static_cast<uint32_t>(width), rows, alpha ? 4 : 3);
    const Field r(red), g(green), b(blue), a(alpha);
    for (uint32_t y = 0; y < rows; ++y) {
        // A positive height stores the bottom row first, so output row 0 comes from the last file
        // row.
        const uint32_t fileRow = height < 0 ? y : rows - 1 - y;
        const auto* src = reinterpret_cast<const uint8_t*>(data.data()) + pixelOffset + fileRow * stride;
        uint8_t* dst = picture.Image.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            // In the fixed layout, bytes are stored blue, green, red. The fourth byte of a 32-bit
            // BI_RGB pixel is skipped, since alpha is zero outside BI_BITFIELDS.
            if (bitCount == 24 || compression == BiRgb) {
                dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
                dst += 3;
                src += bitCount / 8;
                continue;
            }
            const uint32_t pixel = Get32({reinterpret_cast<const char*>(src), 4}, 0);
            *dst++ = r(pixel), *dst++ = g(pixel), *dst++ = b(pixel);
            if (alpha) *dst++ = a(pixel);
            src += 4;
        }
    }
    return picture;
}

std::string EncodeBmp(const Raster& image, uint16_t bitCount)
{
    // Alpha is kept only for 32 bits with a 4-channel raster. Otherwise a 40-byte BI_RGB header is
    // written, and a 3-channel raster at 32 bits gets zero fourth bytes.
    const bool withAlpha = bitCount == 32 && image.Channels == 4;
    const uint32_t headerSize = withAlpha ? V4HeaderSize : InfoHeaderSize;
    const size_t stride = RowStride(image.Width, bitCount);
    const uint64_t pixelBytes = static_cast<uint64_t>(stride) * image.Height;
    const uint64_t fileSize = FileHeaderSize + headerSize + pixelBytes;
    // The file-size field is 32 bits, so larger files are refused before any output.
    if (fileSize > UINT32_MAX) throw Error("The picture is too large for a bitmap file.");

    std::string out;
    out.reserve(static_cast<size_t>(fileSize));
    out += "BM";
    Put32(out, static_cast<uint32_t>(fileSize));
    Put32(out, 0);
    // Pixel data starts right after both headers, with no palette between.
    Put32(out, FileHeaderSize + headerSize);
    Put32(out, headerSize);
    Put32(out, image.Width);
    Put32(out, image.Height);  // positive: bottom-up
    Put16(out, 1);
    Put16(out, bitCount);
    Put32(out, withAlpha ? BiBitfields : BiRgb);
    Put32(out, static_cast<uint32_t>(pixelBytes));
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution and palette: none
    if (withAlpha) {
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000);
        Put32(out, 0x73524742);                   // LCS_sRGB
        // The V4 header has filled 60 bytes up to here: the 40 of the info header, four masks and
        // the colour-space type.
        out.append(V4HeaderSize - 60, '\0');  // end points and gamma: unused with sRGB
    }
    const uint32_t bytesPerPixel = bitCount / 8u;
    // Each row ends with zero bytes up to the stride, for example 3 for a 3-pixel 24-bit row.
    const size_t padding = stride - static_cast<size_t>(image.Width) * bytesPerPixel;
    // Walks the raster from its last row to its first, matching the positive height written above.
    for (uint32_t y = image.Height; y-- > 0;) {
        const uint8_t* p = image.Row(y);
        for (uint32_t x = 0; x < image.Width; ++x, p += image.Channels) {
            out += static_cast<char>(p[2]);
            out += static_cast<char>(p[1]);
            out += static_cast<char>(p[0]);
            if (bytesPerPixel == 4) out += static_cast<char>(image.Channels == 4 ? p[3] : 0);
        }
        out.append(padding, '\0');
    }
    return out;
}

}  // namespace cobaltern
