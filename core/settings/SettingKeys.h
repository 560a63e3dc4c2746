#pragma once
#include <cstdint>
#include <string>

// The settings by name and type: code names a setting only through these constants, so that a
// mistyped name or a value of the wrong type does not compile. The names are those of config.xml.
namespace cobaltern {

template <typename T>
struct SettingKey {
    const char* Name;
};
using IntKey = SettingKey<int32_t>;
using BoolKey = SettingKey<bool>;
using TextKey = SettingKey<std::string>;

namespace setting {
inline constexpr TextKey Language {"Language"};
inline constexpr IntKey DefaultServer {"DefaultServer"};
inline constexpr IntKey DefaultTag {"DefaultTag"};
inline constexpr BoolKey AutoUpdate {"AutoUpdate"};
inline constexpr IntKey LastAnnouncementRead {"LastAnnouncementRead"};
inline constexpr IntKey Overwrite {"Overwrite"};
inline constexpr IntKey DirectoryCreation {"DirectoryCreation"};
inline constexpr IntKey TransferType {"TransferType"};
inline constexpr TextKey TransferTypeAsciiExtensions {"TransferTypeAsciiExtensions"};
inline constexpr TextKey ThumbName {"ThumbName"};
inline constexpr IntKey ThumbQuality {"ThumbQuality"};
inline constexpr IntKey ThumbDefaultAction {"ThumbDefaultAction"};
inline constexpr IntKey ThumbWidth {"ThumbWidth"};
inline constexpr IntKey ThumbHeight {"ThumbHeight"};
inline constexpr BoolKey ThumbInfo {"ThumbInfo"};
inline constexpr BoolKey ThumbFrame {"ThumbFrame"};
inline constexpr BoolKey Log {"Log"};
inline constexpr BoolKey Minimize {"Minimize"};
inline constexpr BoolKey AutoClose {"AutoClose"};
inline constexpr BoolKey AutoCloseCopy {"AutoCloseCopy"};
inline constexpr BoolKey KeepOpen {"KeepOpen"};
inline constexpr BoolKey RememberWindowPositions {"RememberWindowPositions"};
inline constexpr TextKey PassHash {"PassHash"};
inline constexpr BoolKey SimpleMenu {"SimpleMenu"};
inline constexpr BoolKey History {"History"};
inline constexpr IntKey ParallelTransfers {"ParallelTransfers"};
}  // namespace setting

}  // namespace cobaltern
