// Time of one context-menu request ("Upload with Cobaltern" asked for by the file manager) with
// a config.xml of 100 servers with 100 folders each: when the file is unchanged (a time query
// only) and when it changed (read, parse and menu build).
//   context_menu_bench [servers] [folders]   (default 100 100)
#include "core/context_menu/ContextMenuConfig.h"
#include "core/context_menu/ContextMenuModule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Taking the vector by value means sorting leaves the caller's samples untouched. With an even
// count it takes the upper middle.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sets both access and modification time to a whole second. Each call with a new value gives
// config.xml a distinct time.
void Touch(const std::string& path, int64_t seconds)
{
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

int main(int argc, char* argv[])
{
    const int servers = argc > 1 ? std::atoi(argv[1]) : 100;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 100;
    char tmpl[] = "/tmp/cobaltern-menu-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique name and creates the directory.
    const fs::path root = mkdtemp(tmpl);
    // Config lookup is redirected into the temporary root. The registry.ini written below names
    // root/program as the program directory and root as ConfigDir, so the module reads
    // root/config.xml.
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("COBALTERN_SYSTEM_REGISTRY_DIR", (root / "etc").c_str(), 1);
    fs::create_directories(root / "xdg/Cobaltern");
    fs::create_directories(root / "program");
    std::ofstream(root / "xdg/Cobaltern/registry.ini") << "[Software\\Cobaltern]\n@=" << (root / "program").string()
                                                      << "\nConfigDir=" << root.string() << "\n";
    const std::string config = (root / "config.xml").string();
    {
        std::ofstream out(config);
        out << "<Cobaltern><Settings/><Servers>\n";
        for (int s = 0; s < servers; ++s) {
            // Protocol cycles through 0, 1 and 2, and every server carries an AutoSort rule, so
            // the menu build has them to process.
            out << "<Server Protocol=\"" << s % 3 << "\" Description=\"Server " << s << "\" AutoSort=\"jpg=i\"><Folders>";
            for (int f = 0; f < folders; ++f) out << "<Folder Name=\"folder " << f << "\"/>";
            out << "</Folders></Server>\n";
        }
        out << "</Servers></Cobaltern>\n";
    }
    const auto size = fs::file_size(config);

    // The callback does nothing, so only the menu request itself is timed.
    cobaltern::contextmenu::ContextMenuModule module("/", [](const std::string&, const std::vector<std::string>&,
                                                             const std::string&) {});
    // Each changed request first advances the time by one second, giving 50 distinct modification
    // times that each look like a changed file.
    int64_t time = 1000000000;
    std::vector<double> changed, unchanged;
    for (int i = 0; i < 50; ++i) {
        Touch(config, ++time);
        const auto start = Clock::now();
        module.PopupMenu1Popup();
        changed.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // No touch here, so each of these requests sees an unchanged file and costs only the time
    // query.
    for (int i = 0; i < 20000; ++i) {
        const auto start = Clock::now();
        module.PopupMenu1Popup();
        unchanged.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Comparing ParseCount with the 50 changed requests shows whether any unchanged request parsed
    // again.
    std::printf("config.xml: %d servers x %d folders, %ju bytes; %d parses for %zu requests\n", servers, folders,
                static_cast<uintmax_t>(size), module.LoadedSettings()->ParseCount(), changed.size() + unchanged.size());
    std::printf("menu request, config.xml changed:   median %.1f us (min %.1f us)\n", Median(changed),
                *std::min_element(changed.begin(), changed.end()));
    std::printf("menu request, config.xml unchanged: median %.2f us (min %.2f us)\n", Median(unchanged),
                *std::min_element(unchanged.begin(), unchanged.end()));
    fs::remove_all(root);
    return 0;
}
