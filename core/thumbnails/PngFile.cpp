/*
 * Reads PNG files through libpng, streaming from an InputFile, and writes PNGs into strings.
 * libpng reports failures to OnError, which long-jumps into the nearest Guarded through the
 * LongJumpError registered as the error pointer. The decoder reads the header on construction.
 * DecodeResampled sets any transformation, then StartRows applies the transformations and hands
 * out rows either streamed or from the whole image. Recode and EncodePng feed rows to PngWriter,
 * which sets the header, filters and level, and collects the output in a string.
 */
#include "core/thumbnails/PngFile.h"

#include "core/thumbnails/InputFile.h"
#include "core/thumbnails/LongJump.h"
#include "core/thumbnails/Resample.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace cobaltern {

namespace {
// Every filter but "none": libpng picks the best one for each row.
constexpr int ThumbnailFilters = PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH;

// The error pointer is the LongJumpError given at creation. Raise never returns to libpng.
void OnError(png_structp png, png_const_charp message)
{
    static_cast<LongJumpError*>(png_get_error_ptr(png))->Raise(message);
}

void OnWarning(png_structp, png_const_charp) {}

// A short read goes through png_error to OnError, so a truncated file surfaces as Error.
void ReadData(png_structp png, png_bytep out, size_t length)
{
    if (std::fread(out, 1, length, static_cast<FILE*>(png_get_io_ptr(png))) != length)
        png_error(png, "Unexpected end of PNG data");
}

// The io pointer is the writer's out_ string, so encoded bytes pile up there.
void WriteData(png_structp png, png_bytep data, size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Nothing to flush for a string in memory.
void Flush(png_structp) {}

// A libpng writer into a string, given the picture's header; the caller adds rows.
class PngWriter {
public:
    // The creation failure is checked by its null result because no jump target is set yet.
    PngWriter(uint32_t width, uint32_t height, int bitDepth, int colorType, int compressionLevel)
    {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors_, OnError, OnWarning);
        if (!png_) throw Error("Out of memory");
        Guarded(errors_, [&] {
            info_ = png_create_info_struct(png_);
            png_set_write_fn(png_, &out_, WriteData, Flush);
            png_set_IHDR(png_, info_, width, height, bitDepth, colorType, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_filter(png_, PNG_FILTER_TYPE_BASE, ThumbnailFilters);
            png_set_compression_level(png_, compressionLevel);
        });
    }
    ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Palette and transparency of a copied picture; call before Write.
    void CopyColours(png_structp src, png_infop srcInfo)
    {
        Guarded(errors_, [&] {
            png_colorp palette = nullptr;
            int count = 0;
            // count is reused for the transparency entries right after the palette.
            if (png_get_PLTE(src, srcInfo, &palette, &count)) png_set_PLTE(png_, info_, palette, count);
            png_bytep alpha = nullptr;
            png_color_16p colour = nullptr;
            if (png_get_tRNS(src, srcInfo, &alpha, &count, &colour)) png_set_tRNS(png_, info_, alpha, count, colour);
        });
    }

    // Writes header, rows and end in one guarded run. out_ is moved out, so Write is meant to be
    // called once.
    std::string Write(png_bytepp rows)
    {
        Guarded(errors_, [&] {
            png_write_info(png_, info_);
            png_write_image(png_, rows);
            png_write_end(png_, nullptr);
        });
        return std::move(out_);
    }

private:
    LongJumpError errors_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string out_;
};

// Out-of-range levels are pinned to zlib's range: 12 becomes 9, and -1 becomes 0.
int ClampLevel(int level)
{
    return std::clamp(level, 0, 9);
}
}  // namespace

struct PngDecoder::Impl {
    explicit Impl(const std::string& path) : File(path) {}

    InputFile File;
    LongJumpError Errors;
    png_structp Png = nullptr;
    png_infop Info = nullptr;

    ~Impl() { png_destroy_read_struct(&Png, &Info, nullptr); }

