#pragma once
#include <memory>
#include <optional>
#include <string>

namespace cobaltern {

class IniFile;

// The window positions of a settings store (positions.ini beside config.xml), kept in memory
// and written only when asked to.
class WindowPositionStore {
public:
    // No store: nothing is read or kept.
    WindowPositionStore();
    // Reads the file when there is one; a file that cannot be read means no store at all.
    explicit WindowPositionStore(const std::string& path);
    ~WindowPositionStore();
    WindowPositionStore(WindowPositionStore&&) noexcept;
    WindowPositionStore& operator=(WindowPositionStore&&) noexcept;

    bool Available() const { return file_ != nullptr; }
    // A stored value of a section, if there is one.
    std::optional<int> Value(const std::string& section, const std::string& key) const;
    void SetValue(const std::string& section, const std::string& key, int value);
    // Whether a value was set since the file was read.
    bool Changed() const { return changed_; }
    // Writes the file, making a missing configuration directory first; raises Error.
    void Save();

private:
    std::unique_ptr<IniFile> file_;
    bool changed_ = false;
};

}  // namespace cobaltern
