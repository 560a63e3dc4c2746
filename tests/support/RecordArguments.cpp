// Stands in for the program in the extension's tests: records its arguments (each ended by a NUL
// byte) and its working directory in the file named by COBALTERN_STANDIN_RECORD, written whole
// by a rename so that a waiting test never reads half of it. The descriptors it inherited beyond
// the standard three go to the same name with ".fds" first.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

int main(int argc, char* argv[])
{
    const char* record = std::getenv("COBALTERN_STANDIN_RECORD");
    if (!record) return 2;
    std::string fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(dir)) fds += std::string(entry->d_name) + " ";
        }
        closedir(dir);
    }
    if (FILE* f = std::fopen((std::string(record) + ".fds").c_str(), "wb")) {
        std::fputs(fds.c_str(), f);
        std::fclose(f);
    }
    std::string data;
    char cwd[4096];
    data += getcwd(cwd, sizeof cwd) ? cwd : "?";
    data += '\0';
    for (int i = 1; i < argc; ++i) {
        data += argv[i];
        data += '\0';
    }
    const std::string temporary = std::string(record) + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return 3;
    std::fwrite(data.data(), 1, data.size(), f);
    if (std::fclose(f) != 0) return 3;
    return std::rename(temporary.c_str(), record) == 0 ? 0 : 3;
}
