#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cobaltern {

// An INI file held in memory: "[section]" lines, then "name=value" lines. Section and value
// names compare without regard to letter case; values are kept as text.
class IniFile {
public:
    // Reads the file when it exists; a missing file is an empty one. Raises Error when the file
    // exists but cannot be read.
    explicit IniFile(std::string path);
    virtual ~IniFile() = default;

    const std::string& Path() const { return path_; }
    bool HasSection(const std::string& section) const;
    std::optional<std::string> ReadString(const std::string& section, const std::string& name) const;
    // A value that is a decimal number, else nothing.
    std::optional<int64_t> ReadInt(const std::string& section, const std::string& name) const;
    void WriteString(const std::string& section, const std::string& name, const std::string& value);
    void WriteInt(const std::string& section, const std::string& name, int64_t value);
    // Writes the whole content atomically with mode 0600; raises Error when that fails.
    // createDirs: create missing parent directories first.
    void Save(bool createDirs) const;

protected:
    // For subclasses that treat an unreadable file as empty.
    struct Unread {};
    IniFile(std::string path, Unread) : path_(std::move(path)) {}
    void Parse(const std::string& text);

private:
    struct CaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Section = std::map<std::string, std::string, CaseLess>;

    std::string path_;
    std::map<std::string, Section, CaseLess> sections_;
};

}  // namespace cobaltern
