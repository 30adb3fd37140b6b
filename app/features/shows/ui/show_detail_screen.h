// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/shows_records.h"
#include "shared/dadav_browser.h"

#include <QCoroTask>

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace dadav {

class ListingDeletion;
class ProviderContainer;
class ShowRemoval;

// "/shows/:id": one show's page: its dates, place and link, the staff's edit and removal, the
// member's own listing actions, reporting, and the exhibitors. Keys: "appBarBack", "showLoading",
// "showError", "showDates", "showName", "showLocation", "showLink", "showEdit", "showRemove",
// "showAddListing", "showReport", "showListingsLoading", "showListingsError", "showListingsEmpty",
// "showBeFirst", each listing an "exhibitorListingCard".
class ShowDetailScreen final : public QWidget {
    Q_OBJECT
public:
    ShowDetailScreen(ProviderContainer& container, QString showId, QWidget* parent = nullptr);

    // Where outside links go; the system's by default.
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }
    [[nodiscard]] ShowRemoval& removal() const { return *m_removal; }

private:
    [[nodiscard]] ShowListingsKey listingsKey() const;
    void follow();
    void render();
    void renderListings(QVBoxLayout& column);
    void startRemoval(const QString& showName);
    void deleteListing(const QString& listingId);
    QCoro::Task<void> refresh();

    ProviderContainer& m_container;
    QString m_showId;
    UrlOpener m_opener = systemUrlOpener();
    ShowRemoval* m_removal = nullptr;
    QPointer<ListingDeletion> m_deletion;
    std::optional<QString> m_viewer;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QObject> m_listingsSubscription;
};

} // namespace dadav
