// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text fields with a length limit and the counter that shows how much of it is used.

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QString;
class QWidget;

namespace dadav {

// A multi-line field named `key`, read out as `label`, whose text never grows past `maxLength`,
// from `minLines` to `maxLines` lines high as it fills; Tab moves on.
[[nodiscard]] QPlainTextEdit* limitedTextArea(const QString& key, const QString& label, const QString& hint,
                                              int maxLength, int minLines, int maxLines, QWidget* parent);
// "n/max" under a field, kept up to date.
[[nodiscard]] QLabel* characterCounter(QLineEdit* edit, int maxLength, QWidget* parent);
[[nodiscard]] QLabel* characterCounter(QPlainTextEdit* edit, int maxLength, QWidget* parent);

} // namespace dadav
