/*
 * Wraps an optional INI file of window positions. When the file cannot be opened, the store is
 * absent: reads return nothing, writes are ignored and Save does nothing. The settings store saves
 * only when Changed reports a write.
 */
#include "core/settings/WindowPositionStore.h"

#include "core/platform/Error.h"
#include "core/platform/IniFile.h"
#include "core/settings/ConfigLocation.h"

#include <limits>

namespace cobaltern {

WindowPositionStore::WindowPositionStore() = default;

WindowPositionStore::WindowPositionStore(const std::string& path)
{
    try {
        file_ = std::make_unique<IniFile>(path);
    } catch (const Error&) {
        // An unreadable file means no store rather than an error for the settings store that
        // builds this one.
        file_.reset();
    }
}

WindowPositionStore::~WindowPositionStore() = default;
WindowPositionStore::WindowPositionStore(WindowPositionStore&&) noexcept = default;
WindowPositionStore& WindowPositionStore::operator=(WindowPositionStore&&) noexcept = default;

std::optional<int> WindowPositionStore::Value(const std::string& section, const std::string& key) const
{
    if (!file_) return std::nullopt;
    auto value = file_->ReadInt(section, key);
    // A value that is missing or outside int's range reads as absent.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

void WindowPositionStore::SetValue(const std::string& section, const std::string& key, int value)
{
    // Without a file, changed_ stays false, so the settings store's destructor skips saving.
    if (!file_) return;
    file_->WriteInt(section, key, value);
    changed_ = true;
}

void WindowPositionStore::Save()
{
    if (!file_) return;
    const std::string& path = file_->Path();
    // The directory part keeps its trailing slash. A path with no slash gives an empty directory
    // part, since npos + 1 wraps to 0.
    MakeConfigDir(path.substr(0, path.rfind('/') + 1));
    file_->Save(false);
}

}  // namespace cobaltern
