// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;

namespace price_reports_text {
inline const QString kTruncated = QStringLiteral("The repeat-item summary uses the newest 300 open reports. "
                                                 "All open reports remain available in the pages "
                                                 "below.");
inline const QString kCouldNotOpen = QStringLiteral("Could not open the listing.");
} // namespace price_reports_text

// "Price off", "Wrong model", …; "Other" for any code it does not know.
[[nodiscard]] QString adminPriceReasonLabel(const QString& code);
// A number as "$" and two decimals; "—" for anything else.
[[nodiscard]] QString adminPrice(const Json* value);
// `page_url` as a web address: it parses, its scheme is http or https and it has a host.
[[nodiscard]] std::optional<QUrl> adminListingAddress(const Json* pageUrl);
// "/api/admin/price-reports?page=<page>&limit=50".
[[nodiscard]] QString adminPriceReportsPath(std::int64_t page);
// "/api/admin/price-reports/<id>", the id one path segment.
[[nodiscard]] QString adminPriceReportPath(const QString& id);

// One open report's card.
struct AdminPriceReportCard {
    QString id;
    QString title;
    QString reasonLine; // "Price off · 2024-05-01 14:03"
    QString pricesLine; // "Shown median $1.00 · Range $0.50–$2.00"
    std::optional<QString> sourceLine;
    std::optional<QString> suggestedLine;
    std::optional<QString> note;
    std::optional<QUrl> listing;
};

// What one page shows.
struct AdminPriceReportsPage {
    QString totalLine;
    bool digestTruncated = false;
    std::vector<QStringList> digest; // item, reports, reasons
    // "No open price reports." or "No reports on this page." when the page has no rows.
    QString emptyText;
    std::vector<AdminPriceReportCard> cards;
    Json pager = Json::object();
};
[[nodiscard]] AdminPriceReportsPage adminPriceReportsPage(const Json& answer);

// The price reports' page number, and resolving one report at a time.
class AdminPriceReports final : public QObject {
    Q_OBJECT

public:
    // Hands a web address to the system; answers whether something opened it.
    using Opener = std::function<QCoro::Task<bool>(QUrl)>;
    AdminPriceReports(ProviderContainer& container, Opener opener, QObject* parent = nullptr);

    [[nodiscard]] std::int64_t page() const { return m_page; }
    void setPage(std::int64_t page);
    [[nodiscard]] QString path() const { return adminPriceReportsPath(m_page); }
    // Loads the current page again; the error stays.
    void refresh();
    QCoro::Task<void> resolve(QString id);
    QCoro::Task<void> openListing(QUrl address);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

Q_SIGNALS:
    void changed();
    void pathChanged();

private:
    ProviderContainer& m_container;
    Opener m_opener;
    std::int64_t m_page = 1;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace dadav
