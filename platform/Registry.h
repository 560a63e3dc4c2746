#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Stand-in for the system registry: one INI file per root, one section per key path as it is
// written ("[Software\Cobaltern]"), "@" naming a key's default value, numbers in decimal.
namespace cobaltern {

enum class RegistryRoot { CurrentUser, LocalMachine };

class RegistryFile {
public:
    // Reads the file of a root; a missing or unreadable file is an empty registry.
    explicit RegistryFile(RegistryRoot root);
    // Reads a file given by its path (tests and tools).
    explicit RegistryFile(std::string path);

    // $XDG_CONFIG_HOME/Cobaltern/registry.ini, or /etc/xdg/Cobaltern/registry.ini (overridable
    // with COBALTERN_SYSTEM_REGISTRY_DIR).
    static std::string PathOf(RegistryRoot root);

    const std::string& Path() const { return path_; }
    // Key and value names compare without regard to letter case, as the registry's do.
    bool HasKey(const std::string& key) const;
    std::optional<std::string> ReadString(const std::string& key, const std::string& name) const;
    std::optional<int64_t> ReadInt(const std::string& key, const std::string& name) const;
    void WriteString(const std::string& key, const std::string& name, const std::string& value);
    void WriteInt(const std::string& key, const std::string& name, int64_t value);
    // Writes the file atomically; raises Error when that fails.
    void Save() const;

    static constexpr const char* DefaultValue = "@";

private:
    struct CaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Section = std::map<std::string, std::string, CaseLess>;
    void Load();

    std::string path_;
    std::map<std::string, Section, CaseLess> keys_;
};

}  // namespace cobaltern
