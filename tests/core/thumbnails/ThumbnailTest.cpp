/*
 * Tests thumbnail making: the naming pattern, the geometry and rounding rules, the PNG compression
 * level and the information line. It also checks nearest-neighbour and four-neighbour resampling
 * pixel by pixel, JPEG ink conversion, size limits applied before decoding, BMP reading and
 * writing, and the per-image thumbnail directories. ThumbnailRun is both a test fixture and an
 * ImageQueue: Add puts source files into the queue, and Make runs one ThumbnailMaker on one entry
 * and returns the thumbnail's bytes. RecordedRun instead drives ThumbnailWorker over the whole
 * queue and captures its progress lines, message boxes and finish events.
 */
#include "core/platform/Dispatcher.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/thumbnails/BmpFile.h"
#include "core/thumbnails/InfoText.h"
#include "core/thumbnails/Resample.h"
#include "core/thumbnails/Thumbnail.h"
#include "core/thumbnails/ThumbnailWorker.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <png.h>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// stat succeeds for directories as well as files, so this also checks whether a thumbnail
// directory is gone.
bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The thumbnail settings with neither information line nor frame, so that pixels can be compared.
ThumbSettings Bare(int width, int height)
{
    ThumbSettings s;
    s.ThumbWidth = width;
    s.ThumbHeight = height;
    s.ThumbInfo = false;
    s.ThumbFrame = false;
    return s;
}

