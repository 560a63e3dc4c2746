#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace cobaltern {

// A picture file opened for the decoders to stream from, closed when done. Raises Error with the
// reason when it cannot be opened.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    FILE* Get() const { return file_.get(); }

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file_;
};

}  // namespace cobaltern
