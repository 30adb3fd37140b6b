// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/barcode_reader.h"

#include <QByteArray>
#include <QThread>

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace dadav::test {

// A barcode reader the test scripts: each read takes the next scripted answer (a symbol, "not
// found", or a failure to throw) and, past the script, finds nothing. Every image it was given is
// kept with the thread that read it, so a test sees what was read in which orientation and where.
// Safe to call from a worker thread.
class FakeBarcodeReader final : public BarcodeReader {
public:
    struct Call {
        QByteArray grey;
        int width = 0;
        int height = 0;
        QThread* thread = nullptr;

        // The grey value at column x of row y.
        [[nodiscard]] int at(int x, int y) const {
            return static_cast<unsigned char>(grey.at(static_cast<qsizetype>(y) * width + x));
        }
    };

    void answer(std::optional<BarcodeReading> reading) {
        const std::scoped_lock lock(m_mutex);
        m_script.emplace_back(std::move(reading));
    }
    void fail(std::exception_ptr error) {
        const std::scoped_lock lock(m_mutex);
        m_script.emplace_back(std::move(error));
    }

    std::optional<BarcodeReading> read(const QByteArray& grey, int width, int height) const override {
        const std::scoped_lock lock(m_mutex);
        m_calls.push_back({grey, width, height, QThread::currentThread()});
        if (m_script.empty())
            return std::nullopt;
        Answer next = std::move(m_script.front());
        m_script.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*error);
        return std::get<std::optional<BarcodeReading>>(std::move(next));
    }

    [[nodiscard]] std::vector<Call> calls() const {
        const std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    using Answer = std::variant<std::optional<BarcodeReading>, std::exception_ptr>;

    mutable std::mutex m_mutex;
    mutable std::deque<Answer> m_script;
    mutable std::vector<Call> m_calls;
};

} // namespace dadav::test