// Treats the decoded picture as tightly packed rows of four bytes per pixel. The offset is
// computed in size_t so that large pictures cannot overflow 32-bit arithmetic.
std::vector<uint8_t> Pixel(const PngContents& png, uint32_t x, uint32_t y)
{
    const uint8_t* p = png.Rgba.data() + (static_cast<size_t>(y) * png.Width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Returns as many bytes as the raster has channels, so RGB rasters give three-element results and
// RGBA ones give four.
std::vector<uint8_t> Pixel(const Raster& r, uint32_t x, uint32_t y)
{
    const uint8_t* p = r.Row(y) + static_cast<size_t>(x) * r.Channels;
    return std::vector<uint8_t>(p, p + r.Channels);
}

class ThumbnailRun : public ::testing::Test, public ImageQueue {
protected:
    // A failed make or a final state other than Made fails the test, yet ThumbPath is still read.
    // Every thumbnail is written under this fixture's own temporary directory.
    std::string Make(QueueEntry& entry, const ThumbSettings& settings)
    {
        ThumbnailMaker maker(settings, temp.Path());
        EXPECT_TRUE(maker.Make(entry));
        EXPECT_EQ(entry.ThumbState, ThumbStates::Made);
        return ReadFile(entry.ThumbPath);
    }
    // Each call queues one more entry named p.png, so repeated calls within one test never reuse
    // an earlier entry.
    PngContents MakePngThumb(const PngLayout& layout, const std::vector<uint8_t>& rows, const ThumbSettings& settings)
    {
        return ReadPng(Make(Add("p.png", MakePng(layout, rows)), settings));
    }

    TempDir temp;
};

}  // namespace

// $file becomes the name without its last extension, and $ext becomes the extension as passed
// rather than as the file spells it. So Photo.JPG with .jpg gives Photo_thumb.jpg, and
// archive.tar.gz keeps its .tar. Every occurrence is replaced, and an empty extension simply
// vanishes.
TEST(ThumbnailNaming, ReplacesFileThenExtension)
{
    const struct {
        const char *pattern, *file, *ext, *expected;
    } cases[] = {
        {"$file_thumb$ext", "Photo.JPG", ".jpg", "Photo_thumb.jpg"},
        {"tn_$file$ext", "Photo.JPG", ".jpg", "tn_Photo.jpg"},
        {"$file_thumb$ext", "archive.tar.gz", ".gz", "archive.tar_thumb.gz"},
        {"$file$file.small$ext$ext", "a.png", ".png", "aa.small.png.png"},
        {"$FILE-$Ext$ext", "a.png", ".png", "$FILE-$Ext.png"},  // placeholders are case-sensitive
        {"thumbnail", "a.png", ".png", "thumbnail"},
        {"$file_thumb$ext", "README", "", "README_thumb"},
    };
    for (const auto& c : cases) EXPECT_EQ(ThumbnailName(c.pattern, c.file, c.ext), c.expected) << c.pattern << " " << c.file;
}

// The ratio is the smaller of maxW / w and maxH / h, and a ratio of 1 or more means Copy, with the
// original kept as it is. Otherwise each side is multiplied by the ratio, rounded half to even and
// raised to at least 1. For example, 600×201 gives a ratio of 0.5, so 100.5 becomes 100, while
// 600×203 gives 101.5, which becomes 102. Limits of zero or below end at 1×1.
TEST(ThumbnailGeometry, ScalesByTheSmallerRatioAndRoundsHalvesToEven)
{
    const struct {
        uint32_t w, h;
        int maxW, maxH;
        uint32_t ew, eh;
        bool copy;
    } cases[] = {
        {3000, 2000, 300, 200, 300, 200, false},
        {2000, 3000, 300, 200, 133, 200, false},  // 133.33
        {250, 150, 300, 200, 250, 150, true},
        {300, 200, 300, 200, 300, 200, true},      // ratio exactly 1
        {301, 200, 300, 200, 300, 199, false},     // the width alone needs reducing
        {300, 201, 300, 200, 299, 200, false},     // the height alone
        {600, 201, 300, 200, 300, 100, false},     // 100.5 → 100
        {600, 203, 300, 200, 300, 102, false},     // 101.5 → 102
        {4, 2, 2, 200, 2, 1, false},
        {1, 1000, 300, 200, 1, 200, false},        // 0.2 wide would be nothing: at least one pixel
        {5000, 1, 300, 200, 300, 1, false},
        {10, 10, 0, 0, 1, 1, false},
        {10, 10, -5, 200, 1, 1, false},
        {1, 1, 300, 200, 1, 1, true},
    };
    for (const auto& c : cases) {
        ThumbGeometry g = ThumbnailGeometry(c.w, c.h, c.maxW, c.maxH);
        EXPECT_EQ(g.Width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(g.Height, c.eh) << c.w << "x" << c.h;
        EXPECT_EQ(g.Copy, c.copy) << c.w << "x" << c.h;
    }
}

// All cases agree with (100 − quality) / 10 rounded down and kept within 0..9. So 55 gives 4, 11
// gives 8, 0 is held at 9 and 250 at 0.
TEST(ThumbnailSettings, PngLevelFollowsQuality)
{
    const std::pair<int, int> cases[] = {{90, 1}, {91, 0}, {100, 0}, {1, 9}, {10, 9}, {11, 8}, {55, 4}, {0, 9}, {250, 0}};
    for (auto [quality, level] : cases) EXPECT_EQ(PngCompressionLevel(quality), level) << quality;
}

// Sizes are divided by 1024 and rounded up: 2500000 bytes is 2441.4 KiB, shown as 2442, and 1025
// bytes show as 2.
TEST(ThumbnailSettings, InfoLineGivesSizeAndKibRoundedUp)
{
    EXPECT_EQ(InfoLineText(4000, 3000, 2500000), "4000x3000 px - 2442 KiB");
    EXPECT_EQ(InfoLineText(1, 1, 0), "1x1 px - 0 KiB");
    EXPECT_EQ(InfoLineText(640, 480, 1024), "640x480 px - 1 KiB");
    EXPECT_EQ(InfoLineText(640, 480, 1025), "640x480 px - 2 KiB");
}

// Only the first of three channels is set, to 10 × row + column, so each output sample names the
// source pixel it came from. The centre of output pixel i maps to (i + 0.5) × source / target and
// is truncated. For 4 to 2 that gives 1 and 3, so output (0,0) is 11, and the single output row of
// the second call maps to source row 2.
TEST(ThumbnailScaling, NearestNeighbourTakesThePixelUnderEachCentre)
{
    Raster src(4, 4, 3);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) src.Row(y)[x * 3] = static_cast<uint8_t>(10 * y + x);
    Raster out = StretchNearest(4, 4, 3, RowsOf(src), 2, 2);
    EXPECT_EQ(out.Row(0)[0], 11);
    EXPECT_EQ(out.Row(0)[3], 13);
    EXPECT_EQ(out.Row(1)[0], 31);
    EXPECT_EQ(out.Row(1)[3], 33);
    Raster row = StretchNearest(4, 4, 3, RowsOf(src), 3, 1);  // centres at 0.67, 2, 3.33
    EXPECT_EQ(Pixel(row, 0, 0)[0], 20);
    EXPECT_EQ(Pixel(row, 1, 0)[0], 22);
    EXPECT_EQ(Pixel(row, 2, 0)[0], 23);
}

// Sample values below were worked out by hand in 32-bit floating point.
TEST_F(ThumbnailRun, ResamplerRoundsHalvesToEvenInEveryChannelWithAlpha)
{
    // 2×4 with a limit of 3 rows: ratio 0.75, 2 × 3; the second column sits halfway between the two.
    const std::vector<uint8_t> rows = {1, 2, 4, 0,      2, 3, 5, 255,  10, 20, 30, 40,  11, 21, 31, 41,
                                       0, 100, 200, 255, 255, 101, 0, 0, 7, 7, 7, 7,    7, 7, 7, 7};
    PngContents png = MakePngThumb({2, 4, PNG_COLOR_TYPE_RGB_ALPHA}, rows, Bare(300, 3));
    ASSERT_EQ(png.Width, 2u);
    ASSERT_EQ(png.Height, 3u);
    EXPECT_EQ(png.ColorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png.BitDepth, 8);
    EXPECT_EQ(Pixel(png, 0, 0), (std::vector<uint8_t>{1, 2, 4, 0}));
    // Halfway between (1,2,4,0) and (2,3,5,255), every sample is an exact half: 1.5 rounds to 2,
    // while 2.5 and 4.5 round down to 2 and 4, and 127.5 rounds to 128, each to the even
    // neighbour.
    EXPECT_EQ(Pixel(png, 1, 0), (std::vector<uint8_t>{2, 2, 4, 128}));
    EXPECT_EQ(Pixel(png, 1, 1), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(Pixel(png, 0, 2), (std::vector<uint8_t>{0, 100, 200, 255}));
    // Halfway between (0,100,200,255) and (255,101,0,0), red is 128 although the red pixel is
    // fully transparent. The channels are averaged without weighting by alpha, and 100.5 rounds to
    // even 100.
    EXPECT_EQ(Pixel(png, 1, 2), (std::vector<uint8_t>{128, 100, 100, 128}));
}

TEST_F(ThumbnailRun, ResamplerWorksInSinglePrecision)
{
    // 8×4 to 2×1: column 1 lies at 1 / (2/7) = 3.4999998 in single precision (3.5 exactly in
    // real numbers), so every sample differs from the exact result (2, 4, 4).
    std::vector<uint8_t> rows(8 * 4 * 3, 99);
    // Only the first row matters for the single output row, and all other samples stay 99.
    const uint8_t first[] = {40, 41, 42, 0, 0, 0, 0, 0, 0, 0, 2, 6, 3, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(first), std::end(first), rows.begin());
    PngContents png = MakePngThumb({8, 4, PNG_COLOR_TYPE_RGB}, rows, Bare(2, 200));
    ASSERT_EQ(png.Width, 2u);
    ASSERT_EQ(png.Height, 1u);
    EXPECT_EQ(png.ColorType, PNG_COLOR_TYPE_RGB);
    // ReadPng yields four samples even for an RGB thumbnail, with alpha filled as 255.
    EXPECT_EQ(Pixel(png, 0, 0), (std::vector<uint8_t>{40, 41, 42, 255}));
    // Column 1 blends pixels 3 and 4 of row 0, (0,2,6) and (3,5,3), with weights just over and
    // just under a half. That gives 1.4999994 → 1, 3.4999998 → 3 and 4.5000006 → 5.
    EXPECT_EQ(Pixel(png, 1, 0), (std::vector<uint8_t>{1, 3, 5, 255}));
}

TEST_F(ThumbnailRun, ResamplerBlendsFourNeighboursAndReadsInterlacedAnd16BitSources)
{
    const std::vector<uint8_t> rows = {10, 200, 30,  20, 0, 255,   90, 40, 17,  255, 255, 0,  3, 77, 140,
                                       0, 0, 0,      128, 64, 32,  250, 5, 99,  17, 171, 203, 60, 60, 60,
                                       255, 255, 255, 1, 2, 3,     44, 88, 132, 200, 100, 50, 9, 99, 199};
    const std::vector<std::vector<uint8_t>> expected = {{10, 200, 30, 255}, {43, 13, 176, 255}, {200, 183, 6, 255},
                                                        {0, 0, 0, 255},     {169, 44, 54, 255}, {95, 116, 168, 255}};
    // 16-bit samples v × 257, which scale down to v.
    std::vector<uint8_t> wide;
    for (uint8_t v : rows) wide.push_back(v), wide.push_back(v);
    // Plain, interlaced and 16-bit encodings of the same picture must give identical thumbnails,
    // each written at 8 bits per sample.
    for (const auto& [layout, data] : {std::pair{PngLayout{5, 3, PNG_COLOR_TYPE_RGB}, rows},
                                      std::pair{PngLayout{5, 3, PNG_COLOR_TYPE_RGB, 8, true}, rows},
                                      std::pair{PngLayout{5, 3, PNG_COLOR_TYPE_RGB, 16}, wide}}) {
        PngContents png = MakePngThumb(layout, data, Bare(3, 200));  // ratio 0.6: 3 × 2
        ASSERT_EQ(png.Width, 3u);
        ASSERT_EQ(png.Height, 2u);
        EXPECT_EQ(png.BitDepth, 8);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(Pixel(png, i % 3, i / 3), expected[i]) << "pixel " << i << " depth " << layout.BitDepth
                                                             << " interlaced " << layout.Interlaced;
    }
}

TEST_F(ThumbnailRun, ResamplerSamplesTheOnlyColumnOrRowOfThinPictures)
{
    // 1×5 to a height of 2: the width of 0.4 becomes one pixel; rows 0 and 2 are sampled.
    PngContents tall = MakePngThumb({1, 5, PNG_COLOR_TYPE_RGB}, {10, 1, 1, 20, 2, 2, 30, 3, 3, 40, 4, 4, 50, 5, 5},
                                    Bare(300, 2));
    ASSERT_EQ(tall.Width, 1u);
    ASSERT_EQ(tall.Height, 2u);
    EXPECT_EQ(Pixel(tall, 0, 0), (std::vector<uint8_t>{10, 1, 1, 255}));
    EXPECT_EQ(Pixel(tall, 0, 1), (std::vector<uint8_t>{30, 3, 3, 255}));

    PngContents wide = MakePngThumb({5, 1, PNG_COLOR_TYPE_RGB}, {10, 1, 1, 20, 2, 2, 30, 3, 3, 40, 4, 4, 51, 5, 5},
                                    Bare(2, 200));
    ASSERT_EQ(wide.Width, 2u);
    ASSERT_EQ(wide.Height, 1u);
    EXPECT_EQ(Pixel(wide, 0, 0), (std::vector<uint8_t>{10, 1, 1, 255}));
    EXPECT_EQ(Pixel(wide, 1, 0), (std::vector<uint8_t>{30, 3, 3, 255}));

    // A single pixel reduced to nothing stays one pixel.
    PngContents dot = MakePngThumb({1, 1, PNG_COLOR_TYPE_RGB}, {7, 8, 9}, Bare(0, 0));
    EXPECT_EQ(Pixel(dot, 0, 0), (std::vector<uint8_t>{7, 8, 9, 255}));
}

TEST_F(ThumbnailRun, ReducingOtherPngColourTypesFailsButCopyingThemWorks)
{
    const PngLayout palette{4, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {255, 0, 0, 0, 0, 255}};
    const std::vector<uint8_t> indices = {0, 1, 1, 0, 1, 0, 0, 1};
    // All three sources are wider than the 2-pixel limit, so they must be reduced. The reducer
    // refuses those colour types with an Error and leaves the entry without a thumbnail.
    for (const PngLayout& layout : {palette, PngLayout{4, 2, PNG_COLOR_TYPE_GRAY}, PngLayout{4, 2, PNG_COLOR_TYPE_GRAY_ALPHA}}) {
        // Grey with alpha takes two bytes per pixel, 16 for 4×2. The palette and plain grey
        // layouts take one byte per pixel and share the index rows.
        std::vector<uint8_t> rows = layout.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? std::vector<uint8_t>(16, 128) : indices;
        QueueEntry& entry = Add("p.png", MakePng(layout, rows));
        ThumbnailMaker maker(Bare(2, 200), temp.Path());
        try {
            maker.Make(entry);
            ADD_FAILURE() << "colour type " << layout.ColorType << " was reduced";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
        }
        EXPECT_EQ(entry.ThumbState, ThumbStates::None);
    }
    // Small enough: copied as it is, palette and all.
    PngContents copy = ReadPng(Make(Add("small.png", MakePng(palette, indices)), Bare(300, 200)));
    EXPECT_EQ(copy.ColorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(copy.Width, 4u);
    EXPECT_EQ(Pixel(copy, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(copy, 1, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(copy, 3, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(ThumbnailRun, PngCompressionLevelAndFiltersAreApplied)
{
    // Smooth gradients: filters pay off, and every level compresses differently.
    Raster picture(600, 400, 3);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 600; ++x) {
            uint8_t* p = picture.Row(y) + x * 3;
            p[0] = static_cast<uint8_t>(x / 3), p[1] = static_cast<uint8_t>(y / 2), p[2] = static_cast<uint8_t>((x * y) % 251);
        }
    const std::string source = MakePng({600, 400, PNG_COLOR_TYPE_RGB}, picture.Pixels);
    std::map<int, size_t> sizes;
    for (int quality : {100, 90, 1}) {  // levels 0, 1 and 9
        ThumbSettings settings;
        settings.ThumbQuality = quality;
        QueueEntry& entry = Add("gradient.png", source);
        const std::string thumb = Make(entry, settings);
        PngContents png = ReadPng(thumb);
        // The default limits fit 600×400 into 300×200.
        EXPECT_EQ(png.Width, 300u);
        // Filter 0 is PNG's None, so every row must carry a real filter, even at compression level
        // 0.
        for (int filter : png.RowFilters) EXPECT_NE(filter, 0) << "a row without filter, quality " << quality;
        sizes[quality] = thumb.size();
    }
    EXPECT_GT(sizes[100], 300u * 200 * 3) << "level 0 stores the rows as they are";
    EXPECT_GT(sizes[100], sizes[90]);
    EXPECT_GT(sizes[90], sizes[1]);
}

TEST_F(ThumbnailRun, JpegThumbnailsHaveTheDefaultGeometryAndKeepTheLayout)
{
    const struct {
        uint32_t w, h, ew, eh;
    } cases[] = {{3000, 2000, 300, 200}, {2000, 3000, 133, 200}, {3001, 17, 300, 2}};
    for (const auto& c : cases) {
        Raster thumb = ReadJpeg(Make(Add("photo.jpg", MakeJpeg(Halves(c.w, c.h, {250, 0, 0}, {0, 0, 250}))), Bare(300, 200)));
        ASSERT_EQ(thumb.Width, c.ew);
        ASSERT_EQ(thumb.Height, c.eh);
        // Scaled decoding and the stretch keep the left half red and the right half blue.
        const auto left = Pixel(thumb, c.ew / 4, c.eh / 2), right = Pixel(thumb, c.ew * 3 / 4, c.eh / 2);
        EXPECT_GT(left[0], 200);
        EXPECT_LT(left[2], 50);
        EXPECT_LT(right[0], 50);
        EXPECT_GT(right[2], 200);
    }
}

TEST_F(ThumbnailRun, CmykAndYcckPicturesAreConvertedHonouringAdobesInversion)
{
    struct Case {
        std::string name;
        JpegLayout layout;
        std::vector<uint8_t> stored;  // C, M, Y, K as the file holds them
        std::vector<uint8_t> rgb;
    };
    // The non-inverted cases follow red = (255 − C) × (255 − K) / 255, and the same for green and
    // blue. So C 255 with K 51 gives red 0 and green and blue 204. Adobe's complements turn stored
    // K 128 into 127, which again gives 128.
    const std::vector<Case> cases = {
        // Adobe's samples are inverted: 255 is no ink.
        {"CMYK, Adobe, magenta ink", {4, true}, {255, 0, 255, 255}, {255, 0, 255}},
        {"CMYK, Adobe, half black", {4, true}, {255, 255, 255, 128}, {128, 128, 128}},
        {"CMYK, plain, magenta ink", {4, false}, {0, 255, 0, 0}, {255, 0, 255}},
        {"CMYK, plain, cyan and some black", {4, false}, {255, 0, 0, 51}, {0, 204, 204}},
        {"YCCK, Adobe, yellow ink", {5, true}, {255, 255, 0, 255}, {255, 255, 0}},
    };
    for (const Case& c : cases) {
        for (bool reduced : {true, false}) {
            // 640×480 scales by 200/480 to 266.67, rounded to 267 wide, which takes the reducing
            // path. 64×48 fits and is copied, so both paths must convert the ink.
            const uint32_t w = reduced ? 640 : 64, h = reduced ? 480 : 48;
            Raster thumb = ReadJpeg(Make(Add("ink.jpg", MakeJpeg(Solid(w, h, c.stored), c.layout)), Bare(300, 200)));
            ASSERT_EQ(thumb.Channels, 3u);
            EXPECT_EQ(thumb.Width, reduced ? 267u : 64u) << c.name;
            const auto pixel = Pixel(thumb, thumb.Width / 2, thumb.Height / 2);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(pixel[i], c.rgb[i], 8) << c.name << (reduced ? ", reduced" : ", copied") << ", sample " << i;
        }
    }
}

TEST_F(ThumbnailRun, HugePicturesAreRefusedBeforeTheyAreDecoded)
{
    struct Case {
        std::string name, file, message;
    };
    const std::string budget = "The picture is too large for a thumbnail: ";
    // Each header claims a size its data lacks, so the refusal must come from the header alone.
    // 20000 × 20000 and 20 × 20000000 are both 400 million pixels, twice the budget. 15000 × 13000
    // is 195 million, under it.
    const std::vector<Case> cases = {
        {"interlaced.png",
         WithClaimedSize(MakePng({16, 16, PNG_COLOR_TYPE_RGB, 8, true}, std::vector<uint8_t>(16 * 16 * 3, 9)), 20000,
                         20000),
         budget + "20000 x 20000 pixels (at most 200 million)."},
        {"widest.png", WithClaimedSize(MakePng({16, 16, PNG_COLOR_TYPE_RGB}, std::vector<uint8_t>(16 * 16 * 3, 9)),
                                       65535, 65535),
         budget + "65535 x 65535 pixels (at most 200 million)."},
        {"progressive.jpg",
         WithClaimedSize(MakeJpeg(Solid(16, 16, {1, 2, 3}), {.Progressive = true}), 20000, 20000),
         budget + "20000 x 20000 pixels (at most 200 million)."},
        {"tall.bmp", WithClaimedSize(MakeBmp24(Solid(4, 4, {1, 2, 3})), 20, 20000000),
         budget + "20 x 20000000 pixels (at most 200 million)."},
        // Under the budget, but its coefficients alone would take 1.2 GB.
        {"memory.jpg",
         WithClaimedSize(MakeJpeg(Solid(16, 16, {1, 2, 3}), {.Progressive = true, .FullChroma = true}), 15000, 13000),
         "The picture needs more than 1024 MiB of memory to be decoded."},
    };
    for (const Case& c : cases) {
        QueueEntry& entry = Add(c.name, c.file);
        // With default settings, every one of these claimed sizes would need reducing.
        ThumbnailMaker maker(ThumbSettings{}, temp.Path());
        try {
            maker.Make(entry);
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        EXPECT_EQ(entry.ThumbState, ThumbStates::None) << c.name;
    }
}

TEST_F(ThumbnailRun, SmallPicturesAreCopiedWithoutFrameOrInformation)
{
    ThumbSettings settings;  // information line and frame on
    for (auto [w, h] : {std::pair{250u, 150u}, std::pair{300u, 200u}}) {
        Raster thumb = ReadJpeg(Make(Add("small.jpg", MakeJpeg(Solid(w, h, {30, 160, 90}))), settings));
        EXPECT_EQ(thumb.Width, w);
        EXPECT_EQ(thumb.Height, h);
        // The corners and a point 5 rows above the bottom edge are where a frame or information
        // band would lie, and they must keep the picture's own colour.
        for (auto [x, y] : {std::pair{0u, 0u}, std::pair{w - 1, h - 1}, std::pair{w / 2, h - 5}}) {
            auto p = Pixel(thumb, x, y);
            EXPECT_NEAR(p[0], 30, 6) << x << "," << y;
            EXPECT_NEAR(p[1], 160, 6) << x << "," << y;
        }
    }
    Raster bmpSource = Solid(3, 2, {1, 2, 3});
    // This is the third pixel's last sample in row 1. One differing byte lets the exact comparison
    // catch swapped rows or channels.
    bmpSource.Row(1)[8] = 200;
    BmpPicture copy = DecodeBmp(Make(Add("small.bmp", MakeBmp24(bmpSource)), settings));
    // A bitmap copy is lossless, so the pixels match byte for byte.
    EXPECT_EQ(copy.Image.Pixels, bmpSource.Pixels);
    EXPECT_EQ(copy.BitCount, 24);
}

TEST_F(ThumbnailRun, JpegQualityChangesTheThumbnail)
{
    Raster noisy(900, 600, 3);
    uint32_t seed = 1;
    // A fixed recurrence fills every sample with noise, which compresses poorly. Each higher
    // quality then costs visibly more bytes.
    for (uint8_t& v : noisy.Pixels) v = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    const std::string source = MakeJpeg(noisy);
    size_t previous = 0;
    for (int quality : {10, 50, 95}) {
        ThumbSettings settings;
        settings.ThumbQuality = quality;
        const std::string thumb = Make(Add("noise.jpg", source), settings);
        EXPECT_GT(thumb.size(), previous) << "quality " << quality;
        previous = thumb.size();
    }
}

TEST_F(ThumbnailRun, FrameAndInformationBandAreDrawnOnTheThumbnail)
{
    const std::vector<uint8_t> colour = {200, 30, 60};
    QueueEntry& entry = Add("big.bmp", MakeBmp24(Solid(600, 400, colour)));
    // A 24-bit bitmap has a 54-byte header. Its 1800-byte rows are already a multiple of 4 and
    // need no padding. The information line reports this size.
    ASSERT_EQ(entry.Size, 54 + 600 * 400 * 3);
    BmpPicture thumb = DecodeBmp(Make(entry, ThumbSettings{}));
    const Raster& r = thumb.Image;
    ASSERT_EQ(r.Width, 300u);
    ASSERT_EQ(r.Height, 200u);
    const std::vector<uint8_t> black = {0, 0, 0}, white = {255, 255, 255};
    // The one-pixel frame is black on all four edges, sampled every 13 and every 7 pixels.
    for (uint32_t i = 0; i < 300; i += 13) {
        EXPECT_EQ(Pixel(r, i, 0), black);
        EXPECT_EQ(Pixel(r, i, 199), black);
    }
    for (uint32_t i = 0; i < 200; i += 7) {
        EXPECT_EQ(Pixel(r, 0, i), black);
        EXPECT_EQ(Pixel(r, 299, i), black);
    }
    EXPECT_EQ(Pixel(r, 1, 1), colour);
    EXPECT_EQ(Pixel(r, 150, 100), colour);

    // The band: t + 4 rows at the bottom, white where no text is.
    InfoTextRenderer font;
    const std::string text = "600x400 px - 704 KiB";  // 720054 bytes
    const uint32_t t = font.TextHeight(), u = font.TextWidth(text);
    ASSERT_GT(t, 8u);
    ASSERT_LT(u, 290u);
    const uint32_t bandTop = 200 - t - 4;
    EXPECT_EQ(Pixel(r, 1, bandTop - 1), colour);
    EXPECT_EQ(Pixel(r, 1, bandTop), white);
    EXPECT_EQ(Pixel(r, 298, 198), white);

    // The text itself, black on white, centred 2 pixels above the bottom: the band's rows match
    // the same text drawn alone at that place (inside the frame).
    Raster expected(300, 200, 3);
    FillRect(expected, 0, 0, 300, 200, 255);
    font.Draw(expected, (300 - u) / 2, 200 - t - 2, text);
    size_t dark = 0;
    // Rows bandTop to 198 and columns 1 to 298 are the inside of the frame, and there the band
    // must equal the reference drawing exactly. Counting dark pixels keeps two blank bands from
    // passing.
    for (uint32_t y = bandTop; y < 199; ++y)
        for (uint32_t x = 1; x < 299; ++x) {
            ASSERT_EQ(Pixel(r, x, y), Pixel(expected, x, y)) << x << "," << y;
            dark += Pixel(r, x, y)[0] < 100;
        }
    EXPECT_GT(dark, 100u) << "the text is drawn";
}

TEST(Bitmap, ReadsTheLayoutsOfUncompressedBitmaps)
{
    // 2×2, 24 bits, bottom-up, each row padded to 8 bytes.
    std::string bmp24 = MakeBmp24(Solid(2, 2, {0, 0, 0}));
    const char rows24[] = "\x03\x02\x01\x06\x05\x04\0\0\x09\x08\x07\x0c\x0b\x0a\0\0";
    // Overwrites the 16 pixel bytes that follow the 54-byte header.
    bmp24.replace(54, 16, rows24, 16);
    BmpPicture p = DecodeBmp(bmp24);
    EXPECT_EQ(p.BitCount, 24);
    EXPECT_EQ(p.Image.Channels, 3u);
    // Decoding returns top-down rows in RGB order, without the padding bytes.
    EXPECT_EQ(p.Image.Pixels, (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));

    // The same as 32 bits, top-down, with a version 5 header declaring an alpha mask.
    std::string v5 = "BM";
    auto put = [&v5](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) v5 += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    // File header: total size, four reserved bytes, and the pixel offset after the 14-byte file
    // header and 124-byte info header.
    put(14 + 124 + 16, 4), put(0, 4), put(14 + 124, 4);
    // Info header: its size, width 2, height −2 (negative means top-down), one plane, 32 bits,
    // compression 3 (bit fields) and 16 bytes of pixels.
    put(124, 4), put(2, 4), put(static_cast<uint32_t>(-2), 4), put(1, 2), put(32, 2), put(3, 4), put(16, 4);
    put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    // Red, green, blue and alpha masks, the alpha mask making the fourth byte count.
    put(0x00FF0000, 4), put(0x0000FF00, 4), put(0x000000FF, 4), put(0xFF000000, 4);
    // The fields above fill 56 bytes of the 124-byte header, and the rest is zero.
    v5.append(124 - 56, '\0');
    v5.append("\x03\x02\x01\x80\x06\x05\x04\xff\x09\x08\x07\x00\x0c\x0b\x0a\x10", 16);
    p = DecodeBmp(v5);
    EXPECT_EQ(p.BitCount, 32);
    ASSERT_EQ(p.Image.Channels, 4u);
    EXPECT_EQ(p.Image.Pixels, (std::vector<uint8_t>{1, 2, 3, 128, 4, 5, 6, 255, 7, 8, 9, 0, 10, 11, 12, 16}));

    // What we write reads back the same: 24 bits, 32 without and with alpha.
    for (uint16_t bits : {uint16_t(24), uint16_t(32)}) {
        BmpPicture back = DecodeBmp(EncodeBmp(p.Image, bits));
        EXPECT_EQ(back.BitCount, bits);
        EXPECT_EQ(back.Image.Channels, bits == 32 ? 4u : 3u);
        if (bits == 32) {
            EXPECT_EQ(back.Image.Pixels, p.Image.Pixels);
        }
    }
    Raster rgb(3, 1, 3);
    rgb.Pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The decoded result has nine bytes, so a three-channel raster written at 32 bits reads back
    // as three channels.
    EXPECT_EQ(DecodeBmp(EncodeBmp(rgb, 32)).Image.Pixels, rgb.Pixels);
    EXPECT_EQ(DecodeBmp(EncodeBmp(rgb, 24)).Image.Pixels, rgb.Pixels);
}

TEST(Bitmap, RejectsWhatItCannotRead)
{
    const std::string good = MakeBmp24(Solid(4, 3, {9, 9, 9}));
    // Copies the valid file and overwrites bytes at the given offset.
    auto with = [&good](size_t at, std::string bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
    const struct {
        std::string data;
        const char* message;
    } cases[] = {
        {"", "Bitmap image is not valid"},
        {"GIF89a" + good.substr(6), "Bitmap image is not valid"},
        {good.substr(0, good.size() - 1), "Bitmap image is not valid"},  // the last row is cut short
        {with(22, std::string(4, '\0')), "Bitmap image is not valid"},   // height 0
        {with(28, std::string("\x08\0", 2)), "Unsupported bitmap format: 8 bits per pixel (24 and 32 are supported)"},
        {with(30, std::string("\x01\0\0\0", 4)), "Unsupported bitmap format: compression 1"},
        {with(10, std::string("\xff\xff\xff\x7f", 4)), "Bitmap image is not valid"},  // pixels past the end
    };
    // Each input must raise an Error with exactly the listed message.
    for (const auto& c : cases) {
        try {
            DecodeBmp(c.data);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(ThumbnailRun, EachImageGetsItsOwnDirectoryAndARemadeThumbnailReplacesTheOld)
{
    WriteFile(images / "one/photo.png", MakePng({2, 1, PNG_COLOR_TYPE_RGB}, {1, 1, 1, 2, 2, 2}));
    WriteFile(images / "two/photo.png", MakePng({2, 1, PNG_COLOR_TYPE_RGB}, {3, 3, 3, 4, 4, 4}));
    QueueEntry& one = AddPath(images / "one/photo.png");
    QueueEntry& two = AddPath(images / "two/photo.png");
    Make(one, ThumbSettings{});
    Make(two, ThumbSettings{});
    EXPECT_EQ(one.ThumbName, "photo_thumb.png");
    EXPECT_EQ(two.ThumbName, "photo_thumb.png");
    // Equal names in two directories give the same thumbnail name. The paths still differ, because
    // ThumbnailDir derives the directory from the source's local path.
    EXPECT_NE(one.ThumbPath, two.ThumbPath);
    EXPECT_EQ(one.ThumbPath, ThumbnailDir(temp.Path(), one.LocalPath) + "photo_thumb.png");
    EXPECT_EQ(one.ThumbPath.rfind(temp.Path() + "/thumbnails/", 0), 0u);
    EXPECT_EQ(Pixel(ReadPng(ReadFile(one.ThumbPath)), 0, 0)[0], 1);
    EXPECT_EQ(Pixel(ReadPng(ReadFile(two.ThumbPath)), 0, 0)[0], 3);

    // Made again from a changed picture: the file is replaced.
    WriteFile(one.LocalPath, MakePng({2, 1, PNG_COLOR_TYPE_RGB}, {5, 5, 5, 6, 6, 6}));
    // Make is run again on an Uploaded entry and must leave it Made with new contents.
    one.ThumbState = ThumbStates::Uploaded;
    Make(one, ThumbSettings{});
    EXPECT_EQ(Pixel(ReadPng(ReadFile(one.ThumbPath)), 0, 0)[0], 5);

    // A failed attempt takes the old thumbnail away, and the entry no longer claims one.
    WriteFile(one.LocalPath, "not a picture");
    ThumbnailMaker maker(ThumbSettings{}, temp.Path());
    EXPECT_THROW(maker.Make(one), Error);
    EXPECT_EQ(one.ThumbState, ThumbStates::None);
    EXPECT_FALSE(Exists(one.ThumbPath));

    // Removing the last thumbnail also removes its emptied directory, but never the thumbnails
    // root.
    DeleteThumbnail(two.ThumbPath);
    EXPECT_FALSE(Exists(two.ThumbPath));
    EXPECT_FALSE(Exists(ThumbnailDir(temp.Path(), two.LocalPath))) << "the emptied directory goes too";
    EXPECT_TRUE(Exists(temp.Path() + "/thumbnails"));
}

namespace {
// Runs ThumbnailWorker on the calling thread's dispatcher and records what reaches the user.
struct RecordedRun {
    std::vector<std::string> progress;
    std::vector<std::string> boxes;
    int finished = 0;

    void Run(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir,
             std::function<void(ThumbnailWorker&, uint32_t)> onProgress = {})
    {
        InlineDispatcher dispatcher;
        // Every box must be an error with only an OK button. The handler replaces the current one
        // for the run and is put back afterwards.
        MessageBoxHandler previous = SetMessageBoxHandler([this](const std::string& text, int type, int buttons) {
            EXPECT_EQ(type, mb::ErrorBox);
            EXPECT_EQ(buttons, mb::Ok);
            boxes.push_back(text);
            return mb::IdOk;
        });
        // The events are moved into the worker's constructor, so the worker's address is known
        // only afterwards. OnProgress reads it through self to hand the worker to onProgress.
        ThumbnailWorker* self = nullptr;
        ThumbnailWorker::Events events;
        events.OnProgress = [&](uint32_t position, uint32_t count, const std::string& name) {
            progress.push_back(std::to_string(position) + "/" + std::to_string(count) + " " + name);
            if (onProgress) onProgress(*self, position);
        };
        events.OnFinished = [this] { ++finished; };
        ThumbnailWorker worker(queue, settings, tempDir, dispatcher, std::move(events));
        self = &worker;
        worker.Start();
        // WaitFor returns only once the worker has ended, so the handler is restored after every
        // box has been shown.
        worker.WaitFor();
        SetMessageBoxHandler(previous);
    }
};
}  // namespace

TEST_F(ThumbnailRun, ABadPictureCostsOnlyItsOwnThumbnailAndOneBoxNamesEveryFailure)
{
    QueueEntry& good = Add("a.jpg", MakeJpeg(Solid(640, 480, {10, 20, 30})));
    Add("notes.txt", "hello");
    QueueEntry& bad = Add("b.png", "\x89PNG\r\n\x1a\n but nothing else");
    QueueEntry& ink = Add("c.jpg", MakeJpeg(Solid(640, 480, {0, 0, 0, 0}), {.ColorSpace = 4}));
    QueueEntry& huge = Add("d.jpg", WithClaimedSize(MakeJpeg(Solid(16, 16, {1, 2, 3})), 30000, 30000));
    QueueEntry& later = Add("e.jpg", MakeJpeg(Solid(640, 480, {10, 20, 30})));
    RecordedRun run;
    run.Run(queue, ThumbSettings{}, temp.Path());

    // Entries after a failure are still made: later comes after both failing entries.
    for (QueueEntry* made : {&good, &ink, &later}) {
        EXPECT_EQ(made->ThumbState, ThumbStates::Made) << made->FileName;
        EXPECT_TRUE(Exists(made->ThumbPath)) << made->FileName;
    }
    EXPECT_EQ(bad.ThumbState, ThumbStates::None);
    EXPECT_EQ(huge.ThumbState, ThumbStates::None);
    // There is one progress line per entry, the text file included.
    EXPECT_EQ(run.progress.size(), 6u);
    // Both failures are gathered into one box, each section ending with Aborting., instead of one
    // box each.
    ASSERT_EQ(run.boxes.size(), 1u);
    const std::string& box = run.boxes[0];
    const std::string badHead = "An error occurred while resizing \"" + bad.LocalPath + "\":\n\n";
    const std::string hugeHead = "\n\nAborting.\n\nAn error occurred while resizing \"" + huge.LocalPath + "\":\n\n";
    EXPECT_EQ(box.rfind(badHead, 0), 0u) << box;
    EXPECT_GT(box.find(hugeHead), badHead.size() + 12) << "the failure's own message is in between: " << box;
    EXPECT_NE(box.find(hugeHead + "The picture is too large for a thumbnail: 30000 x 30000 pixels"), std::string::npos)
        << box;
    EXPECT_TRUE(box.ends_with("\n\nAborting.")) << box;
    EXPECT_EQ(run.finished, 1);
}

TEST_F(ThumbnailRun, MissingFilesAndOtherTypesAreSkippedSilently)
{
    Add("readme.txt", "text");
    QueueEntry& gone = Add("gone.png", MakePng({1, 1, PNG_COLOR_TYPE_RGB}, {1, 2, 3}));
    // The entry stays in the queue although its file is removed.
    std::filesystem::remove(gone.LocalPath);
    QueueEntry& upper = Add("SHOUT.JPEG", MakeJpeg(Solid(8, 8, {1, 2, 3})));
    RecordedRun run;
    run.Run(queue, ThumbSettings{}, temp.Path());
    EXPECT_EQ(run.progress.size(), 3u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.finished, 1);
    EXPECT_EQ(queue[0]->ThumbState, ThumbStates::None);
    EXPECT_EQ(gone.ThumbState, ThumbStates::None);
    EXPECT_EQ(upper.ThumbState, ThumbStates::Made);
    // The upper-case .JPEG is still treated as a JPEG. The extension in the thumbnail name comes
    // out in lower case, while the base name keeps its case.
    EXPECT_EQ(upper.ThumbName, "SHOUT_thumb.jpeg");
}

TEST_F(ThumbnailRun, StoppingFinishesTheCurrentEntryOnly)
{
    for (const char* name : {"a.png", "b.png", "c.png"}) Add(name, MakePng({1, 1, PNG_COLOR_TYPE_RGB}, {1, 2, 3}));
    RecordedRun run;
    // Positions count from 1, so stopping during the first report still lets the first entry be
    // made. No later entry reports or is made, and OnFinished still fires exactly once.
    run.Run(queue, ThumbSettings{}, temp.Path(), [](ThumbnailWorker& worker, uint32_t position) {
        if (position == 1) worker.Terminate();
    });
    EXPECT_EQ(queue[0]->ThumbState, ThumbStates::Made);
    EXPECT_EQ(queue[1]->ThumbState, ThumbStates::None);
    EXPECT_EQ(queue[2]->ThumbState, ThumbStates::None);
    EXPECT_EQ(run.progress.size(), 1u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.finished, 1);
}
