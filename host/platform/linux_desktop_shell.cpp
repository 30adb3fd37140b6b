// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/linux_desktop_shell.h"

#include "host/platform/xdg_autostart.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>

#include <stdexcept>

namespace dadav::host::platform {

namespace {

constexpr std::int64_t kStarted = 33;
constexpr std::int64_t kNothingHandlesIt = 2;

struct ClippingTool {
    const char* program;
    QStringList arguments;
};

// Region selection, copied to the clipboard.
const std::vector<ClippingTool>& clippingTools() {
    static const std::vector<ClippingTool> tools = {
        {"gnome-screenshot", {QStringLiteral("--area"), QStringLiteral("--clipboard")}},
        {"spectacle",
         {QStringLiteral("--region"), QStringLiteral("--background"), QStringLiteral("--copy-image"),
          QStringLiteral("--nonotify")}},
        {"xfce4-screenshooter", {QStringLiteral("--region"), QStringLiteral("--clipboard")}},
    };
    return tools;
}

[[noreturn]] void noPackage() {
    throw std::runtime_error("no package identity");
}

} // namespace

LinuxDesktopShell::LinuxDesktopShell() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        m_clipboardChanged =
            QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [this] { ++m_sequence; });
}

LinuxDesktopShell::~LinuxDesktopShell() {
    QObject::disconnect(m_clipboardChanged);
    if (m_tool) {
        // The tool belongs to the user's session, not to this program's lifetime.
        m_tool->setParent(nullptr);
        m_tool.release()->deleteLater();
    }
}

std::int64_t LinuxDesktopShell::open(const QString& target, QWidget*) {
    if (target == QLatin1String("ms-settings:startupapps")) {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        const QString folder = XdgAutostart().folder();
        if (opener.isEmpty() || !QDir().mkpath(folder))
            return kNothingHandlesIt;
        return QProcess::startDetached(opener, {folder}) ? kStarted : kNothingHandlesIt;
    }
    if (target.startsWith(QLatin1String("ms-screenclip:"))) {
        for (const ClippingTool& tool : clippingTools()) {
            const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool.program));
            if (program.isEmpty())
                continue;
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(program, tool.arguments);
            if (!process->waitForStarted(3000))
                continue;
            m_tool = std::move(process);
            return kStarted;
        }
    }
    return kNothingHandlesIt;
}

bool LinuxDesktopShell::clipboardHasBitmap() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasImage();
}

bool LinuxDesktopShell::clippingToolInForeground() {
    return m_tool && m_tool->state() != QProcess::NotRunning;
}

QString LinuxDesktopShell::startupSettingsFailure() const {
    return QStringLiteral("Could not open your desktop's autostart folder.");
}

QString LinuxDesktopShell::clippingFailure(std::int64_t) const {
    // Nothing else fails here: none of the tools is installed, or none of them started.
    return QStringLiteral("No screenshot tool could start. Install GNOME Screenshot, Spectacle or the Xfce "
                          "screenshooter, then try again.");
}

PackageServices::StartupTaskState LinuxPackageServices::startupTaskState(const QString&) {
    noPackage();
}
PackageServices::StartupTaskState LinuxPackageServices::requestEnableStartupTask(const QString&) {
    noPackage();
}
void LinuxPackageServices::disableStartupTask(const QString&) {
    noPackage();
}
bool LinuxPackageServices::hasAppInstallerInfo() {
    noPackage();
}
PackageServices::UpdateAvailability LinuxPackageServices::checkUpdateAvailability() {
    noPackage();
}
bool LinuxPackageServices::signedByStore() {
    noPackage();
}

} // namespace dadav::host::platform
