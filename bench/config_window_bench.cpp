// The configuration window with a large catalogue: 1,000 servers of 100 folders each. Measures
// opening the window (tree and default-server box built, shown) and "OK" writing config.xml, with
// one server edited and with every server touched. Median and worst of several runs.
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/config_window/ConfigWindow.h"
#include "gui/config_window/ServersPage.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace cobaltern;

namespace {

constexpr int Servers = 1000, TopFolders = 10, SubFolders = 9;  // 10 + 10 × 9 = 100 folders per server

// Builds the whole file as one string. Servers alternate Protocol 0 and 1, all on port 21, so the
// file has both kinds.
void WriteCatalogue(const std::string& path)
{
    std::string xml = "<Cobaltern Version=\"1.2\"><Settings><AutoUpdate>False</AutoUpdate></Settings><Servers>\n";
    for (int s = 0; s < Servers; ++s) {
        xml += "<Server Protocol=\"" + std::to_string(s % 2) + "\" Description=\"Server " + std::to_string(s) +
               "\" Hostname=\"host" + std::to_string(s) + ".example.org\" Port=\"21\"><Folders>";
        for (int t = 0; t < TopFolders; ++t) {
            xml += "<Folder Name=\"folder " + std::to_string(t) + "\">";
            for (int u = 0; u < SubFolders; ++u) xml += "<Folder Name=\"sub " + std::to_string(u) + "\"/>";
            xml += "</Folder>";
        }
        xml += "</Folders></Server>\n";
    }
    xml += "</Servers></Cobaltern>\n";
    std::ofstream(path) << xml;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU time of this thread: on a loaded shared machine, what the work itself costs.
double CpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Samples of one measure. Median sorts in place and takes the upper middle, e.g. the third of five
// or the third of four. Worst needs at least one sample.
struct Figures {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double Median()
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    double Worst() { return *std::max_element(values.begin(), values.end()); }
};

}  // namespace

int main(int argc, char* argv[])
{
    // The offscreen platform lets the bench run without a display. Line-buffered stdout makes each
    // result line appear as soon as it is printed, even when piped.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The work directory is named after the process id. XDG_CONFIG_HOME and TMPDIR point inside
    // it, so settings and temporary files land there and go with the final remove_all.
    const fs::path dir = fs::temp_directory_path() / ("cobaltern-cfgbench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "xdg");
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    QApplication app(argc, argv);
    // Any message box is printed to stderr and answered with CautiousAnswer instead of waiting for
    // a click.
    SetMessageBoxHandler([](const std::string& text, int, int buttons) {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return CautiousAnswer(buttons);
    });
    const std::string configDir = (dir / "config").string() + "/";
    WriteCatalogue(configDir + "config.xml");
    std::printf("catalogue: %d servers x %d folders, config.xml %.1f MiB\n", Servers, TopFolders * (SubFolders + 1),
                fs::file_size(configDir + "config.xml") / 1048576.0);

    // The number of runs comes from the first argument, default 5.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    Figures load, open, okOne, okAll, openCpu, okOneCpu, okAllCpu;
    for (int run = 0; run < runs; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        Settings cfg(configDir);
        cfg.LoadConfig(true);
        load.Add(Seconds(t0));

        // Each run opens two windows: the first commits one edited server, the second every
        // server.
        for (const bool everyServer : {false, true}) {
            t0 = std::chrono::steady_clock::now();
            double c0 = CpuSeconds();
            ConfigWindow window(cfg);
            window.show();
            // One pass of the event loop lets the shown window lay out and paint before the open
            // time is taken.
            QCoreApplication::processEvents();
            open.Add(Seconds(t0));
            openCpu.Add(CpuSeconds() - c0);
            auto* tree = window.findChild<QTreeWidget*>();
            // The children of the first top-level item are the servers; any other count means the
            // catalogue did not load in full.
            if (tree->topLevelItem(0)->childCount() != Servers) {
                std::fprintf(stderr, "the tree does not show every server\n");
                return 1;
            }
            // Edit one server as a user would; or touch every one, the most "OK" can have to commit.
            tree->setCurrentItem(tree->topLevelItem(0)->child(0));
            QLineEdit* defaultDir = nullptr;
            // The field is found by its accessible name; if several match, the last one wins.
            for (QLineEdit* field : window.findChildren<QLineEdit*>())
                if (field->accessibleName() == QStringLiteral("Default Directory")) defaultDir = field;
            defaultDir->setText(QStringLiteral("incoming"));
            // setText does not emit textEdited, which Qt sends only for user edits, so the signal
            // is emitted by hand to reach the page's edit handling.
            Q_EMIT defaultDir->textEdited(defaultDir->text());
            if (everyServer)
                for (const auto& item : cfg.Servers())
                    window.Servers().WorkingCopy(static_cast<ServerRecord&>(*item).ID, WorkingCopies::AnyKind);
            t0 = std::chrono::steady_clock::now();
            c0 = CpuSeconds();
            window.Save();
            (everyServer ? okAll : okOne).Add(Seconds(t0));
            (everyServer ? okAllCpu : okOneCpu).Add(CpuSeconds() - c0);
            // Save is expected to close the window as "OK" does; a visible window means it did
            // not.
            if (window.isVisible()) {
                std::fprintf(stderr, "OK did not close the window\n");
                return 1;
            }
        }
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("settings store load:          median %.3f s, worst %.3f s\n", load.Median(), load.Worst());
    std::printf("open the window (tree shown): median %.3f s, worst %.3f s (CPU median %.3f s)\n", open.Median(),
                open.Worst(), openCpu.Median());
    std::printf("OK, one server edited:        median %.3f s, worst %.3f s (CPU median %.3f s)\n", okOne.Median(),
                okOne.Worst(), okOneCpu.Median());
    std::printf("OK, every server touched:     median %.3f s, worst %.3f s (CPU median %.3f s)\n", okAll.Median(),
                okAll.Worst(), okAllCpu.Median());
    // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB.
    std::printf("peak memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    fs::remove_all(dir);
    return 0;
}
