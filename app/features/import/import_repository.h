// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/import/import_mapping.h"
#include "features/import/workbook_reader.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;
class OfflineCacheStore;
class VaultOutboxStore;

// A saved item whose photo is still to be attached (or failed to be).
struct ImportPhotoTarget {
    QString knifeId;
    QString label;
    std::optional<QString> photoUrl;
    std::optional<EmbeddedImportPhoto> photo;
    bool retryable = true;
    std::optional<QString> message;
    std::optional<QString> ownerId;
};

// What a commit (or a photo retry) did.
struct ImportResult {
    int savedCount = 0;
    int photoTargetCount = 0;
    int photosAttached = 0;
    int photosFailed = 0;
    bool hasFailedPhotos = false;
    std::vector<ImportPhotoTarget> failedTargets;
    std::optional<QString> warning;
    QStringList rowMessages;
};

namespace import_text {
inline constexpr const char* kSignBackIn = "Sign back into the account that started this review.";
inline constexpr const char* kAccountChanged = "Account changed. Start this review again.";
inline constexpr const char* kIncompleteRead =
    "Could not check the complete collection for duplicates. Retry the duplicate check.";
inline constexpr const char* kCollectionChanged =
    "The collection changed during duplicate checking. Check duplicates again.";
inline constexpr const char* kSheetResponseInvalid =
    "The Google Sheet response is invalid or over 5 MB. Download a smaller CSV.";
// Shown while a save is frozen for its retry; also why leaving the screen is refused meanwhile.
inline constexpr const char* kLockedSave =
    "This save is locked to the reviewed rows and account. Keep this review open and retry to confirm the "
    "same item IDs. If the app closes, check the collection before starting another import.";
// The only host a shared sheet link may name.
inline constexpr const char* kSheetsHost = "docs.google.com";
} // namespace import_text

// The rows of a review, shared between the screen and the repository's operations on them.
using ImportProposals = std::shared_ptr<std::vector<ProposedKnife>>;

// The duplicate key of brand, model and variant: lower case, without white space, "_", "-", "." and
// "/", joined with "::".
[[nodiscard]] QString importDuplicateKey(const QString& brand, const QString& model, const QString& variant);

// The one road of the import to the web API and the collection: shared sheets, the column mapping
// and the duplicate scan. Every operation is tied to the member who started it.
class ImportRepository {
public:
    ImportRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                     std::shared_ptr<OfflineCacheStore> cache = nullptr,
                     std::shared_ptr<VaultOutboxStore> outbox = nullptr);
    ~ImportRepository();

    // A shared online sheet by its link: fetched through "/api/import/sheet", parsed on a worker.
    [[nodiscard]] QCoro::Task<WorkbookImport> googleSheet(QString link);

    // Maps the source rows through "/api/import/map" (a re-map with `baseline` and `overrides` runs
    // no AI), ties every proposal to the member and scans for duplicates with the selection reset.
    [[nodiscard]] QCoro::Task<ImportMappingResult>
    mapDetailed(QList<ImportRow> rows, std::optional<ImportMappingResult> baseline = std::nullopt,
                std::optional<std::map<QString, QString>> overrides = std::nullopt);

    // Marks every row against the member's collection and the earlier rows of the list; changes no
    // row when it fails.
    [[nodiscard]] QCoro::Task<void> refreshDuplicates(ImportProposals rows, bool resetSelection = false);

    // Saves the ticked rows exactly once: the first attempt freezes rows, account and item ids into
    // a session of `rows`; every retry works from that session and first asks which ids exist.
    // Runs inside the collection write guard when there is one.
    [[nodiscard]] QCoro::Task<ImportResult> commit(ImportProposals rows,
                                                   std::map<int, EmbeddedImportPhoto> photos, bool overwrite);
    [[nodiscard]] bool hasFrozenCommit(const ImportProposals& rows) const;
    // Attaches photos again (the completion screen's retry), inside the collection write guard.
    [[nodiscard]] QCoro::Task<ImportResult> importPhotos(std::vector<ImportPhotoTarget> targets,
                                                         std::optional<QString> warning, int savedCount);

    struct Session;

private:
    QCoro::Task<ImportResult> commitReviewed(ImportProposals rows, std::map<int, EmbeddedImportPhoto> photos,
                                             bool overwrite);
    QCoro::Task<ImportResult> attachPhotos(std::vector<ImportPhotoTarget> targets,
                                           std::optional<QString> warning, int savedCount);
    QCoro::Task<void> photoWorker(std::shared_ptr<struct PhotoRun> run);
    QCoro::Task<QSet<QString>> ownedImportIds(QString owner, QStringList ids);
    QCoro::Task<std::optional<Json>> ownedUpdate(QString owner, QString id);
    void requireOwner(const QString& owner) const;
    [[nodiscard]] std::shared_ptr<Session> sessionOf(const ImportProposals& rows) const;

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<OfflineCacheStore> m_cache;
    std::shared_ptr<VaultOutboxStore> m_outbox;
    // Sessions by row list; an entry ends with its list.
    std::vector<std::pair<std::weak_ptr<std::vector<ProposedKnife>>, std::shared_ptr<Session>>> m_sessions;
};

// The frozen copies of the ticked rows, each with its own field map and marks, ticked.
[[nodiscard]] std::vector<ProposedKnife> snapshotImportRows(const std::vector<ProposedKnife>& rows);
// The write map of one row (fields in order, knife-only fields dropped off knives, blank cells left
// out so that nothing stored is erased).
[[nodiscard]] Json importPayload(const ProposedKnife& row, const QString& freezeTime, bool overwrites);
// Whether an insert answer confirms the ids sent: same length, distinct, each one sent.
[[nodiscard]] bool importIdsConfirmed(const QStringList& sent, const QStringList& returned);
// Stored and sent values equal for the overwrite check (time stamps as instants, lists by JSON).
[[nodiscard]] bool sameImportValue(const QString& column, const Json& stored, const Json& sent);
// The photo targets of saved rows paired with their ids.
[[nodiscard]] std::vector<ImportPhotoTarget>
collectImportPhotoTargets(const std::vector<ProposedKnife>& rows, const QStringList& ids,
                          const std::map<int, EmbeddedImportPhoto>& photos);

// readImportSpreadsheet on a background worker; its FormatErrors arrive as FormatErrors.
[[nodiscard]] QCoro::Task<WorkbookImport> readImportSpreadsheetInBackground(QByteArray bytes);

// The link message of googleSheet.
[[nodiscard]] QString importSheetLinkMessage();
// Refuses (FormatError with importSheetLinkMessage) any link but an https one to the sheets host.
void checkImportSheetLink(const QString& link);

// The duplicate choice's selection rule on the rows the member did not tick or untick by hand.
void applyImportDuplicateMode(std::vector<ProposedKnife>& rows, bool overwrite);
// "Skip duplicates": every duplicate row unticked and marked as chosen by hand.
void skipImportDuplicates(std::vector<ProposedKnife>& rows);
// "Clear invalid numeric values only": in every ticked row that cannot be saved, each numeric field
// whose value fails its check becomes null; every other value stays.
void clearInvalidImportNumbers(std::vector<ProposedKnife>& rows);

} // namespace dadav
