// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/collection_screen/table/collection_clipboard.h"

namespace dadav {

// The application's system clipboard as the table's text port.
class QtTextClipboard final : public TextClipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override;
    QCoro::Task<void> writeText(QString text) override;
};

} // namespace dadav
