// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/admin/business/admin_analytics.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class AdminCreditGrant;
class ProviderContainer;

// "/admin/activity", "/admin/vazez" and "/admin/credits": one staff report of the kind, paged.
class AdminAnalyticsScreen final : public QWidget {
public:
    AdminAnalyticsScreen(ProviderContainer& container, AdminAnalytics kind, QWidget* parent = nullptr);
};

// The report under the page frame: the controls row, then the answer for the current path.
class AdminAnalyticsView final : public QWidget {
public:
    AdminAnalyticsView(ProviderContainer& container, AdminAnalytics kind, QWidget* parent = nullptr);

    [[nodiscard]] const AdminAnalyticsState& state() const { return m_state; }

private:
    void change(const std::function<void(AdminAnalyticsState&)>& step);
    void show();
    void refresh();
    QWidget* build(const Json& answer, QWidget* parent);
    void openGrant();

    ProviderContainer& m_container;
    AdminAnalyticsState m_state;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_report;
};

// The "Grant credits to all" form inside its staff dialog; `onGranted` runs after a grant answered.
class AdminCreditGrantForm final : public QWidget {
public:
    AdminCreditGrantForm(ProviderContainer& container, std::function<void()> onGranted,
                         QWidget* parent = nullptr);

private:
    void render();

    AdminCreditGrant* m_grant = nullptr;
    QLineEdit* m_credits = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QLabel* m_ready = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace dadav
