// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/clipboard_image.h"

#include <stdexcept>

namespace dadav::test {

// A clipboard whose image is what the test put there: bytes as they are (any size), none, or a
// failing read.
class FakeClipboardImage final : public ClipboardImage {
public:
    QCoro::Task<std::optional<QByteArray>> readImage() override {
        ++m_reads;
        if (m_failing)
            throw std::runtime_error("clipboard unreadable");
        // A copy: co_return may move from what it is given.
        std::optional<QByteArray> image = m_image;
        co_return image;
    }

    void setImage(std::optional<QByteArray> image) { m_image = std::move(image); }
    void setFailing(bool failing) { m_failing = failing; }
    [[nodiscard]] int reads() const { return m_reads; }

private:
    std::optional<QByteArray> m_image;
    bool m_failing = false;
    int m_reads = 0;
};

} // namespace dadav::test
