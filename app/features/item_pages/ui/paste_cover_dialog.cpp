// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/paste_cover_dialog.h"

#include "core/theme/theme.h"
#include "features/vault/widgets/ui/vault_page_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dadav {

// Builds the unparented widget tree and button list for entering a cover image URL and hands both
// back as plain data; showing it and acting on the buttons is left to the caller. The edit box
// written to `field` is a child of the returned body, so that pointer is good only while the body
// lives, and `field` must not be null.
DialogContent pasteCoverDialog(const QString& text, const QString& error, QLineEdit** field) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Image URL"), body);
    auto* edit = new QLineEdit(text, body);
    edit->setObjectName(QStringLiteral("pasteCoverField"));
    edit->setAccessibleName(QStringLiteral("Image URL"));
    edit->setPlaceholderText(QStringLiteral("https://\u2026"));
    edit->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    label->setBuddy(edit);
    column->addWidget(label);
    column->addWidget(edit);
    auto* errorLine = vaultPageText(QStringLiteral("pasteCoverError"), error, theme::uiFont(12),
                                    theme::color(theme::Role::Error), body);
    errorLine->setVisible(!error.isEmpty());
    column->addWidget(errorLine);
    *field = edit;
    DialogContent content;
    content.title = QStringLiteral("Paste cover image URL");
    content.body = body;
    content.buttons.push_back({QStringLiteral("Cancel"), QStringLiteral("pasteCoverCancel"), false});
    content.buttons.push_back(
        {QStringLiteral("Save"), QStringLiteral("pasteCoverSave"), true, DialogButton::Kind::Filled});
    // Zero-based index into the buttons in push order: 0 is Cancel and 1 is Save, so inserting or
    // reordering buttons means updating it.
    content.defaultButton = 1;
    return content;
}

} // namespace dadav
