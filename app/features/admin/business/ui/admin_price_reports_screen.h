// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "shared/dadav_browser.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class AdminPriceReports;
class ProviderContainer;

// "/admin/price-reports": members' reports of wrong valuations, page by page, each resolved once
// staff have looked at it.
class AdminPriceReportsScreen final : public QWidget {
public:
    explicit AdminPriceReportsScreen(ProviderContainer& container, QWidget* parent = nullptr,
                                     UrlOpener opener = systemUrlOpener());
};

// The body under the page frame.
class AdminPriceReportsView final : public QWidget {
public:
    AdminPriceReportsView(ProviderContainer& container, UrlOpener opener, QWidget* parent = nullptr);

private:
    void render();
    void showPage();
    QWidget* build(const Json& answer, QWidget* parent);
    void track(QAbstractButton* button);

    ProviderContainer& m_container;
    AdminPriceReports* m_reports = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_error = nullptr;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_page;
    std::vector<QPointer<QAbstractButton>> m_resolveButtons;
};

} // namespace dadav
