// A console program whose output is scripted, for tests of the console driver and as a stand-in
// for psftp where the real one cannot be made to misbehave (silence, garbage, a sudden end).
//
// The script is the file named by $SCRIPTED_CONSOLE_SCRIPT, one action per line:
//   out TEXT      write TEXT to standard output (escapes \n \r \\ \e), flushed
//   err TEXT      the same on standard error
//   read          wait for one line on standard input
//   expect TEXT   wait for one line on standard input; exit 3 unless it equals TEXT
//   echo          read one line and write "got:" + line + "\n"
//   args FILE     write the arguments to FILE, one per line, then "session-leader=0|1", then for
//                 the file after -pwfile: "pwfile-mode=OOO" and "pwfile=CONTENT"
//   fds           write "fds=N\n": the number of open descriptors
//   pid FILE      write the process id to FILE
//   ignore-term   ignore SIGTERM from now on
//   hang          read standard input until it ends, then exit 0
//   block         wait for a signal, forever (does not notice the end of standard input)
//   exit N        exit with code N
// At the end of the script the program exits 0.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        default: out += text[i]; break;
        }
    }
    return out;
}

void Write(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::exit(4);
        done += static_cast<size_t>(n);
    }
}

// Reads one line byte by byte, so that nothing after it is taken from the pipe.
bool ReadLine(std::string& line)
{
    line.clear();
    char c;
    for (;;) {
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        line += c;
    }
}

int CountDescriptors()
{
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++count;
        closedir(d);
        --count;  // the directory's own descriptor
    }
    return count;
}

}  // namespace

int main(int argc, char* argv[])
{
    const char* scriptPath = std::getenv("SCRIPTED_CONSOLE_SCRIPT");
    if (!scriptPath) {
        std::fprintf(stderr, "SCRIPTED_CONSOLE_SCRIPT is not set\n");
        return 2;
    }
    std::stringstream script;
    script << std::ifstream(scriptPath).rdbuf();  // read whole and closed: "fds" counts only inherited ones
    std::string action;
    while (std::getline(script, action)) {
        std::string word = action.substr(0, action.find(' '));
        std::string rest = action.size() > word.size() ? action.substr(word.size() + 1) : "";
        std::string line;
        if (word == "out") {
            Write(1, Unescape(rest));
        } else if (word == "err") {
            Write(2, Unescape(rest));
        } else if (word == "read") {
            ReadLine(line);
        } else if (word == "expect") {
            if (!ReadLine(line) || line != rest) return 3;
        } else if (word == "echo") {
            ReadLine(line);
            Write(1, "got:" + line + "\n");
        } else if (word == "args") {
            std::ofstream out(rest);
            std::string pwfile;
            for (int i = 0; i < argc; ++i) {
                out << argv[i] << "\n";
                if (std::string(argv[i]) == "-pwfile" && i + 1 < argc) pwfile = argv[i + 1];
            }
            out << "session-leader=" << (getsid(0) == getpid() ? 1 : 0) << "\n";
            if (!pwfile.empty()) {
                struct stat st {};
                stat(pwfile.c_str(), &st);
                std::ifstream in(pwfile);
                std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                char mode[8];
                std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
                out << "pwfile-mode=" << mode << "\npwfile=" << content << "\n";
            }
        } else if (word == "pid") {
            std::ofstream(rest) << getpid() << "\n";
        } else if (word == "fds") {
            Write(1, "fds=" + std::to_string(CountDescriptors()) + "\n");
        } else if (word == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (word == "hang") {
            while (ReadLine(line)) {
            }
            return 0;
        } else if (word == "block") {
            for (;;) pause();
        } else if (word == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    return 0;
}
