// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/files/desktop_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace dadav {

class FileDialogs;

namespace desktop_shell_text {
inline const QString kOneFileAtATime = QStringLiteral("Drop one photo or spreadsheet at a time.");
inline const QString kCouldNotOpenFile = QStringLiteral("Could not open that file. Please try again.");
inline const QString kCouldNotOpenPicker =
    QStringLiteral("Could not open the file picker. Please try again.");
inline const QString kCouldNotSignOut = QStringLiteral("Could not sign out. Please try again.");
} // namespace desktop_shell_text

inline const QString kDesktopIdentifyRoute = QStringLiteral("/vault/identify");
inline const QString kDesktopImportRoute = QStringLiteral("/vault/import");

// The photo and spreadsheet types the shell's file dialog offers.
[[nodiscard]] QStringList desktopShellPickExtensions();

// The shell's way from a picked or dropped file to its page: one photo goes to identification with
// its JPEG bytes, one spreadsheet to the import with the file's bytes. While a file is prepared,
// picks and further files are refused. Outcomes reach the shell through its hooks; a failure with a
// sentence for the member shows that sentence, any other its own generic one.
class DesktopFileOpener final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Pushes `route` with `bytes` as the route's extra.
        std::function<void(const QString& route, const QByteArray& bytes)> open;
        std::function<void(const QString& sentence)> notice;
        // Whether the shell is still shown (a result for a hidden shell is dropped).
        std::function<bool()> shown;
    };

    explicit DesktopFileOpener(Hooks hooks, QObject* parent = nullptr);

    [[nodiscard]] bool isPreparing() const { return m_preparing; }

    // The dialog for one file, then that file opened.
    QCoro::Task<void> pick(std::shared_ptr<FileDialogs> dialogs);
    QCoro::Task<void> open(std::vector<DesktopFile> files);

Q_SIGNALS:
    void preparingChanged(bool preparing);

private:
    void setPreparing(bool preparing);
    [[nodiscard]] bool shown() const { return !m_hooks.shown || m_hooks.shown(); }

    Hooks m_hooks;
    bool m_preparing = false;
};

} // namespace dadav
