// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/desktop_notifier.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dadav::test {

// Desktop notifications held in memory: records what was shown and removed; `click` plays a click on
// a notification it shows.
class FakeDesktopNotifier final : public DesktopNotifier {
public:
    struct Shown {
        int id;
        QString title;
        QString body;
        QString payload;
    };

    QCoro::Task<void> initialize(std::function<void(const QString& payload)> onClick) override {
        ++initializations;
        if (initFailure)
            throw std::runtime_error(initFailure->toStdString());
        m_onClick = std::move(onClick);
        co_return;
    }
    QCoro::Task<void> show(int id, QString title, QString body, QString payload) override {
        shown.push_back({id, std::move(title), std::move(body), std::move(payload)});
        co_return;
    }
    QCoro::Task<void> cancel(int id) override {
        cancelled.push_back(id);
        co_return;
    }
    QCoro::Task<void> cancelAll() override {
        ++cancelAlls;
        co_return;
    }
    void click(const QString& payload) const {
        if (m_onClick)
            m_onClick(payload);
    }

    std::optional<QString> initFailure;
    int initializations = 0;
    std::vector<Shown> shown;
    std::vector<int> cancelled;
    int cancelAlls = 0;

private:
    std::function<void(const QString& payload)> m_onClick;
};

} // namespace dadav::test
