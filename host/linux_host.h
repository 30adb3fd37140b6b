// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace dadav::host {

// The host program over this system's own services, made once: the program's main runs it with
// Qt's message loop, and the end-to-end tests and the start-up benchmark run it with a loop of their
// own, so that all three start the same host.
class LinuxHost final {
public:
    LinuxHost();
    ~LinuxHost();
    LinuxHost(const LinuxHost&) = delete;
    LinuxHost& operator=(const LinuxHost&) = delete;

    // The program's own folder of the app library, beside the executable.
    [[nodiscard]] static QString defaultDataFolder() { return QStringLiteral("data"); }

    // Starts as the program does with `rawArguments` and the app library of `dataFolder`, runs
    // `runMessageLoop` until the main window is gone, and gives the exit code.
    int run(const QList<QByteArray>& rawArguments, std::function<int()> runMessageLoop,
            const QString& dataFolder = defaultDataFolder());

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace dadav::host
