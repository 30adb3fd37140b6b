// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "features/collection_screen/table/collection_clipboard.h"

#include <optional>

namespace dadav::test {

// A clipboard in memory. Reads or writes can be made to fail, and reads can be held until the test
// releases them, to act while a paste waits.
class FakeClipboard final : public TextClipboard {
public:
    std::optional<QString> text;
    bool failReads = false;
    bool failWrites = false;
    int reads = 0;

    void holdReads();
    void releaseReads();

    QCoro::Task<std::optional<QString>> readText() override;
    QCoro::Task<void> writeText(QString value) override;

private:
    std::optional<Completer<void>> m_gate;
};

} // namespace dadav::test