    // Rows for the transformations set so far: streamed for a plain picture, whole for an
    // interlaced one (its rows are only complete after the last pass).
    RowSource StartRows(std::vector<uint8_t>& buffer)
    {
        int passes = 1;
        Guarded(Errors, [&] {
            // Returns 7 for an Adam7 picture and 1 otherwise. Both calls must come before rowbytes
            // is read, so that the stride reflects transformations such as png_set_scale_16.
            passes = png_set_interlace_handling(Png);
            png_read_update_info(Png, Info);
        });
        const size_t stride = png_get_rowbytes(Png, Info);
        const uint32_t height = png_get_image_height(Png, Info);
        if (passes > 1) {
            // Guards stride × height against overflowing size_t.
            if (height > SIZE_MAX / stride) throw Error("The picture is too large to be held in memory.");
            buffer.assign(stride * height, 0);
            std::vector<png_bytep> rows(height);
            for (uint32_t y = 0; y < height; ++y) rows[y] = buffer.data() + y * stride;
            png_bytepp table = rows.data();
            Guarded(Errors, [&] { png_read_image(Png, table); });
            // The whole image sits in buffer, so any row can be asked for.
            return [&buffer, stride](uint32_t y) { return buffer.data() + y * stride; };
        }
        buffer.assign(2 * stride, 0);
        // next counts the rows already read. For example, asking for y = 5 after rows 0 to 2 reads
        // rows 3, 4 and 5 into slots 1, 0 and 1. That leaves rows 4 and 5 valid, as RowSource
        // requires.
        return [this, &buffer, stride, next = 0u](uint32_t y) mutable {
            for (; next <= y; ++next) {
                png_bytep row = buffer.data() + (next % 2) * stride;
                Guarded(Errors, [&] { png_read_row(Png, row, nullptr); });
            }
            return buffer.data() + (y % 2) * stride;
        };
    }
};

PngDecoder::PngDecoder(const std::string& path) : impl_(std::make_unique<Impl>(path))
{
    Impl& d = *impl_;
    // Passing Errors here routes every later libpng failure through OnError.
    d.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.Errors, OnError, OnWarning);
    if (!d.Png) throw Error("Out of memory");
    Guarded(d.Errors, [&] {
        d.Info = png_create_info_struct(d.Png);
        png_set_read_fn(d.Png, d.File.Get(), ReadData);
        // Reads everything up to the image data, so Width, Height and ColorType work before any
        // decoding call.
        png_read_info(d.Png, d.Info);
    });
}

PngDecoder::~PngDecoder() = default;

uint32_t PngDecoder::Width() const
{
    return png_get_image_width(impl_->Png, impl_->Info);
}

uint32_t PngDecoder::Height() const
{
    return png_get_image_height(impl_->Png, impl_->Info);
}

int PngDecoder::ColorType() const
{
    return png_get_color_type(impl_->Png, impl_->Info);
}

Raster PngDecoder::DecodeResampled(uint32_t targetWidth, uint32_t targetHeight)
{
    Impl& d = *impl_;
    const int colorType = ColorType();
    if (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA)
        throw Error("Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
    // This must be set before StartRows, whose png_read_update_info applies it.
    if (png_get_bit_depth(d.Png, d.Info) == 16) png_set_scale_16(d.Png);
    std::vector<uint8_t> buffer;
    RowSource rows = d.StartRows(buffer);
    return ResampleBilinear(Width(), Height(), colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3, rows, targetWidth,
                            targetHeight);
}

std::string PngDecoder::Recode(int compressionLevel)
{
    Impl& d = *impl_;
    std::vector<uint8_t> buffer;
    // No transformations are set, so rows come out at the file's own depth and colour type.
    RowSource rows = d.StartRows(buffer);
    const uint32_t height = Height();
    std::vector<uint8_t> picture;
    std::vector<png_bytep> table(height);
    const size_t stride = png_get_rowbytes(d.Png, d.Info);
    // png_write_image needs every row at once, so the streamed rows are copied into one block.
    picture.resize(stride * height);
    for (uint32_t y = 0; y < height; ++y) {
        table[y] = picture.data() + y * stride;
        std::copy_n(rows(y), stride, table[y]);
    }
    // The source's depth and colour type are kept, so the rows copied above fit unchanged.
    PngWriter writer(Width(), height, png_get_bit_depth(d.Png, d.Info), ColorType(), ClampLevel(compressionLevel));
    // Must come before Write, which writes the header holding the palette and transparency.
    writer.CopyColours(d.Png, d.Info);
    return writer.Write(table.data());
}

std::string EncodePng(const Raster& image, int compressionLevel)
{
    std::vector<png_bytep> rows(image.Height);
    for (uint32_t y = 0; y < image.Height; ++y) rows[y] = const_cast<png_bytep>(image.Row(y));
    // Any channel count other than 4 is written as RGB.
    PngWriter writer(image.Width, image.Height, 8,
                     image.Channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, ClampLevel(compressionLevel));
    return writer.Write(rows.data());
}

}  // namespace cobaltern
