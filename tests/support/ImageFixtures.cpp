/*
 * Builds and reads PNG, JPEG and BMP test pictures through libpng, libjpeg and zlib, or byte by
 * byte for BMP, and queues picture files. MakePng and MakeJpeg encode into memory, through a write
 * callback or jpeg_mem_dest. ReadPng decodes to RGBA and then walks the chunks itself to recover
 * the header fields and each row's filter byte. Errors from both libraries become
 * std::runtime_error through the handlers in the anonymous namespace. WithClaimedSize patches only
 * header bytes, and Solid and Halves fill a Raster from colours given as one byte per channel.
 */
#include "tests/support/ImageFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <stdexcept>
#include <zlib.h>

// fontconfig keeps a block from parsing its configuration for the whole process; with the
// sanitizers on, that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace cobaltern::test {

namespace {
// Installed as libpng's error function, so a libpng failure while writing surfaces as an exception
// carrying libpng's message.
void ThrowPng(png_structp, png_const_charp message)
{
    throw std::runtime_error(message);
}

// libpng hands each piece of encoded output to this callback, which appends it to the std::string
// that MakePng registered as the I/O pointer.
void AppendPng(png_structp png, png_bytep data, size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// Reads four bytes from at as a big-endian number, the order PNG uses for chunk lengths: bytes 00
// 00 00 0D give 13.
uint32_t Be32(const std::string& d, size_t at)
{
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(d[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Replaces libjpeg's default error_exit, which ends the process, with an exception holding
// libjpeg's formatted message.
void ThrowJpeg(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    throw std::runtime_error(text);
}
}  // namespace

std::string MakePng(const PngLayout& layout, const std::vector<uint8_t>& rows)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowPng, nullptr);
    png_infop info = png_create_info_struct(png);
    // Output goes to out through AppendPng, and an in-memory string needs no flush callback.
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, layout.Width, layout.Height, layout.BitDepth, layout.ColorType,
                 layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Palette bytes are grouped into RGB triplets, and one or two trailing bytes that make no full
    // triplet are ignored. An empty palette writes no PLTE chunk.
    for (size_t i = 0; i + 2 < layout.Palette.size(); i += 3)
        palette.push_back({layout.Palette[i], layout.Palette[i + 1], layout.Palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // The row length is derived from the total: 8 bytes over 2 rows give a stride of 4, so rows
    // must hold Height rows of equal length.
    const size_t stride = rows.size() / layout.Height;
    std::vector<png_bytep> table;
    for (uint32_t y = 0; y < layout.Height; ++y) table.push_back(const_cast<png_bytep>(rows.data() + y * stride));
    png_write_info(png, info);
    // All rows are passed at once, which lets libpng produce the Adam7 passes itself when
    // Interlaced is set.
    png_write_image(png, table.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

PngContents ReadPng(const std::string& data)
{
    PngContents c;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        throw std::runtime_error(image.message);
    // Asking for 8-bit RGBA after the header is read makes libpng convert every colour type and
    // depth, so Rgba holds four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    c.Width = image.width, c.Height = image.height;
    c.Rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, c.Rgba.data(), 0, nullptr)) throw std::runtime_error(image.message);

    // The header and the filter byte in front of every row, straight from the chunks.
    std::string idat;
    // Chunks start after the 8-byte signature, and each one is length, type, data and CRC, so the
    // next starts 12 + length bytes later. IHDR's bit depth and colour type follow its 4-byte
    // width and height, at data offsets 8 and 9.
    for (size_t at = 8; at + 8 <= data.size();) {
        const uint32_t length = Be32(data, at);
        const std::string type = data.substr(at + 4, 4);
        if (type == "IHDR") {
            c.BitDepth = static_cast<uint8_t>(data[at + 16]);
            c.ColorType = static_cast<uint8_t>(data[at + 17]);
        }
        if (type == "IDAT") idat += data.substr(at + 8, length);
        at += 12 + length;
    }
    // Samples per pixel from the colour type: 2 is RGB, 6 is RGBA and 4 is grey with alpha. Grey
    // and palette images use one.
    const int channels = c.ColorType == 2 ? 3 : c.ColorType == 6 ? 4 : c.ColorType == 4 ? 2 : 1;
    // Bytes per row, rounded up to whole bytes, plus the leading filter byte. Width 3 RGB at depth
    // 8 gives 9 + 1 = 10, and width 3 grey at depth 1 gives 1 + 1 = 2.
    const size_t stride = (static_cast<size_t>(c.Width) * channels * c.BitDepth + 7) / 8 + 1;
    std::vector<uint8_t> raw(stride * c.Height);
    uLongf size = raw.size();
    // The IDAT chunks are joined into one zlib stream, which must inflate within stride * Height
    // bytes or this throws.
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK)
        throw std::runtime_error("IDAT does not inflate");
    for (uint32_t y = 0; y < c.Height; ++y) c.RowFilters.push_back(raw[y * stride]);
    return c;
}

std::string MakeJpeg(const Raster& image, const JpegLayout& layout)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowJpeg;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.Width;
    info.image_height = image.Height;
    // CMYK and YCCK both take four-channel CMYK samples as input, and every other colour space
    // takes RGB.
    const bool ink = layout.ColorSpace == JCS_CMYK || layout.ColorSpace == JCS_YCCK;
    info.input_components = ink ? 4 : 3;
    info.in_color_space = ink ? JCS_CMYK : JCS_RGB;
    if (image.Channels != static_cast<uint32_t>(info.input_components))
        throw std::runtime_error("the picture's channels do not fit the JPEG's colour space");
    jpeg_set_defaults(&info);
    if (ink) jpeg_set_colorspace(&info, static_cast<J_COLOR_SPACE>(layout.ColorSpace));
    // Set after jpeg_set_colorspace, which switches the Adobe marker on for CMYK and YCCK, so that
    // AdobeMarker false can still leave it out.
    info.write_Adobe_marker = ink && layout.AdobeMarker;
    jpeg_set_quality(&info, 95, TRUE);
    // A sampling factor of 1 on every component keeps chroma at full resolution instead of the
    // default subsampling.
    if (layout.FullChroma)
        for (int i = 0; i < info.num_components; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    if (layout.Progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    for (uint32_t y = 0; y < image.Height; ++y) {
        auto row = const_cast<JSAMPROW>(image.Row(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated buffer and set size, so the bytes are copied out and the buffer is
    // released with free.
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string WithClaimedSize(std::string picture, uint32_t width, uint32_t height)
{
    auto put32 = [&picture](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) picture[at + i] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
    };
    // IHDR comes first: 8 signature bytes, 4 length bytes and 4 type bytes put the width at 16 and
    // the height at 20. Its 13 data bytes end at 29, where the CRC over type and data (17 bytes
    // from 12) is recomputed so that decoders accept the header.
    if (picture.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        // IHDR is the first chunk: length, type, width, height, ..., then its CRC.
        put32(16, width);
        put32(20, height);
        put32(29, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(picture.data() + 12), 17)));
        return picture;
    }
    // BMP stores width and height little-endian at 18 and 22, after the 14-byte file header and
    // the info header's 4-byte size.
    if (picture.compare(0, 2, "BM") == 0) {
        for (int i = 0; i < 4; ++i) {
            picture[18 + i] = static_cast<char>(width >> (8 * i) & 0xFF);
            picture[22 + i] = static_cast<char>(height >> (8 * i) & 0xFF);
        }
        return picture;
    }
    // For JPEG, the walk starts after the 2-byte start marker and steps by 2 + the segment length.
    // Markers C0 to C2 hold a frame header with a precision byte at +4, followed by big-endian
    // height and width. The bound keeps the width bytes at +8 inside the data.
    for (size_t at = 2; at + 9 < picture.size();) {
        const auto marker = static_cast<uint8_t>(picture[at + 1]);
        const size_t length = static_cast<uint8_t>(picture[at + 2]) << 8 | static_cast<uint8_t>(picture[at + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            picture[at + 5] = static_cast<char>(height >> 8), picture[at + 6] = static_cast<char>(height & 0xFF);
            picture[at + 7] = static_cast<char>(width >> 8), picture[at + 8] = static_cast<char>(width & 0xFF);
            return picture;
        }
        at += 2 + length;
    }
    throw std::runtime_error("no PNG, BMP or JPEG frame header found");
}

Raster ReadJpeg(const std::string& data)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowJpeg;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Raster out(info.output_width, info.output_height, 3);
    // output_scanline advances with each row read, so it gives the destination row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.Row(info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

std::string MakeBmp24(const Raster& image)
{
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, padded to 16.
    const uint32_t stride = (image.Width * 3 + 3) / 4 * 4;
    // The 54 bytes are the 14-byte file header and the 40-byte info header, with pixels right
    // after them.
    const uint32_t size = 54 + stride * image.Height;
    std::string out = "BM";
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    put(size, 4), put(0, 4), put(54, 4);
    // A positive height marks the rows as bottom-up. Then come 1 plane, 24 bits, no compression
    // and the byte count of the pixels.
    put(40, 4), put(image.Width, 4), put(image.Height, 4), put(1, 2), put(24, 2), put(0, 4), put(stride * image.Height, 4);
    put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    // The last raster row is written first, each pixel swapped from RGB to BGR, followed by zero
    // padding up to the stride.
    for (uint32_t y = image.Height; y-- > 0;) {
        for (uint32_t x = 0; x < image.Width; ++x) {
            const uint8_t* p = image.Row(y) + x * 3;
            out += static_cast<char>(p[2]), out += static_cast<char>(p[1]), out += static_cast<char>(p[0]);
        }
        out.append(stride - image.Width * 3, '\0');
    }
    return out;
}

Raster Solid(uint32_t width, uint32_t height, std::vector<uint8_t> colour)
{
    return Halves(width, height, colour, colour);
}

Raster Halves(uint32_t width, uint32_t height, std::vector<uint8_t> left, std::vector<uint8_t> right)
{
    // The channel count comes from left, so right must supply at least as many bytes.
    Raster r(width, height, static_cast<uint32_t>(left.size()));
    // Columns below width / 2 take left. Width 5 gives columns 0 and 1 on the left and 2 to 4 on
    // the right, and width 1 is all right.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(r.Row(y) + x * r.Channels, (x < width / 2 ? left : right).data(), r.Channels);
    return r;
}

QueueEntry& ImageQueue::Add(const std::string& name, const std::string& data)
{
    WriteFile(images / name, data);
    return AddPath(images / name);
}

QueueEntry& ImageQueue::AddPath(const std::string& path)
{
    // Entries live behind unique_ptr, so the returned reference stays valid when the list grows.
    queue.push_back(std::make_unique<QueueEntry>());
    queue.back()->InitFromPath(path, 0);
    return *queue.back();
}

}  // namespace cobaltern::test
