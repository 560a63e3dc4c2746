#pragma once

// The product's addresses on the web, in one place: the About window and the Help menu use them.
namespace cobaltern {

inline constexpr const char* WebsiteAddress = "https://www.cobaltern.invalid/";
inline constexpr const char* SupportForumsAddress = "https://forum.cobaltern.invalid/";

}  // namespace cobaltern
