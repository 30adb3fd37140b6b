// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QProcess>

#include <memory>

namespace dadav::host::platform {

// The shell's pages as Linux programs, started with argument lists and never through a shell:
// "ms-settings:startupapps" opens the autostart folder with xdg-open; "ms-screenclip:" starts the
// first screen clipping tool found on PATH for a region copied to the clipboard. Other targets, or
// no program to start, answer 2 (nothing handles it). Tools are looked up on PATH at each call.
class LinuxDesktopShell final : public DesktopShell {
public:
    LinuxDesktopShell();
    ~LinuxDesktopShell() override;

    [[nodiscard]] std::int64_t open(const QString& target, QWidget* parent) override;
    // Counts the clipboard's changes, starting at 1.
    [[nodiscard]] std::uint32_t clipboardSequenceNumber() override { return m_sequence; }
    [[nodiscard]] bool clipboardHasBitmap() override;
    // The clipping tool this shell started still runs.
    [[nodiscard]] bool clippingToolInForeground() override;
    [[nodiscard]] QString startupSettingsFailure() const override;
    [[nodiscard]] QString clippingFailure(std::int64_t code) const override;

private:
    std::uint32_t m_sequence = 1;
    QMetaObject::Connection m_clipboardChanged;
    std::unique_ptr<QProcess> m_tool;
};

// Linux programs have no package identity; every package call fails.
class LinuxPackageServices final : public PackageServices {
public:
    [[nodiscard]] std::int32_t currentPackageFullNameResult() override { return 15700; }
    [[nodiscard]] StartupTaskState startupTaskState(const QString&) override;
    [[nodiscard]] StartupTaskState requestEnableStartupTask(const QString&) override;
    void disableStartupTask(const QString&) override;
    [[nodiscard]] bool hasAppInstallerInfo() override;
    [[nodiscard]] UpdateAvailability checkUpdateAvailability() override;
    [[nodiscard]] bool signedByStore() override;
};

} // namespace dadav::host::platform
