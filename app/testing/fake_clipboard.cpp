// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_clipboard.h"

#include <stdexcept>

namespace dadav::test {

// Keeps clipboard text in memory, with a gate that holds reads. A held read looks at failReads and
// the text only once released.
void FakeClipboard::holdReads() {
    m_gate.emplace();
}

void FakeClipboard::releaseReads() {
    // The gate is emptied before it completes, so a read started by a resumed waiter is not held.
    if (m_gate)
        std::exchange(m_gate, std::nullopt)->complete();
}

QCoro::Task<std::optional<QString>> FakeClipboard::readText() {
    ++reads;
    if (m_gate)
        co_await m_gate->future();
    if (failReads)
        throw std::runtime_error("clipboard not readable");
    std::optional<QString> answer = text; // a copy: the clipboard keeps its text
    co_return answer;
}

QCoro::Task<void> FakeClipboard::writeText(QString value) {
    if (failWrites)
        throw std::runtime_error("clipboard not writable");
    text = std::move(value);
    co_return;
}

} // namespace dadav::test
