// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dadav {

// The app's version and build number, as the library reports it and crash reports carry it.
inline constexpr const char* kAppVersion = "1.0.172+222";
inline constexpr const char* kAppRelease = "dadav-desktop@1.0.172+222";
inline constexpr const char* kAppBuild = "222";

} // namespace dadav
