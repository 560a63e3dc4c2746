/*
 * Makes the thumbnail of one queue entry's BMP, JPEG or PNG file and records it on the entry.
 * ThumbnailMaker::Make removes any earlier thumbnail, reads the picture's size, checks it against
 * MaxSourcePixels, lets ThumbnailGeometry choose the size, then scales, decorates and encodes.
 * Only after that does it create the directories, write the file and set the entry's thumbnail
 * fields. The helpers build the name, directory, information text and encoder settings, and
 * DeleteThumbnail removes a written file and its directory.
 */
#include "core/thumbnails/Thumbnail.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Error.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/Paths.h"
#include "core/thumbnails/BmpFile.h"
#include "core/thumbnails/InfoText.h"
#include "core/thumbnails/InputFile.h"
#include "core/thumbnails/JpegFile.h"
#include "core/thumbnails/PngFile.h"
#include "core/thumbnails/Raster.h"
#include "core/thumbnails/Resample.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

namespace {
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes just past the inserted text, so a replacement that itself contains `from`
    // is not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int JpegQuality(int quality)
{
    // Values outside 1 to 100 are pulled to the nearest end; PngCompressionLevel relies on this
    // too.
    return std::clamp(quality, 1, 100);
}

void MakeDir(const std::string& dir)
{
    // EEXIST counts as success, so calling this for a directory that is already there is harmless.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("Cannot create the directory \"" + dir + "\": " + std::strerror(errno));
}

// Writes the thumbnail; a file left half-written by a failure is removed.
void WriteThumbnailFile(const std::string& path, const std::string& data)
{
    auto fail = [&path]() {
        // errno is saved first because unlink may overwrite it before the message is built.
        const int saved = errno;
        unlink(path.c_str());
        throw Error("Cannot write \"" + path + "\": " + std::strerror(saved));
    };
    // O_NOFOLLOW makes the open fail if the last component is a symbolic link; O_TRUNC empties a
    // file left by an earlier run.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw Error("Cannot write \"" + path + "\": " + std::strerror(errno));
    // write may accept fewer bytes than asked, so the loop continues from `done` until everything
    // is out; EINTR simply retries.
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd.Get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail();
        done += static_cast<size_t>(n);
    }
    // A failing close can mean lost data, so it removes the file just as a failed write does.
    if (fd.Close() != 0) fail();
}

std::string Hex64(uint64_t v)
{
    char text[17];
    // Sixteen zero-padded hex digits plus the terminating NUL fill the 17 bytes exactly.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// FNV-1a: a stable name for an image's path, the same in every run.
uint64_t PathHash(const std::string& path)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    // unsigned char keeps bytes above 0x7f from sign-extending before the XOR.
    for (unsigned char c : path) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

uint32_t RoundedSize(uint32_t size, double ratio)
{
    // Example: 5 × 0.5 = 2.5 becomes 2, and 7 × 0.5 = 3.5 becomes 4.
    const double v = std::nearbyint(size * ratio);  // the default rounding mode: halves to even
    // A very thin picture can round to 0 on one side; it is raised to 1.
    return v < 1.0 ? 1u : static_cast<uint32_t>(v);
}
}  // namespace

ImageKind ImageKindOf(const std::string& extension)
{
    // The match is exact and case-sensitive, so ".JPG" gives None.
    if (extension == ".bmp") return ImageKind::Bmp;
    if (extension == ".jpg" || extension == ".jpeg") return ImageKind::Jpeg;
    if (extension == ".png") return ImageKind::Png;
    return ImageKind::None;
}

std::string ThumbnailName(const std::string& pattern, const std::string& fileName, const std::string& extension)
{
    // Only the last dot counts: "a.b.jpg" gives "a.b", and a name without a dot is used whole.
    const size_t dot = fileName.find_last_of('.');
    std::string name = pattern;
    ReplaceAll(name, "$file", dot == std::string::npos ? fileName : fileName.substr(0, dot));
    ReplaceAll(name, "$ext", extension);
    return name;
}

