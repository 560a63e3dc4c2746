// Thumbnail speed: our thumbnail maker against vipsthumbnail and ImageMagick's convert, on 20
// JPEGs of 6000×4000 and 20 PNGs of 3000×2000 made for the run, all reduced to fit 300×200.
// Usage: thumbnail_bench [count]   (count of pictures per format, 20 unless given)
#include "core/queue/QueueEntry.h"
#include "core/thumbnails/JpegFile.h"
#include "core/thumbnails/PngFile.h"
#include "core/thumbnails/Raster.h"
#include "core/thumbnails/Thumbnail.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declares the process environment, which posix_spawnp passes on unchanged to each program Run
// starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Something like a photograph: smooth gradients with fine texture, different for every seed.
cobaltern::Raster Picture(uint32_t width, uint32_t height, uint32_t seed)
{
    cobaltern::Raster r(width, height, 3);
    // The seed goes into the start value of noise, so each seed gives a different texture.
    uint32_t noise = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = r.Row(y);
        for (uint32_t x = 0; x < width; ++x, p += 3) {
            noise = noise * 1103515245 + 12345;
            // noise takes a multiply-and-add step for every pixel, and its top four bits, 0 to 15,
            // are added to all three channels as fine grain.
            const uint32_t n = noise >> 28;
            // Red rises from left to right and is offset per seed; with width 6000, x = 3000 gives
            // 3000 * 255 / 6000 = 127 before the seed and noise are added.
            p[0] = static_cast<uint8_t>((x * 255 / width + seed * 11 + n) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / height + n) & 0xFF);
            // Blue forms a checkerboard of 40-pixel squares: at x = 45, y = 10, (1 ^ 0) * 7 gives
            // 7 plus the noise.
            p[2] = static_cast<uint8_t>((((x / 40) ^ (y / 40)) * 7 + n) & 0xFF);
        }
    }
    return r;
}

void Write(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Errors are checked only after the write, so an unopened file and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Runs a program with an argument vector; false when it cannot be started or fails.
bool Run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to /dev/null; standard error stays visible, so a tool's complaints
    // still show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks up a name without a slash on PATH; an exit by signal or with a non-zero
    // code also counts as failure.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The real program when a wrapper script stands earlier on PATH.
std::string Program(const std::string& name)
{
    // /usr/bin is tried before /bin; when neither holds an executable, the bare name is left to
    // the PATH lookup in Run.
    for (const char* dir : {"/usr/bin/", "/bin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return name;
}

double Seconds(const std::function<bool()>& work)
{
    const auto start = Clock::now();
    // A failed run gives -1 instead of a time, and Rate and best both treat any negative value as
    // failure.
    if (!work()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Rate(double seconds, size_t count)
{
    if (seconds < 0) return "failed";
    char text[32];
    // Pictures per second: 20 pictures in 4.00 s gives "5.00".
    std::snprintf(text, sizeof text, "%.2f", count / seconds);
    return text;
}

}  // namespace

int main(int argc, char* argv[])
{
    // A non-numeric argument makes strtoul return 0, so no pictures are made.
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    char tmpl[] = "/tmp/thumbnail-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl itself, so dir is the directory it actually created.
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    fs::create_directories(dir + "/out-vips");
    fs::create_directories(dir + "/out-convert");
    fs::create_directories(dir + "/temp");

    std::printf("thumbnail_bench: making %zu JPEGs of 6000x4000 and %zu PNGs of 3000x2000 in %s\n", count, count,
                dir.c_str());
    std::vector<std::string> jpegs, pngs;
    for (size_t i = 0; i < count; ++i) {
        jpegs.push_back(dir + "/photo" + std::to_string(i) + ".jpg");
        Write(jpegs.back(), cobaltern::EncodeJpeg(Picture(6000, 4000, static_cast<uint32_t>(i)), 90));
        pngs.push_back(dir + "/shot" + std::to_string(i) + ".png");
        Write(pngs.back(), cobaltern::EncodePng(Picture(3000, 2000, static_cast<uint32_t>(i + 100)), 6));
    }

    auto ours = [&](const std::vector<std::string>& files) {
        return Seconds([&] {
            // The maker is built inside the timed work, so its setup counts towards our time, and
            // one maker serves every file.
            cobaltern::ThumbnailMaker maker(cobaltern::ThumbSettings{}, dir + "/temp");
            for (const auto& f : files) {
                cobaltern::QueueEntry entry;
                entry.InitFromPath(f, 0);
                // The first failure ends the round, and the whole round is then reported as
                // failed.
                if (!maker.Make(entry)) return false;
            }
            return true;
        });
    };
    auto vips = [&](const std::vector<std::string>& files) {
        // One vipsthumbnail process handles all files, with each output named after its input;
        // convert below starts one process per picture.
        std::vector<std::string> command = {Program("vipsthumbnail"), "-s", "300x200", "-o", dir + "/out-vips/%s.jpg[Q=90]"};
        command.insert(command.end(), files.begin(), files.end());
        return Seconds([&] { return Run(command); });
    };
    auto convert = [&](const std::vector<std::string>& files) {
        return Seconds([&] {
            for (const auto& f : files)
                if (!Run({Program("convert"), f, "-thumbnail", "300x200",
                          dir + "/out-convert/" + fs::path(f).filename().string()}))
                    return false;
            return true;
        });
    };

    // The machine may be shared: the fast contenders run in alternating rounds and keep their best.
    struct Row {
        std::string name;
        std::function<double(const std::vector<std::string>&)> run;
        int rounds;
        // Best time in seconds for each format, and -1 while no round has succeeded.
        double jpeg = -1, png = -1;
    };
    std::vector<Row> rows = {{"cobaltern", ours, 3}, {"vipsthumbnail -s 300x200", vips, 3}, {"convert -thumbnail 300x200", convert, 1}};
    auto best = [](double current, double measured) {
        // Failed measurements never replace a time: -1 then 2.5 gives 2.5, 2.1 then gives 2.1, and
        // a later -1 leaves 2.1.
        return measured < 0 ? current : current < 0 ? measured : std::min(current, measured);
    };
    // Three rounds, each running every contender in list order; convert has one round, so it runs
    // only in the first.
    for (int round = 0; round < 3; ++round)
        for (Row& r : rows)
            if (round < r.rounds) {
                r.jpeg = best(r.jpeg, r.run(jpegs));
                r.png = best(r.png, r.run(pngs));
            }

    std::printf("\n%-28s %12s %12s\n", "images per second", "JPEG", "PNG");
    for (const auto& r : rows) std::printf("%-28s %12s %12s\n", r.name.c_str(), Rate(r.jpeg, count).c_str(), Rate(r.png, count).c_str());
    // These are times, not rates, so ours no longer than vips' means a rate at least as high: ours
    // 4.0 s and vips 5.0 s for 20 JPEGs is 5.00 against 4.00, which is met.
    const bool target = rows[0].jpeg > 0 && rows[1].jpeg > 0 && rows[0].jpeg <= rows[1].jpeg;
    std::printf("\nJPEG target (at least vipsthumbnail's rate): %s\n", target ? "met" : "NOT met");
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing, so the exit code still reflects
    // the target.
    fs::remove_all(dir, ec);
    return target ? 0 : 2;
}
