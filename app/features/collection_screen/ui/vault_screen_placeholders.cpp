// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/vault_screen_placeholders.h"

#include "core/theme/theme.h"
#include "shared/bottom_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds a bare sheet, a widget named by its key with one heading in it, and shows it modally; the
// widget starts without a parent, and the task waits on showModalBottomSheet, so it ends when that
// call does.
QWidget* standInSheet(const QString& key, const QString& title) {
    auto* content = new QWidget;
    content->setObjectName(key);
    auto* column = new QVBoxLayout(content);
    auto* heading = new QLabel(title, content);
    heading->setFont(theme::uiFont(18, QFont::DemiBold));
    column->addWidget(heading);
    return content;
}

} // namespace

QCoro::Task<void> openCollectionAiTools(QWidget* context) {
    co_await showModalBottomSheet(
        context, standInSheet(QStringLiteral("collectionAiTools"), QStringLiteral("AI tools")));
}

} // namespace dadav