ThumbGeometry ThumbnailGeometry(uint32_t width, uint32_t height, int maxWidth, int maxHeight)
{
    // A picture with no pixels is passed through as a copy rather than divided by zero.
    if (width == 0 || height == 0) return {width, height, true};
    double ratio = 1.0;
    if (height > static_cast<int64_t>(maxHeight)) ratio = static_cast<double>(maxHeight) / height;
    // Example: 1000 × 100 with 300 × 200 keeps ratio 1 from the height, then 0.3 from the width,
    // giving 300 × 30.
    if (static_cast<double>(maxWidth) / width < ratio) ratio = static_cast<double>(maxWidth) / width;
    // A picture already within both limits is copied unchanged, with no information line or frame.
    if (ratio >= 1.0) return {width, height, true};
    return {RoundedSize(width, ratio), RoundedSize(height, ratio), false};
}

void CheckPixelBudget(uint32_t width, uint32_t height)
{
    // The product is taken in 64 bits so two large 32-bit sides cannot overflow.
    if (static_cast<uint64_t>(width) * height > MaxSourcePixels)
        throw Error("The picture is too large for a thumbnail: " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels (at most " + std::to_string(MaxSourcePixels / 1000000) +
                    " million).");
}

int PngCompressionLevel(int quality)
{
    // Example: quality 90 gives 10 − 99 / 10 = 1, 100 gives 0, and 1 gives 9.
    return 10 - (JpegQuality(quality) + 9) / 10;
}

std::string InfoLineText(uint32_t width, uint32_t height, int64_t fileSize)
{
    // A negative size counts as 0; 1025 bytes give 2 KiB.
    const uint64_t kib = (static_cast<uint64_t>(std::max<int64_t>(fileSize, 0)) + 1023) / 1024;
    return std::to_string(width) + "x" + std::to_string(height) + " px - " + std::to_string(kib) + " KiB";
}

void DrawInfoLine(Raster& raster, const std::string& text, const InfoTextRenderer& font)
{
    // Signed 64-bit values keep h − t − 4 and (w − u) / 2 from wrapping when the text is taller or
    // wider than the raster.
    const int64_t t = font.TextHeight(), u = font.TextWidth(text);
    const int64_t w = raster.Width, h = raster.Height;
    FillRect(raster, 0, h - t - 4, w, h, 255);
    font.Draw(raster, (w - u) / 2, h - t - 2, text);
}

std::string ThumbnailDir(const std::string& tempDir, const std::string& localPath)
{
    return WithSlash(tempDir) + "thumbnails/" + Hex64(PathHash(localPath)) + "/";
}

std::string ResizeErrorText(const std::string& localPath, const std::string& message)
{
    return "An error occurred while resizing \"" + localPath + "\":\n\n" + message + "\n\nAborting.";
}

// tempDir_ ends in a slash, so Make can append "thumbnails" directly.
ThumbnailMaker::ThumbnailMaker(ThumbSettings settings, std::string tempDir)
    : settings_(std::move(settings)), tempDir_(WithSlash(tempDir))
{
}

// Defined here, where InfoTextRenderer is complete, as the unique_ptr member requires.
ThumbnailMaker::~ThumbnailMaker() = default;

bool ThumbnailMaker::Make(QueueEntry& entry)
{
    const std::string name = ThumbnailName(settings_.ThumbName, entry.FileName, entry.Extension);
    const std::string dir = ThumbnailDir(tempDir_, entry.LocalPath);
    const std::string path = dir + name;
    struct stat st {};
    // A missing source returns before anything is deleted, so its old thumbnail stays.
    if (stat(entry.LocalPath.c_str(), &st) != 0) return false;
    // The old thumbnail goes now; an entry that pointed at it must not keep pointing at nothing
    // should this run fail or skip it.
    if (unlink(path.c_str()) == 0 && entry.ThumbState != ThumbStates::None && entry.ThumbPath == path)
        entry.ThumbState = ThumbStates::None;
    const ImageKind kind = ImageKindOf(entry.Extension);
    if (kind == ImageKind::None) return false;

    ThumbGeometry geometry;
    uint32_t width = 0, height = 0;
    Raster thumb;
    std::string encoded;
    // width and height are the source's, so the information line shows the original size; the font
    // is created on first use.
    auto decorate = [&] {
        if (settings_.ThumbInfo) {
            if (!font_) font_ = std::make_unique<InfoTextRenderer>();
            DrawInfoLine(thumb, InfoLineText(width, height, entry.Size), *font_);
        }
        if (settings_.ThumbFrame) DrawFrame(thumb);
    };
    switch (kind) {
    case ImageKind::Bmp: {
        {
            InputFile file(entry.LocalPath);
            char header[26];
            const size_t got = std::fread(header, 1, sizeof header, file.Get());
            // The header is read in its own scope so the file is closed before the whole file is
            // read; when BmpSize yields nothing, no budget check happens here.
            if (auto size = BmpSize(std::string_view(header, got))) CheckPixelBudget(size->first, size->second);
        }
        BmpPicture picture = DecodeBmp(ReadWholeFile(entry.LocalPath));
        width = picture.Image.Width, height = picture.Image.Height;
        geometry = ThumbnailGeometry(width, height, settings_.ThumbWidth, settings_.ThumbHeight);
        if (geometry.Copy) {
            thumb = std::move(picture.Image);
        } else {
            thumb = StretchNearest(width, height, picture.Image.Channels, RowsOf(picture.Image), geometry.Width,
                                   geometry.Height);
            decorate();
        }
        // The BMP is written with the source's bit count, whether copied or reduced.
        encoded = EncodeBmp(thumb, picture.BitCount);
        break;
    }
    case ImageKind::Jpeg: {
        JpegDecoder decoder(entry.LocalPath);
        width = decoder.Width(), height = decoder.Height();
        // The size comes from the header, so oversized JPEGs are refused before Decode.
        CheckPixelBudget(width, height);
        geometry = ThumbnailGeometry(width, height, settings_.ThumbWidth, settings_.ThumbHeight);
        if (geometry.Copy) {
            thumb = decoder.Decode();
        } else {
            thumb = decoder.DecodeStretched(geometry.Width, geometry.Height);
            decorate();
        }
        encoded = EncodeJpeg(thumb, JpegQuality(settings_.ThumbQuality));
        break;
    }
    case ImageKind::Png: {
        PngDecoder decoder(entry.LocalPath);
        width = decoder.Width(), height = decoder.Height();
        CheckPixelBudget(width, height);
        geometry = ThumbnailGeometry(width, height, settings_.ThumbWidth, settings_.ThumbHeight);
        const int level = PngCompressionLevel(settings_.ThumbQuality);
        if (geometry.Copy) {
            // A copy is recoded straight from the decoder at the new level; thumb stays empty.
            encoded = decoder.Recode(level);
        } else {
            thumb = decoder.DecodeResampled(geometry.Width, geometry.Height);
            decorate();
            encoded = EncodePng(thumb, level);
        }
        break;
    }
    // Already returned above; listed so the switch names every kind.
    case ImageKind::None:
        return false;
    }

    // mkdir makes one level at a time, so the parent goes first; nothing is created before
    // encoding succeeds.
    MakeDir(tempDir_ + "thumbnails");
    MakeDir(dir);
    WriteThumbnailFile(path, encoded);
    // The entry is updated only after the write, so an Error thrown earlier leaves these fields as
    // they were.
    entry.ThumbName = name;
    entry.ThumbPath = path;
    entry.ThumbState = ThumbStates::Made;
    return true;
}

void DeleteThumbnail(const std::string& thumbPath)
{
    unlink(thumbPath.c_str());
    const std::string dir = thumbPath.substr(0, thumbPath.find_last_of('/'));
    // Example: ".../thumbnails/<hash>/a.jpg" removes "<hash>" only when its parent ends in
    // "/thumbnails"; rmdir leaves a non-empty directory.
    if (dir.substr(0, dir.find_last_of('/')).ends_with("/thumbnails")) rmdir(dir.c_str());
}

}  // namespace cobaltern
