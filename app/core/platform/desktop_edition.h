// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dadav {

// The desktop system a build runs on. A sentence that names one of the system's own tools (its
// screenshot tool, its startup settings, its modifier keys, its sign-in prompt) has one wording per
// edition, so that each build names the tools its members have.
enum class DesktopEdition { Windows, Linux };

inline constexpr DesktopEdition kThisDesktopEdition =
#ifdef Q_OS_WIN
    DesktopEdition::Windows;
#else
    DesktopEdition::Linux;
#endif

struct EditionWording {
    const char16_t* windows = u"";
    const char16_t* linuxDesktop = u"";
};

// The wording of `edition` (this build's unless told).
[[nodiscard]] inline QString onDesktop(const EditionWording& wording,
                                       DesktopEdition edition = kThisDesktopEdition) {
    return QString::fromUtf16(edition == DesktopEdition::Windows ? wording.windows : wording.linuxDesktop);
}

} // namespace dadav
