// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

namespace dadav::host::platform {

// Launch at login as the XDG autostart entry "DADAV.desktop" in $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart). The stored command is the entry's Exec value: the executable's path as one
// quoted argument, escaped by the desktop-entry rules so that no folder name can add arguments,
// expand variables or field codes.
class XdgAutostart final : public RunAtLogin {
public:
    // The folder from the environment, read at each call.
    XdgAutostart() = default;
    explicit XdgAutostart(QString folder)
        : m_folder(std::move(folder)) {}

    [[nodiscard]] Read read() override;
    [[nodiscard]] Result write(const QString& command) override;
    [[nodiscard]] Result remove() override;
    [[nodiscard]] QString commandFor(const QString& executablePath) const override;

    [[nodiscard]] QString folder() const;
    [[nodiscard]] QString entryPath() const;

private:
    QString m_folder;
};

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
[[nodiscard]] QString configHome();

// The value of a desktop-entry string key, escaped and unescaped (\s, \n, \t, \r, \\).
[[nodiscard]] QString escapeDesktopEntryString(const QString& value);
[[nodiscard]] QString unescapeDesktopEntryString(const QString& value);

} // namespace dadav::host::platform
