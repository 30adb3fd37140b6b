// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "data/show.h"
#include "features/shows/shows_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// The show directory: `shows` and `exhibitor_listings` read and written directly, and the two staff
// operations on a show through the web API. Keeps no state; "today" is the device's local day on
// the backend client's clock, taken once per call. Lists keep the backend's order.
class ShowsRepository final {
public:
    // `pageRows`: the rows one read of the directory asks for; `browse` pages until a shorter
    // answer, so that a backend's row cap hides no show.
    ShowsRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                    int pageRows = 1000);

    // The current and future shows, matching the trimmed text in name or location when it is not
    // empty, by start date.
    [[nodiscard]] QCoro::Task<std::vector<Show>> browse(QString text);
    // As browse, at most 10; a trimmed text shorter than 2 characters gives none without a request.
    [[nodiscard]] QCoro::Task<std::vector<Show>> searchShows(QString text);
    // Fails with the backend's no-row error when the show does not exist.
    [[nodiscard]] QCoro::Task<Show> showDetail(QString id);
    [[nodiscard]] QCoro::Task<std::optional<Show>> visibleShow(QString id);
    [[nodiscard]] QCoro::Task<Show> createShow(ShowDraft draft);
    // Staff only. The id is refused (ArgumentError) before sending when it holds "/" or "..".
    [[nodiscard]] QCoro::Task<Show> updateShow(QString id, ShowDraft draft);
    // Staff only; fails with FormatError "Show removal was not confirmed." unless the answer's `ok`
    // is exactly true.
    [[nodiscard]] QCoro::Task<void> removeShow(QString id);

    // The approved listings, and the viewer's own whatever their status; by booth, then name.
    [[nodiscard]] QCoro::Task<std::vector<ExhibitorListing>> listingsForShow(QString showId,
                                                                             std::optional<QString> viewerId);
    // The signed-in member's own listing.
    [[nodiscard]] QCoro::Task<ExhibitorListing> listing(QString id);
    // Texts trimmed, blanks sent as null; never a status (the backend decides).
    [[nodiscard]] QCoro::Task<ExhibitorListing> createListing(QString showId, QString displayName,
                                                              std::optional<QString> boothNumber,
                                                              std::optional<QString> blurb,
                                                              std::optional<QString> linkUrl);
    [[nodiscard]] QCoro::Task<ExhibitorListing> updateListing(QString id, Json values);
    [[nodiscard]] QCoro::Task<void> deleteListing(QString id);

    // Shows starting from today to 30 days ahead that have approved listings, at most 5.
    [[nodiscard]] QCoro::Task<std::vector<UpcomingShow>> upcomingWithExhibitors();

    [[nodiscard]] std::optional<QString> viewerId() const;

private:
    [[nodiscard]] QString signedInMember() const;
    [[nodiscard]] LocalDate today() const;

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    int m_pageRows;
};

// The columns the directory's lists read.
inline const QString kShowListColumns =
    QStringLiteral("id,name,location,start_date,end_date,url,created_by,created_at");
inline const QString kShowRemovalNotConfirmed = QStringLiteral("Show removal was not confirmed.");

// Rows of `shows` as records, in order; a row without a readable start date throws JsonFormatError.
[[nodiscard]] std::vector<Show> showsFromRows(const Json& rows);
// The same from the answer's bytes, read in one pass rather than through a parsed tree.
[[nodiscard]] std::vector<Show> showsFromText(const QByteArray& answer);
[[nodiscard]] std::vector<ExhibitorListing> listingsFromRows(const Json& rows);
// "/api/admin/shows/" and the id as one encoded segment; ArgumentError for "/" or "..".
[[nodiscard]] QString adminShowPath(const QString& id);

} // namespace dadav
