// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

namespace dadav {

// Keeps a money field to digits and one decimal point on every edit (formatMoneyInput): set it as
// the field's validator. It never refuses an edit; it rewrites it.
class MoneyInputFormatter final : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
};

} // namespace dadav
