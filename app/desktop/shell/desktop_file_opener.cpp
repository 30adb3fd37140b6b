// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell/desktop_file_opener.h"

#include "core/errors/errors.h"

#include <QPointer>

namespace dadav {

// Leads picked or dropped files to the shell's hooks. A pick runs the dialog and hands its files
// to open(), which passes over an empty list in silence, refuses several files with a notice, and
// reads a single one to call the open hook with a route chosen by the file's kind. Both entry
// points share m_preparing as their gate and return at once while it is set. The coroutines hold a
// QPointer and test it after an await, since the object may be destroyed while they are suspended.
QStringList desktopShellPickExtensions() {
    return kDesktopPhotoExtensions + kDesktopSpreadsheetExtensions;
}

DesktopFileOpener::DesktopFileOpener(Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks)) {}

void DesktopFileOpener::setPreparing(bool preparing) {
    // An unchanged value emits nothing, so listeners get one signal for each real change.
    if (m_preparing == preparing)
        return;
    m_preparing = preparing;
    Q_EMIT preparingChanged(preparing);
}

QCoro::Task<void> DesktopFileOpener::pick(std::shared_ptr<FileDialogs> dialogs) {
    if (m_preparing)
        co_return;
    QPointer<DesktopFileOpener> self(this);
    std::vector<DesktopFile> files;
    QString failure;
    try {
        files = co_await pickDesktopFiles(std::move(dialogs), desktopShellPickExtensions(), false);
    } catch (const FormatError& error) {
        failure = QString::fromStdString(error.what());
    } catch (...) {
        failure = desktop_shell_text::kCouldNotOpenPicker;
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        if (m_hooks.notice)
            m_hooks.notice(failure);
        co_return;
    }
    if (shown())
        co_await open(std::move(files));
}

QCoro::Task<void> DesktopFileOpener::open(std::vector<DesktopFile> files) {
    if (m_preparing || files.empty())
        co_return;
    if (files.size() > 1) {
        if (m_hooks.notice)
            m_hooks.notice(desktop_shell_text::kOneFileAtATime);
        co_return;
    }
    QPointer<DesktopFileOpener> self(this);
    // Set before the read is awaited, so that a call arriving while it is pending is turned away.
    setPreparing(true);
    std::optional<DesktopFileContent> content;
    QString failure;
    try {
        content = co_await readDesktopFile(files.front());
    } catch (const FormatError& error) {
        failure = QString::fromStdString(error.what());
    } catch (...) {
        failure = desktop_shell_text::kCouldNotOpenFile;
    }
    if (!self)
        co_return;
    // The hooks run with m_preparing still set. They may destroy this object, which is why self is
    // tested again after them.
    if (shown()) {
        if (content) {
            if (m_hooks.open)
                m_hooks.open(content->kind == DesktopFileKind::Photo ? kDesktopIdentifyRoute
                                                                     : kDesktopImportRoute,
                             content->bytes);
        } else if (m_hooks.notice) {
            m_hooks.notice(failure);
        }
    }
    // Cleared even when the shell went out of view meanwhile, so that its file button comes back.
    if (self)
        setPreparing(false);
}

} // namespace dadav
