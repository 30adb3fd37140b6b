// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/ui/qt_text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <stdexcept>

namespace dadav {

namespace {
// Reads and writes text on the system clipboard in coroutines that finish without suspending; a
// missing clipboard surfaces as an exception from the awaited task.
QClipboard& systemClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("no clipboard");
    return *clipboard;
}
} // namespace

QCoro::Task<std::optional<QString>> QtTextClipboard::readText() {
    const QMimeData* data = systemClipboard().mimeData();
    // Content without text, such as a bare image, gives nullopt rather than an empty string.
    if (!data || !data->hasText())
        co_return std::nullopt;
    co_return data->text();
}

QCoro::Task<void> QtTextClipboard::writeText(QString text) {
    systemClipboard().setText(text);
    co_return;
}

} // namespace dadav
