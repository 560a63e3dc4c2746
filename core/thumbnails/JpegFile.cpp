#include "core/thumbnails/JpegFile.h"

#include "core/thumbnails/InputFile.h"
#include "core/thumbnails/LongJump.h"
#include "core/thumbnails/Resample.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, which it needs

#include <algorithm>
#include <vector>

namespace cobaltern {

namespace {
// What the decoder may allocate for one picture. Multi-scan (progressive) pictures hold every
// coefficient of the picture at once; beyond this they are refused rather than allowed to take
// gigabytes.
constexpr long DecoderMemoryLimit = 1024L * 1024 * 1024;

struct ErrorManager {
    jpeg_error_mgr Manager{};  // first member: libjpeg hands back a pointer to it
    LongJumpError Error;
};

void OnError(j_common_ptr info)
{
    auto* self = reinterpret_cast<ErrorManager*>(info->err);
    // Formatted into a buffer on the stack: the long jump skips every destructor.
    char text[JMSG_LENGTH_MAX];
    if (info->err->msg_code == JERR_NO_BACKING_STORE || info->err->msg_code == JERR_OUT_OF_MEMORY)
        std::snprintf(text, sizeof text, "The picture needs more than %ld MiB of memory to be decoded.",
                      DecoderMemoryLimit / (1024 * 1024));
    else
        (*info->err->format_message)(info, text);
    self->Error.Raise(text);
}

// Warnings (a file cut short, extra bytes) are not failures: libjpeg goes on with what it has.
void OnOutput(j_common_ptr) {}

void SetUp(ErrorManager& errors)
{
    jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = OnError;
    errors.Manager.output_message = OnOutput;
}
}  // namespace

struct JpegDecoder::Impl {
    explicit Impl(const std::string& path) : File(path) {}

    InputFile File;
    ErrorManager Errors;
    jpeg_decompress_struct Info{};
    bool Created = false;

    ~Impl()
    {
        if (Created) jpeg_destroy_decompress(&Info);
    }

    // Reads scanlines forward; hands out the last two read in RGB, as RowSource promises.
    RowSource StartRows(std::vector<uint8_t>& ring)
    {
        Guarded(Errors.Error, [&] { jpeg_start_decompress(&Info); });
        const size_t stride = static_cast<size_t>(Info.output_width) * 3;
        const bool cmyk = Info.out_color_space == JCS_CMYK;
        // A CMYK row is decoded behind the two RGB rows and converted into its slot.
        ring.assign(2 * stride + (cmyk ? static_cast<size_t>(Info.output_width) * 4 : 0), 0);
        return [this, &ring, stride, cmyk](uint32_t y) {
            while (Info.output_scanline <= y) {
                uint8_t* rgb = ring.data() + (Info.output_scanline % 2) * stride;
                JSAMPROW row = cmyk ? ring.data() + 2 * stride : rgb;
                Guarded(Errors.Error, [&] { jpeg_read_scanlines(&Info, &row, 1); });
                if (cmyk) CmykToRgb(row, rgb, Info.output_width, Info.saw_Adobe_marker);
            }
            return ring.data() + (y % 2) * stride;
        };
    }

    // Ink to light, without a colour profile: each colour is what its ink and the black leave.
    // Adobe's programs store the samples inverted (0 = full ink), which their marker says.
    static void CmykToRgb(const uint8_t* cmyk, uint8_t* rgb, uint32_t width, bool inverted)
    {
        for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
            const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
            for (int i = 0; i < 3; ++i) {
                const unsigned c = inverted ? cmyk[i] : 255u - cmyk[i];
                rgb[i] = static_cast<uint8_t>((c * k + 127) / 255);
            }
        }
    }
};

JpegDecoder::JpegDecoder(const std::string& path) : impl_(std::make_unique<Impl>(path))
{
    Impl& d = *impl_;
    SetUp(d.Errors);
    d.Info.err = &d.Errors.Manager;
    Guarded(d.Errors.Error, [&] {
        jpeg_create_decompress(&d.Info);
        d.Created = true;
        d.Info.mem->max_memory_to_use = DecoderMemoryLimit;
        jpeg_stdio_src(&d.Info, d.File.Get());
        jpeg_read_header(&d.Info, TRUE);
    });
    // libjpeg turns YCCK into CMYK but neither into RGB: that conversion is ours.
    const bool cmyk = d.Info.jpeg_color_space == JCS_CMYK || d.Info.jpeg_color_space == JCS_YCCK;
    d.Info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
}

JpegDecoder::~JpegDecoder() = default;

uint32_t JpegDecoder::Width() const
{
    return impl_->Info.image_width;
}

uint32_t JpegDecoder::Height() const
{
    return impl_->Info.image_height;
}

Raster JpegDecoder::Decode()
{
    std::vector<uint8_t> ring;
    RowSource rows = impl_->StartRows(ring);
    Raster out(impl_->Info.output_width, impl_->Info.output_height, 3);
    for (uint32_t y = 0; y < out.Height; ++y) std::copy_n(rows(y), out.Stride(), out.Row(y));
    Guarded(impl_->Errors.Error, [&] { jpeg_finish_decompress(&impl_->Info); });
    return out;
}

Raster JpegDecoder::DecodeStretched(uint32_t targetWidth, uint32_t targetHeight)
{
    Impl& d = *impl_;
    for (unsigned eighths = 1; eighths <= 8; ++eighths) {
        d.Info.scale_num = eighths;
        d.Info.scale_denom = 8;
        Guarded(d.Errors.Error, [&] { jpeg_calc_output_dimensions(&d.Info); });
        if (d.Info.output_width >= targetWidth && d.Info.output_height >= targetHeight) break;
    }
    std::vector<uint8_t> ring;
    RowSource rows = d.StartRows(ring);
    // The rows below the last one sampled are not needed; the decoder is dropped without reading them.
    return StretchNearest(d.Info.output_width, d.Info.output_height, 3, rows, targetWidth, targetHeight);
}

std::string EncodeJpeg(const Raster& image, int quality)
{
    if (image.Channels != 3) throw Error("A JPEG picture needs three colour samples per pixel.");
    ErrorManager errors;
    SetUp(errors);
    jpeg_compress_struct info{};
    info.err = &errors.Manager;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    struct Cleanup {
        jpeg_compress_struct& Info;
        unsigned char*& Buffer;
        ~Cleanup()
        {
            jpeg_destroy_compress(&Info);
            std::free(Buffer);
        }
    };
    Guarded(errors.Error, [&] { jpeg_create_compress(&info); });
    Cleanup cleanup{info, buffer};
    Guarded(errors.Error, [&] {
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = image.Width;
        info.image_height = image.Height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
    });
    for (uint32_t y = 0; y < image.Height; ++y) {
        auto* row = const_cast<JSAMPROW>(image.Row(y));
        Guarded(errors.Error, [&] { jpeg_write_scanlines(&info, &row, 1); });
    }
    Guarded(errors.Error, [&] { jpeg_finish_compress(&info); });
    return std::string(reinterpret_cast<const char*>(buffer), size);
}

}  // namespace cobaltern
