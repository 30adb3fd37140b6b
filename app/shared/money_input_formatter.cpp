// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/money_input_formatter.h"

#include "util/format.h"

namespace dadav {

QValidator::State MoneyInputFormatter::validate(QString& input, int& pos) const {
    const MoneyInput formatted = formatMoneyInput(input, pos);
    input = formatted.text;
    pos = formatted.caret;
    return Acceptable;
}

} // namespace dadav
