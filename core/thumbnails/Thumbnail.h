#pragma once
#include "core/queue/QueueEntry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cobaltern {

class InfoTextRenderer;
struct Raster;

// The settings that shape a thumbnail, as the settings store holds them.
struct ThumbSettings {
    std::string ThumbName = "$file_thumb$ext";  // "$file": name without extension, "$ext": extension
    int ThumbQuality = 90;                       // 1 to 100: JPEG quality and PNG compression
    int ThumbWidth = 300;                        // largest width and height
    int ThumbHeight = 200;
    bool ThumbInfo = true;   // the line with the image's size at the bottom
    bool ThumbFrame = true;  // a one-pixel black frame
};

// The picture formats that get thumbnails, by an entry's Extension.
enum class ImageKind { None, Bmp, Jpeg, Png };
ImageKind ImageKindOf(const std::string& extension);

// The pattern with every "$file" replaced by the file name without its last extension, then every
// "$ext" by the extension (lower case, with its dot).
std::string ThumbnailName(const std::string& pattern, const std::string& fileName, const std::string& extension);

// Size of the thumbnail of a width × height picture: reduced by the smaller of maxWidth / width
// and maxHeight / height, rounded half to even, never below 1 × 1. Copy when nothing needs
// reducing: the thumbnail is then the picture itself, without information line and frame.
struct ThumbGeometry {
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool Copy = false;
};
ThumbGeometry ThumbnailGeometry(uint32_t width, uint32_t height, int maxWidth, int maxHeight);

// Pictures with more pixels than this get no thumbnail. They are refused from their header, before
// anything is decoded, so that a small file claiming a huge picture cannot take gigabytes.
inline constexpr uint64_t MaxSourcePixels = 200'000'000;
// Raises Error naming the size when a width × height picture is over MaxSourcePixels.
void CheckPixelBudget(uint32_t width, uint32_t height);

// The zlib level of PNG thumbnails: 10 − Ceil(quality / 10), quality taken within 1 to 100.
int PngCompressionLevel(int quality);

// "%ux%u px - %u KiB" with the picture's size and the file's size in KiB, rounded up.
std::string InfoLineText(uint32_t width, uint32_t height, int64_t fileSize);

// A white band along the bottom, as high as a line of text plus 4 pixels, with the text centred
// in black 2 pixels above the bottom edge.
void DrawInfoLine(Raster& raster, const std::string& text, const InfoTextRenderer& font);

// The directory of one image's thumbnail: a sub-directory of the temporary directory named after
// the image's full path, so that two images with the same name never share a thumbnail file.
std::string ThumbnailDir(const std::string& tempDir, const std::string& localPath);

// The text of the box that ends a run: "An error occurred while resizing "<path>": ... Aborting."
std::string ResizeErrorText(const std::string& localPath, const std::string& message);

// Makes the thumbnails of one run, one entry at a time.
class ThumbnailMaker {
public:
    ThumbnailMaker(ThumbSettings settings, std::string tempDir);
    ~ThumbnailMaker();
    ThumbnailMaker(const ThumbnailMaker&) = delete;
    ThumbnailMaker& operator=(const ThumbnailMaker&) = delete;

    // Writes the entry's thumbnail and records it (ThumbName, ThumbPath, then ThumbState 1).
    // Returns false, leaving the entry alone, when its file is missing or is not a BMP, JPEG or
    // PNG picture. Raises Error when the picture cannot be read, reduced or saved.
    bool Make(QueueEntry& entry);

private:
    ThumbSettings settings_;
    std::string tempDir_;
    std::unique_ptr<InfoTextRenderer> font_;  // opened for the first information line
};

// Deletes a thumbnail file made by ThumbnailMaker, and its directory once that is empty. Missing
// files and failures are ignored: a leftover only takes room in the temporary directory.
void DeleteThumbnail(const std::string& thumbPath);

}  // namespace cobaltern
