/*
 * Backs the helpers every fuzz target shares: one scratch directory per process, a file writer
 * into it, a silent message-box handler and a line splitter. WriteScratchFile goes through
 * ScratchDir, so the first write creates the directory and moves HOME, XDG_CONFIG_HOME and TMPDIR
 * before any reader under test looks at them.
 */
#include "fuzz/FuzzSupport.h"

#include "core/platform/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace cobaltern::fuzz {

const std::string& ScratchDir()
{
    // The lambda runs once, on the first call; a failing mkdtemp throws out of that first call
    // instead of leaving a half-made directory name behind.
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in
        // place, which is why the string's own buffer is passed.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cobaltern-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the scratch directory");
        setenv("HOME", pattern.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
        setenv("TMPDIR", pattern.c_str(), 1);
        // Removed at exit; what a reader leaves inside is small and removed with it.
        static const std::string removeCommand = "rm -rf '" + pattern + "'";
        std::atexit([] { [[maybe_unused]] int ignored = std::system(removeCommand.c_str()); });
        return pattern + "/";
    }();
    return dir;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    std::string path = ScratchDir() + name;
    // O_TRUNC matters: each input reuses the same name, and a shorter input must not keep the tail
    // of the one before.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    // Loops over short writes; a write returning zero is treated as a failure so the loop cannot
    // spin.
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

void SilenceMessageBoxes()
{
    SetMessageBoxHandler([](const std::string&, int, int buttons) { return CautiousAnswer(buttons); });
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        // A final piece without '\n' is kept, an empty one is not: "a\nb\n" gives {"a","b"},
        // "a\n\nb" gives {"a","","b"}, and empty input gives no lines.
        if (nl == std::string_view::npos) {
            if (start < text.size()) lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

}  // namespace cobaltern::fuzz
