// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/limited_text.h"

#include "core/theme/theme.h"
#include "shared/text_area_lines.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

namespace dadav {

// Builds text fields that cut their content at a limit, and counters that follow a field's text.
// Both work through the field's textChanged signal. Lengths are counted in UTF-16 code units in
// both places, so a character outside the basic plane counts as two.
QPlainTextEdit* limitedTextArea(const QString& key, const QString& label, const QString& hint, int maxLength,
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
        // Read before the text is replaced, since setPlainText() moves the cursor to the start.
        // With a limit of 5, typing a sixth character at position 2 leaves the cursor at 3 and
        // drops the last character.
        const int at = std::min(cursor.position(), maxLength);
        // This emits textChanged again and re-enters the handler, which then finds the text within
        // the limit and returns.
        edit->setPlainText(text.left(maxLength));
        cursor = edit->textCursor();
        cursor.setPosition(at);
        edit->setTextCursor(cursor);
    });
    return edit;
}

namespace {

QLabel* limitedTextCounterLabel(QWidget* parent) {
    auto* counter = new QLabel(parent);
    theme::setVariant(*counter, QStringLiteral("muted"));
    counter->setFont(theme::monoFont(11));
    counter->setAlignment(Qt::AlignRight);
    return counter;
}

} // namespace

QLabel* characterCounter(QLineEdit* edit, int maxLength, QWidget* parent) {
    QLabel* counter = limitedTextCounterLabel(parent);
    const auto update = [edit, counter, maxLength] {
        counter->setText(QString::number(edit->text().size()) + u'/' + QString::number(maxLength));
    };
    // The counter is the connection's context, so the updates stop when it is destroyed.
    QObject::connect(edit, &QLineEdit::textChanged, counter, update);
    update();
    return counter;
}

QLabel* characterCounter(QPlainTextEdit* edit, int maxLength, QWidget* parent) {
    QLabel* counter = limitedTextCounterLabel(parent);
    const auto update = [edit, counter, maxLength] {
        counter->setText(QString::number(edit->toPlainText().size()) + u'/' + QString::number(maxLength));
    };
    QObject::connect(edit, &QPlainTextEdit::textChanged, counter, update);
    // The signal reports only later changes, so the text already present is counted here.
    update();
    return counter;
}

} // namespace dadav
