#pragma once
// The door's version and release date, written in this one place: the
// banners, the help, the log headings and the package (CMakeLists.txt reads it).
#include <string_view>

#define VTVR_VERSION "1.4c"
#define VTVR_RELEASE_DATE "10-25-93"

namespace vtvr {

inline constexpr std::string_view kProgramVersion = VTVR_VERSION;
inline constexpr std::string_view kReleaseDate = VTVR_RELEASE_DATE;

}  // namespace vtvr
