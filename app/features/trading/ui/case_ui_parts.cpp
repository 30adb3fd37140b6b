// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/case_ui_parts.h"

#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/snack_bar.h"
#include "shared/text_area_lines.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace dadav {

namespace {

std::shared_ptr<Router> routerOf(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

} // namespace

void caseGo(ProviderContainer& container, const QString& location) {
    if (const auto router = routerOf(container))
        router->go(location);
}

void caseReplace(ProviderContainer& container, const QString& location) {
    if (const auto router = routerOf(container))
        router->replace(location);
}

void caseBack(ProviderContainer& container) {
    if (const auto router = routerOf(container))
        router->popOrGo(QStringLiteral("/case"));
}

void caseSnack(QWidget* anyWidget, const QString& text, bool error) {
    showSnackBar(anyWidget, {.text = text, .error = error});
}

QLabel* caseFieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setVariant(*label, QStringLiteral("muted"));
    label->setFont(theme::uiFont(12));
    return label;
}

QLabel* caseCaption(const QString& text, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::monoFont(11, QFont::Bold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

QPlainTextEdit* caseTextArea(const QString& key, const QString& label, const QString& hint, int maxLength,
                             int minLines, int maxLines, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    edit->setTabChangesFocus(true);
    fitTextAreaToLines(*edit, minLines, maxLines);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxLength] {
        const QString text = edit->toPlainText();
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = edit->textCursor();
        const int at = std::min(cursor.position(), maxLength);
        edit->setPlainText(text.left(maxLength));
        cursor = edit->textCursor();
        cursor.setPosition(at);
        edit->setTextCursor(cursor);
    });
    return edit;
}

namespace {

QLabel* counterLabel(QWidget* parent) {
    auto* counter = new QLabel(parent);
    theme::setVariant(*counter, QStringLiteral("muted"));
    counter->setFont(theme::monoFont(11));
    counter->setAlignment(Qt::AlignRight);
    return counter;
}

} // namespace

QLabel* caseCounter(QLineEdit* edit, int maxLength, QWidget* parent) {
    QLabel* counter = counterLabel(parent);
    const auto update = [edit, counter, maxLength] {
        counter->setText(QString::number(edit->text().size()) + u'/' + QString::number(maxLength));
    };
    QObject::connect(edit, &QLineEdit::textChanged, counter, update);
    update();
    return counter;
}

QLabel* caseCounter(QPlainTextEdit* edit, int maxLength, QWidget* parent) {
    QLabel* counter = counterLabel(parent);
    const auto update = [edit, counter, maxLength] {
        counter->setText(QString::number(edit->toPlainText().size()) + u'/' + QString::number(maxLength));
    };
    QObject::connect(edit, &QPlainTextEdit::textChanged, counter, update);
    update();
    return counter;
}

} // namespace dadav
