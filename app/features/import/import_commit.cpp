// SPDX-License-Identifier: GPL-3.0-or-later
// The exactly-once commit of a review and the attachment of its photos.
#include "core/api/api_client.h"
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/media/image_transcoding.h"
#include "core/offline/offline_cache_store.h"
#include "core/time/timestamp.h"
#include "features/import/import_fields.h"
#include "features/import/import_repository.h"
#include "features/vault/vault_outbox_store.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cmath>

namespace dadav {

namespace commit_text {
constexpr const char* kSignIn = "Sign in to save this review.";
constexpr const char* kOtherAccount =
    "This save belongs to the account that started it. Sign back into that account before retrying.";
constexpr const char* kAccountChanged =
    "Account changed. Sign back into the account that started this review before retrying.";
constexpr const char* kConfirmationUnavailable =
    "Import confirmation is unavailable. Keep this review open and "
    "retry the same save; it checks the original IDs before any write.";
constexpr const char* kConfirmationInvalid = "Saved item confirmation is invalid. Retry the same save.";
constexpr const char* kSavedEarlier =
    "Your rows were saved by the earlier request. No duplicate rows were added.";
constexpr const char* kIncomplete =
    "Your new item rows were saved, but the confirmation was incomplete. Refresh your "
    "collection before retrying photos. Do not import these rows again.";
constexpr const char* kSignBackForPhoto =
    "Sign back into the account that saved this item before retrying its photo.";
constexpr const char* kResizeFailed =
    "This workbook photo could not be resized for upload. Export it as a smaller JPEG and add it manually.";
} // namespace commit_text

namespace {

// Upper bound on the ids put into one lookup filter by ownedImportIds; 120 ids go out as queries
// of 50, 50 and 20.
constexpr int kIdChunk = 50;
// Exactly 4 MiB. A photo of this size is uploaded as it is; one byte more sends it through the
// JPEG conversion, whose result has to fit the same limit.
constexpr qsizetype kUploadLimit = 4'194'304;
constexpr std::int64_t kMaxTranscodePixels = 100'000'000;
const QString kKnivesTable = QStringLiteral("knives");

// Trimming keeps the text tidy when brand or model is empty, so a lone model carries no leading
// space.
QString label(const ProposedKnife& row) {
    return QString(row.brand() + QLatin1Char(' ') + row.model()).trimmed();
}

// A backend refusal that retrying cannot change: data, integrity, syntax or access rule, check option.
bool definitiveRefusal(const std::exception_ptr& error) {
    // The stored exception is rethrown to recover its type. A code such as 23505 matches and 40001
    // does not. Errors of any other type give false, because they leave open whether the write
    // took place, and the callers then keep the commit open for a retry.
    try {
        std::rethrow_exception(error);
    } catch (const PostgrestException& e) {
        static const QRegularExpression pattern(QStringLiteral("^(22|23|42|44)[A-Z0-9]{3}$"));
        return pattern.match(e.code()).hasMatch();
    } catch (...) {
        return false;
    }
}

bool numericEqual(const Json& a, const Json& b) {
    return a.is_number() && b.is_number() && a.get<double>() == b.get<double>();
}

QString mimeFor(const QString& fileName) {
    // Without a dot, lastIndexOf gives -1 and mid(0) takes the whole name, which normally falls
    // through to JPEG. "photo.PNG" is lowered to "png" and matches.
    const QString extension = fileName.mid(fileName.lastIndexOf(u'.') + 1).toLower();
    if (extension == u"png")
        return QStringLiteral("image/png");
    if (extension == u"gif")
        return QStringLiteral("image/gif");
    if (extension == u"webp")
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

} // namespace

// Frozen state of one commit, kept between retries. Rows, photos and payloads are fixed at the
// first attempt, so a retry sends the same ids and values; the flags and sets record how far
// earlier attempts got, which tells commitReviewed what to look up before it writes again.
struct ImportRepository::Session {
    QString ownerId;
    std::vector<ProposedKnife> frozenRows;
    std::map<int, EmbeddedImportPhoto> photos;
    bool overwrite = false;
    // Keyed by importId for new rows and by existingId for overwritten ones, so both kinds share
    // one map and must be looked up with the matching id.
    std::map<QString, Json> payloads;
    // Set before the request leaves, so it also covers an insert whose answer got lost. It makes
    // the next attempt look up the ids first.
    bool insertAttempted = false;
    // Set once an insert returned without throwing, or a lookup found at least one new row. From
    // then on a refusal no longer discards the session.
    bool insertLanded = false;
    // Rows whose overwrite is proven, by the update's own reply or by reading the row back. They
    // are not sent again.
    QSet<QString> updated;
    // Rows whose update was started at least once. An id in here but not in updated has an unknown
    // outcome and is read back before another write.
    QSet<QString> updateAttempted;
    // Final refusals by existing id. A row with a message is settled: later attempts skip it, and
    // its text is reported again in the result.
    std::vector<std::pair<QString, QString>> rowMessages;

    // Both conditions are needed: with overwrite off, a row marked as duplicate is inserted as a
    // new one.
    [[nodiscard]] bool overwrites(const ProposedKnife& row) const { return overwrite && row.duplicate; }
    [[nodiscard]] bool hasMessage(const QString& id) const {
        for (const auto& [key, text] : rowMessages)
            if (key == id)
                return true;
        return false;
    }
};

// Shared by the photo workers. They run on one event loop and do not suspend between testing next
// and advancing it, so no lock is needed. Failures are listed in the order they occur, which can
// differ from the order of targets.
struct PhotoRun {
    std::vector<ImportPhotoTarget> targets;
    size_t next = 0;
    std::vector<ImportPhotoTarget> failed;
};

// Copies the rows that are not skipped, in order, so later edits to the reviewed list do not reach
// the copies.
std::vector<ProposedKnife> snapshotImportRows(const std::vector<ProposedKnife>& rows) {
    std::vector<ProposedKnife> out;
    for (const ProposedKnife& row : rows)
        if (!row.skipped)
            out.push_back(row);
    return out;
}

// Builds the columns for one row. Blank values are left out rather than sent as null, so an
// overwrite keeps what is stored in those columns. The caller adds id and user_id for new rows.
Json importPayload(const ProposedKnife& row, const QString& freezeTime, bool overwrites) {
    const auto rawCategory = [&]() -> QString {
        const auto it = row.values.find("category");
        const QString text = it == row.values.end() ? QString() : importValueText(*it).trimmed();
        return text.isEmpty() ? QStringLiteral("knife") : text;
    };
    // The category decides which fields apply. An overwrite without a category of its own uses the
    // stored one, so knife-only fields are judged against the item as it is, and the category
    // column itself stays out of the payload.
    QString category;
    if (!overwrites || row.categoryGiven)
        category = rawCategory();
    else
        category = row.existingCategory.value_or(row.values.contains("category") ? rawCategory()
                                                                                 : QStringLiteral("knife"));
    Json out = Json::object();
    for (const ImportField& field : importFields()) {
        // photo_url is not a column to write here; photos are attached separately once the rows
        // are saved.
        if (field.key == u"photo_url" || (field.key == u"category" && overwrites && !row.categoryGiven))
            continue;
        const std::string key = field.key.toStdString();
        const auto it = row.values.find(key);
        Json value = it == row.values.end() ? Json(nullptr) : normalizedImportValue(field.key, *it);
        if (field.key == u"category" && !overwrites && value.is_null())
            value = "knife";
        // For a category other than "knife", knife-only values in the row are dropped instead of
        // being stored.
        if (category != u"knife" && isKnifeOnlyImportField(field.key))
            continue;
        // The opener text becomes an array: "Manual, , Flipper" is split at the commas, the blank
        // piece is dropped, and ["Manual","Flipper"] is sent. Text of commas alone yields null and
        // is then left out.
        if (field.key == u"opener" && !value.is_null()) {
            Json pieces = Json::array();
            for (const QString& piece : importValueText(value).split(u','))
                if (!piece.trimmed().isEmpty())
                    pieces.push_back(piece.trimmed().toStdString());
            value = pieces.empty() ? Json(nullptr) : pieces;
        }
        // A box condition is sent just when has_box is the boolean true; a missing or non-boolean
        // has_box drops it.
        if (field.key == u"box_condition") {
            const auto box = row.values.find("has_box");
            if (box == row.values.end() || !box->is_boolean() || !box->get<bool>())
                continue;
        }
        if (!value.is_null())
            out[key] = std::move(value);
    }
    // A numeric value in the row is marked as the user's and dated with the freeze time. A new row
    // without one gets an explicit null and the source "ai"; an overwrite without one leaves all
    // three columns untouched.
    const auto current = out.find("current_value");
    if (current != out.end() && current->is_number()) {
        out["value_source"] = "user";
        out["value_updated_at"] = freezeTime.toStdString();
    } else if (!overwrites) {
        out["current_value"] = nullptr;
        out["value_source"] = "ai";
    }
    // An explicit "no box" sends a null condition, so an overwrite clears an old one. This differs
    // from a blank has_box, which leaves the stored condition alone.
    const auto box = row.values.find("has_box");
    if (box != row.values.end() && box->is_boolean() && !box->get<bool>())
        out["box_condition"] = nullptr;
    return out;
}

// True when returned is a reordering of sent, given distinct sent ids. For sent [a, b], [b, a]
// passes, while [a, a] fails on the repeat and [a, c] on the unknown id. Two empty lists pass.
bool importIdsConfirmed(const QStringList& sent, const QStringList& returned) {
    if (sent.size() != returned.size())
        return false;
    const QSet<QString> sentSet(sent.begin(), sent.end());
    QSet<QString> seen;
    for (const QString& id : returned) {
        if (seen.contains(id) || !sentSet.contains(id))
            return false;
        seen.insert(id);
    }
    return true;
}

// Decides whether a stored column already holds what was sent. Plain JSON equality is too strict
// for values that come back in another notation, such as timestamps.
bool sameImportValue(const QString& column, const Json& stored, const Json& sent) {
    // Timestamps are compared as parsed values, so a different spelling of the same time still
    // counts as equal. Text that does not parse counts as different. A null on either side skips
    // this branch and goes to the comparisons below.
    if ((column == u"updated_at" || column == u"value_updated_at") && !stored.is_null() && !sent.is_null()) {
        if (!stored.is_string() || !sent.is_string())
            return false;
        const auto a = Timestamp::tryParse(stored.get<std::string>());
        const auto b = Timestamp::tryParse(sent.get<std::string>());
        return a && b && *a == *b;
    }
    // Arrays are compared by their serialized text, so the order of elements matters, and an array
    // does not equal a scalar.
    if (stored.is_array() || sent.is_array())
        return stored.dump() == sent.dump();
    if (stored.is_number() || sent.is_number())
        return numericEqual(stored, sent);
    return stored == sent;
}

// Pairs rows with ids by position: ids must follow the order of the rows that are not skipped.
// With rows A, skipped B, C and ids [1, 2], A gets 1 and C gets 2. Rows with neither an embedded
// photo nor a URL produce no target.
std::vector<ImportPhotoTarget> collectImportPhotoTargets(const std::vector<ProposedKnife>& rows,
                                                         const QStringList& ids,
                                                         const std::map<int, EmbeddedImportPhoto>& photos) {
    std::vector<ImportPhotoTarget> out;
    qsizetype index = 0;
    for (const ProposedKnife& row : rows) {
        if (row.skipped)
            continue;
        if (index >= ids.size())
            break;
        // The index moves on even when the row turns out to have no photo; otherwise the following
        // rows would get the wrong id.
        const QString id = ids[index++];
        std::optional<EmbeddedImportPhoto> photo;
        if (const std::optional<int> source = row.sourceRow())
            if (const auto it = photos.find(*source); it != photos.end())
                photo = it->second;
        const auto url = row.values.find("photo_url");
        const QString urlText = url == row.values.end() ? QString() : importValueText(*url).trimmed();
        if (!photo && urlText.isEmpty())
            continue;
        out.push_back({id, label(row), urlText.isEmpty() ? std::nullopt : std::optional<QString>(urlText),
                       photo, true, std::nullopt, row.ownerId});
    }
    return out;
}

ImportRepository::~ImportRepository() = default;

// Matches by identity of the list object, not by its contents. An edited list still finds its
// frozen session, while a separate list with equal rows starts a new one.
std::shared_ptr<ImportRepository::Session> ImportRepository::sessionOf(const ImportProposals& rows) const {
    for (const auto& [list, session] : m_sessions)
        if (!list.expired() && list.lock() == rows)
            return session;
    return nullptr;
}

bool ImportRepository::hasFrozenCommit(const ImportProposals& rows) const {
    return sessionOf(rows) != nullptr;
}

// Also throws when nobody is signed in, since an empty id differs from the owner. It is called
// again right before writes because the account can change while a coroutine is suspended.
void ImportRepository::requireOwner(const QString& owner) const {
    if (signedInUserId(*m_backend) != owner)
        throw StateError(commit_text::kAccountChanged);
}

// Returns which of the ids exist for this owner. The check is strict: a malformed row, an id that
// was not asked for or a repeated one throws, so callers do not act on a doubtful answer.
QCoro::Task<QSet<QString>> ImportRepository::ownedImportIds(QString owner, QStringList ids) {
    requireOwner(owner);
    QSet<QString> found;
    for (qsizetype start = 0; start < ids.size(); start += kIdChunk) {
        const QStringList chunk = ids.mid(start, kIdChunk);
        QList<QueryValue> values;
        for (const QString& id : chunk)
            values.append(id);
        const QSet<QString> chunkSet(chunk.begin(), chunk.end());
        auto query =
            m_backend->from(kKnivesTable).select(QStringLiteral("id")).eq(QStringLiteral("user_id"), owner);
        query.in(QStringLiteral("id"), values);
        const PostgrestResponse response = co_await query.execute();
        if (!response.data.is_array())
            throw StateError(commit_text::kConfirmationInvalid);
        QSet<QString> seen;
        for (const Json& row : response.data) {
            const auto id = row.is_object() ? row.find("id") : row.end();
            if (!row.is_object() || id == row.end() || !id->is_string())
                throw StateError(commit_text::kConfirmationInvalid);
            const QString text = QString::fromStdString(id->get<std::string>());
            if (!chunkSet.contains(text) || seen.contains(text))
                throw StateError(commit_text::kConfirmationInvalid);
            seen.insert(text);
            found.insert(text);
        }
    }
    co_return found;
}

// Reads one row back to settle an update with an unknown outcome. An empty result means that the
// row is not there for this owner; more than one row, or a row with another id, throws.
QCoro::Task<std::optional<Json>> ImportRepository::ownedUpdate(QString owner, QString id) {
    requireOwner(owner);
    auto query = m_backend->from(kKnivesTable)
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("user_id"), owner)
                     .eq(QStringLiteral("id"), id);
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_array() || response.data.size() > 1)
        throw StateError(commit_text::kConfirmationInvalid);
    if (response.data.empty())
        co_return std::nullopt;
    const Json& row = response.data.front();
    if (!row.is_object() || row.value("id", Json()) != Json(id.toStdString()))
        throw StateError(commit_text::kConfirmationInvalid);
    co_return row;
}

// With an outbox, the whole commit runs inside its withAccountMutation callback, photos included.
QCoro::Task<ImportResult>
ImportRepository::commit(ImportProposals rows, std::map<int, EmbeddedImportPhoto> photos, bool overwrite) {
    if (!m_outbox)
        co_return co_await commitReviewed(std::move(rows), std::move(photos), overwrite);
    co_return co_await m_outbox->withAccountMutation(
        [this, rows = std::move(rows), photos = std::move(photos), overwrite]() mutable {
            // The lambda is no coroutine itself: it moves its captures into the by-value
            // parameters of commitReviewed, so the running task does not depend on the lambda's
            // lifetime. The move empties the captures, so the callback is good for one call.
            return commitReviewed(std::move(rows), std::move(photos), overwrite);
        });
}

// Entry point for photo targets on their own, such as the failed ones from an earlier result.
// commitReviewed calls attachPhotos directly instead, since it may already be running inside
// withAccountMutation.
QCoro::Task<ImportResult> ImportRepository::importPhotos(std::vector<ImportPhotoTarget> targets,
                                                         std::optional<QString> warning, int savedCount) {
    if (!m_outbox)
        co_return co_await attachPhotos(std::move(targets), std::move(warning), savedCount);
    co_return co_await m_outbox->withAccountMutation(
        [this, targets = std::move(targets), warning = std::move(warning), savedCount]() mutable {
            return attachPhotos(std::move(targets), std::move(warning), savedCount);
        });
}

QCoro::Task<ImportResult> ImportRepository::commitReviewed(ImportProposals rows,
                                                           std::map<int, EmbeddedImportPhoto> photos,
                                                           bool overwrite) {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        throw StateError(commit_text::kSignIn);
    // Sessions whose row list no longer exists can't be retried, so they are dropped here.
    std::erase_if(m_sessions, [](const auto& entry) { return entry.first.expired(); });
    std::shared_ptr<Session> session = sessionOf(rows);
    if (session && session->ownerId != *member)
        throw StateError(commit_text::kOtherAccount);
    // Rows stamped by an earlier attempt keep their owner even without a session, so another
    // account can't take them over.
    for (const ProposedKnife& row : *rows)
        if (row.ownerId && *row.ownerId != *member)
            throw StateError(commit_text::kOtherAccount);

    // First attempt: validate, assign ids and freeze. A retry skips this block, so edits made to
    // the rows since then have no effect on what is sent.
    if (!session) {
        std::vector<ProposedKnife*> ticked;
        for (ProposedKnife& row : *rows)
            if (!row.skipped)
                ticked.push_back(&row);
        if (ticked.empty())
            co_return ImportResult{};
        // All ticked rows are checked before any is changed. The number in the message counts
        // ticked rows, so the second row of the list is "Row 1" if the first is skipped.
        for (size_t i = 0; i < ticked.size(); ++i)
            if (const QString errors = importRowErrorText(ticked[i]->values); !errors.isEmpty())
                throw FormatError(QStringLiteral("Row %1 (%2 %3): ")
                                      .arg(i + 1)
                                      .arg(ticked[i]->brand(), ticked[i]->model()) +
                                  errors);
        QSet<QString> claimed;
        for (ProposedKnife* row : ticked) {
            // An importId already present is kept, so a row that reached this point in an earlier
            // attempt is sent under the same id.
            if (!(overwrite && row->duplicate)) {
                if (!row->importId)
                    row->importId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            } else if (!row->existingId || !row->existingUpdatedAt || row->multipleMatches ||
                       claimed.contains(*row->existingId)) {
                throw FormatError(
                    QStringLiteral("Cannot uniquely overwrite ") + row->brand() + QLatin1Char(' ') +
                    row->model() +
                    QStringLiteral(". Skip duplicate rows within this file or choose Add as new."));
            } else {
                claimed.insert(*row->existingId);
            }
            row->ownerId = *member;
        }
        session = std::make_shared<Session>();
        session->ownerId = *member;
        // Taken after the loop above, because the copies must carry the importId and ownerId
        // assigned there.
        session->frozenRows = snapshotImportRows(*rows);
        session->photos = photos;
        session->overwrite = overwrite;
        // One time for all rows, fixed in the payloads. A retry therefore compares against the
        // same value_updated_at that the first attempt sent.
        const QString freezeTime = Clock::system().nowUtc().toIsoString();
        for (const ProposedKnife& row : session->frozenRows) {
            const bool overwrites = session->overwrites(row);
            Json payload = importPayload(row, freezeTime, overwrites);
            if (!overwrites) {
                payload["id"] = row.importId->toStdString();
                payload["user_id"] = member->toStdString();
            }
            session->payloads[overwrites ? *row.existingId : *row.importId] = std::move(payload);
        }
        // Registered last: if anything above throws, nothing is frozen and the corrected rows can
        // be committed afresh.
        m_sessions.emplace_back(rows, session);
    }

    // New rows: only the ids the backend does not have yet are sent.
    QStringList newIds;
    for (const ProposedKnife& row : session->frozenRows)
        if (!session->overwrites(row))
            newIds.append(*row.importId);
    QSet<QString> existing;
    // Before the first insert there is nothing to find, so the lookup is saved. Afterwards it
    // keeps rows that did arrive from being sent twice.
    if (session->insertAttempted && !newIds.isEmpty())
        existing = co_await ownedImportIds(session->ownerId, newIds);
    QStringList toSend;
    for (const QString& id : newIds)
        if (!existing.contains(id))
            toSend.append(id);
    // Starts as true for the case where nothing has to be sent: no new rows, or all of them
    // already found.
    bool confirmed = true;
    std::optional<QString> warning;
    if (!toSend.isEmpty()) {
        session->insertAttempted = true;
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block, and the failure path has to query the backend.
        std::exception_ptr failure;
        QStringList returned;
        try {
            requireOwner(session->ownerId);
            Json payloads = Json::array();
            for (const QString& id : toSend)
                payloads.push_back(session->payloads.at(id));
            // A blank cell leaves its column out of that row's payload: the batch names the union of
            // the rows' columns, and a row without one takes the column's default, never a null.
            InsertOptions options;
            options.missing = MissingColumns::Default;
            auto query = m_backend->from(kKnivesTable).insert(std::move(payloads), options);
            query.select(QStringLiteral("id"));
            const PostgrestResponse response = co_await query.execute();
            session->insertLanded = true;
            if (response.data.is_array())
                for (const Json& row : response.data)
                    if (row.is_object() && row.contains("id") && row["id"].is_string())
                        returned.append(QString::fromStdString(row["id"].get<std::string>()));
            // The size check catches reply entries skipped above for lacking a string id: three
            // entries with two usable ids fail even if those two match what was sent.
            confirmed = importIdsConfirmed(toSend, returned) &&
                        response.data.size() == static_cast<size_t>(returned.size());
            if (confirmed)
                for (const QString& id : returned)
                    existing.insert(id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            QSet<QString> found;
            try {
                // Asks for all new ids, not just those of this batch, so rows saved by earlier
                // attempts count towards the total as well.
                found = co_await ownedImportIds(session->ownerId, newIds);
            } catch (...) {
                throw StateError(commit_text::kConfirmationUnavailable);
            }
            if (!found.isEmpty())
                session->insertLanded = true;
            // The session is discarded just when the backend refused for good and no row is known
            // to have landed. The user can then correct the rows, and the next commit freezes them
            // anew.
            if (found.isEmpty() && !session->insertLanded && definitiveRefusal(failure)) {
                std::erase_if(m_sessions, [&](const auto& entry) { return entry.second == session; });
                std::rethrow_exception(failure);
            }
            // Every new row is there although the request failed, so the save counts as done and
            // the commit goes on with a warning.
            if (found.size() == newIds.size()) {
                warning = QString::fromUtf8(commit_text::kSavedEarlier);
                existing = found;
                confirmed = true;
            } else {
                // Part of the rows, or none, are there and the session stays. With 3 of 5 found,
                // the next attempt looks up the ids again and sends the 2 that are still absent.
                throw StateError(
                    QString::number(found.size()) + QStringLiteral(" of ") + QString::number(newIds.size()) +
                    QStringLiteral(" new rows confirmed saved. Keep this review open and retry the same "
                                   "save to finish without adding duplicates."));
            }
        }
    }
    // Stays true when there are no new rows. A reply without a full confirmation makes it false;
    // the commit then continues with the overwrites but holds back the photos of the new rows.
    bool allNewSaved = confirmed;
    for (const QString& id : newIds)
        allNewSaved = allNewSaved && existing.contains(id);
    if (!allNewSaved)
        warning = QString::fromUtf8(commit_text::kIncomplete);

    // Parallel lists: each row is appended together with its id, as collectImportPhotoTargets
    // pairs them by position.
    std::vector<ProposedKnife> photoRows;
    QStringList photoIds;
    if (allNewSaved)
        for (const ProposedKnife& row : session->frozenRows)
            if (!session->overwrites(row)) {
                photoRows.push_back(row);
                photoIds.append(*row.importId);
            }

    if (session->overwrite) {
        for (const ProposedKnife& row : session->frozenRows) {
            if (!session->overwrites(row))
                continue;
            requireOwner(session->ownerId);
            const QString id = *row.existingId;
            if (session->hasMessage(id))
                continue;
            const Json& payload = session->payloads.at(id);
            // Compares the columns of the payload alone; other stored columns may differ. A column
            // absent from the stored row counts as null.
            const auto matches = [&](const Json& stored) {
                for (const auto& [key, value] : payload.items())
                    if (!sameImportValue(QString::fromStdString(key), stored.value(key, Json()), value))
                        return false;
                return true;
            };
            // An earlier update had no clear outcome, so the row is read first. If it is gone or
            // has a different updated_at, the row is settled with a message; if it matches the
            // payload, the update did land. Otherwise it is unchanged since the review and the
            // update is sent again.
            if (!session->updated.contains(id) && session->updateAttempted.contains(id)) {
                const std::optional<Json> stored = co_await ownedUpdate(session->ownerId, id);
                if (!stored) {
                    session->rowMessages.emplace_back(
                        id, label(row) + QStringLiteral(": no longer available; not updated."));
                    continue;
                }
                if (matches(*stored)) {
                    session->updated.insert(id);
                } else if (!sameImportValue(QStringLiteral("updated_at"), stored->value("updated_at", Json()),
                                            Json(row.existingUpdatedAt->toStdString()))) {
                    session->rowMessages.emplace_back(
                        id, label(row) + QStringLiteral(": changed elsewhere; not overwritten. Open "
                                                        "the item and apply your changes "
                                                        "manually."));
                    continue;
                }
            }
            if (!session->updated.contains(id)) {
                // Recorded before the request, so that an update with a lost answer is read back
                // on the next attempt.
                session->updateAttempted.insert(id);
                requireOwner(session->ownerId);
                std::exception_ptr failure;
                std::optional<PostgrestResponse> response;
                try {
                    // The updated_at filter makes this a conditional write: the row is touched
                    // only if it still carries the timestamp seen at review. A change made
                    // elsewhere leads to zero matching rows instead of being overwritten.
                    auto query = m_backend->from(kKnivesTable)
                                     .update(payload)
                                     .eq(QStringLiteral("user_id"), session->ownerId)
                                     .eq(QStringLiteral("id"), id)
                                     .eq(QStringLiteral("updated_at"), *row.existingUpdatedAt);
                    query.select(QStringLiteral("id"));
                    response = co_await query.execute();
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!failure && response->data.is_array() && response->data.size() == 1 &&
                    response->data.front().value("id", Json()) == Json(id.toStdString())) {
                    // Exactly one returned row with the expected id proves the update without
                    // another read.
                    session->updated.insert(id);
                } else if (!failure && response->data.is_array() && response->data.empty()) {
                    // An empty reply without an error is conclusive: no row met the filters, so
                    // nothing was written. The row is settled with a message and the loop goes on.
                    session->rowMessages.emplace_back(
                        id, label(row) + QStringLiteral(": changed elsewhere or unavailable; not "
                                                        "overwritten. Apply changes from the "
                                                        "item editor."));
                    continue;
                } else {
                    // The request failed or its reply made no sense, so the stored row decides. If
                    // it holds the sent values, the update counts as done despite the error.
                    const std::optional<Json> stored = co_await ownedUpdate(session->ownerId, id);
                    if (stored && matches(*stored)) {
                        session->updated.insert(id);
                    } else if (failure && definitiveRefusal(failure)) {
                        // The backend's own sentence, without the status and code of the description.
                        QString message;
                        try {
                            std::rethrow_exception(failure);
                        } catch (const PostgrestException& e) {
                            message = e.message();
                        } catch (const std::exception& e) {
                            message = QString::fromUtf8(e.what());
                        }
                        session->rowMessages.emplace_back(
                            id, label(row) + QStringLiteral(": update rejected (") + message +
                                    QStringLiteral("). Other saved rows were kept."));
                        continue;
                    } else {
                        // The outcome is still open, so the commit stops here. The session keeps
                        // the rows already updated, and a retry passes over them and resumes with
                        // this one.
                        throw StateError(
                            QString::number(session->updated.size() + newIds.size()) +
                            QStringLiteral(" rows saved. Update confirmation is unavailable for ") +
                            label(row) + QStringLiteral(". Keep this review open and retry the same save."));
                    }
                }
            }
            // Outside the block above on purpose: rows updated in an earlier attempt skip that
            // block, but their photos still have to be collected.
            if (session->updated.contains(id)) {
                photoRows.push_back(row);
                photoIds.append(id);
            }
        }
    }

    if (m_cache) {
        // The rows are already saved at this point, so a cache error is swallowed rather than
        // reported as a failed import.
        try {
            QStringList keys;
            keys.append(QStringLiteral("vault:list:archived=0:sold=0"));
            keys.append(QStringLiteral("vault:portfolio-summary"));
            co_await m_cache->markStaleTogether(session->ownerId, std::move(keys));
        } catch (...) {
        }
    }

    std::vector<ImportPhotoTarget> targets = collectImportPhotoTargets(photoRows, photoIds, session->photos);
    std::vector<ImportPhotoTarget> notAttempted;
    // Photos of new rows without confirmation are not uploaded, since their items may not exist.
    // They are listed as failed but stay retryable, so they can be passed to importPhotos later.
    if (!allNewSaved) {
        std::vector<ProposedKnife> newRows;
        QStringList ids;
        for (const ProposedKnife& row : session->frozenRows)
            if (!session->overwrites(row)) {
                newRows.push_back(row);
                ids.append(*row.importId);
            }
        notAttempted = collectImportPhotoTargets(newRows, ids, session->photos);
    }
    const int savedCount = static_cast<int>(session->updated.size() + newIds.size());
    ImportResult result = co_await attachPhotos(std::move(targets), warning, savedCount);
    // attachPhotos knows nothing of the held-back photos, so the totals are corrected here. With 2
    // uploads tried and 3 held back, the target count becomes 5 and the failures grow by 3.
    result.photoTargetCount += static_cast<int>(notAttempted.size());
    result.photosFailed += static_cast<int>(notAttempted.size());
    result.hasFailedPhotos = result.hasFailedPhotos || !notAttempted.empty();
    for (ImportPhotoTarget& target : notAttempted)
        result.failedTargets.push_back(std::move(target));
    for (const auto& [id, text] : session->rowMessages)
        result.rowMessages.append(text);
    // The session remains registered after success, so committing the same list again looks up its
    // ids before inserting anything.
    co_return result;
}

// Takes targets from the shared run until none is left. Each target ends either attached or once
// in failed; an error with one photo does not stop the others.
QCoro::Task<void> ImportRepository::photoWorker(std::shared_ptr<PhotoRun> run) {
    while (run->next < run->targets.size()) {
        const ImportPhotoTarget target = run->targets[run->next++];
        // Passed through as failed, without a request, so that it still shows up in the result
        // with its earlier message.
        if (!target.retryable) {
            run->failed.push_back(target);
            continue;
        }
        // Checked for each target, because the account can change while an earlier upload is
        // awaited. The target stays retryable for when the owner is back.
        if (target.ownerId && signedInUserId(*m_backend) != target.ownerId) {
            ImportPhotoTarget copy = target;
            copy.message = QString::fromUtf8(commit_text::kSignBackForPhoto);
            run->failed.push_back(std::move(copy));
            continue;
        }
        try {
            // An embedded photo takes precedence; the URL is used just when there is none. The
            // server is then given the address instead of the image bytes.
            if (!target.photo) {
                // Built step by step: GCC 12 mishandles braced initialisers in coroutines.
                Json item = Json::object();
                item["knife_id"] = target.knifeId.toStdString();
                item["photo_url"] = target.photoUrl.value_or(QString()).toStdString();
                Json items = Json::array();
                items.push_back(std::move(item));
                Json body = Json::object();
                body["items"] = std::move(items);
                HttpRequest request = ApiClient::request("POST", QStringLiteral("/api/import/photos"),
                                                         std::move(body), target.ownerId);
                const Json reply = co_await ApiCall::json(*m_api, std::move(request));
                const auto count = reply.is_object() ? reply.find("photosImported") : reply.end();
                // The call can succeed without a photo being attached, so the count in the reply
                // decides.
                if (count == reply.end() || !count->is_number() || count->get<double>() < 1)
                    run->failed.push_back(target);
                continue;
            }
            QByteArray bytes = target.photo->bytes;
            QString fileName = target.photo->fileName;
            if (bytes.size() > kUploadLimit) {
                std::optional<QByteArray> jpeg;
                // A conversion that throws leaves jpeg empty and is treated below like a result
                // that is still too large.
                try {
                    jpeg = co_await transcodeToJpeg(bytes, kTranscodeMaxEdge, kMaxTranscodePixels);
                } catch (...) {
                }
                if (!jpeg || jpeg->size() > kUploadLimit) {
                    // Trying again would give the same result, so the target is marked as not
                    // retryable and its URL is removed as well.
                    ImportPhotoTarget failed = target;
                    failed.photoUrl.reset();
                    failed.retryable = false;
                    failed.message = QString::fromUtf8(commit_text::kResizeFailed);
                    run->failed.push_back(std::move(failed));
                    continue;
                }
                bytes = *jpeg;
                // The name must change with the bytes: mimeFor goes by the extension, and a former
                // "scan.png" would otherwise label JPEG data as PNG.
                fileName = QStringLiteral("workbook-photo.jpg");
            }
            MultipartBody form;
            MultipartPart idPart;
            idPart.name = "knife_id";
            idPart.data = target.knifeId.toUtf8();
            MultipartPart filePart;
            filePart.name = "file";
            filePart.data = bytes;
            filePart.contentType = mimeFor(fileName).toUtf8();
            filePart.fileName = fileName.toUtf8();
            form.parts.append(idPart);
            form.parts.append(filePart);
            HttpRequest request = ApiClient::request("POST", QStringLiteral("/api/import/photo-upload"),
                                                     std::move(form), target.ownerId);
            const Json reply = co_await ApiCall::json(*m_api, std::move(request));
            const auto imported = reply.is_object() ? reply.find("photoImported") : reply.end();
            if (imported == reply.end() || !imported->is_boolean() || !imported->get<bool>())
                run->failed.push_back(target);
        } catch (...) {
            // Covers network and server errors. The target is kept unchanged, so it can be
            // retried.
            run->failed.push_back(target);
        }
    }
}

// Uploads the targets and builds the result. Photo failures are reported in it rather than thrown,
// since the rows are already saved.
QCoro::Task<ImportResult> ImportRepository::attachPhotos(std::vector<ImportPhotoTarget> targets,
                                                         std::optional<QString> warning, int savedCount) {
    auto run = std::make_shared<PhotoRun>();
    run->targets = std::move(targets);
    // Two workers on the event loop share the next index, so every target is handled exactly once.
    const size_t workers = std::min<size_t>(2, run->targets.size());
    std::vector<QCoro::Task<void>> running;
    // QCoro tasks start running when they are created, so both workers are under way before the
    // first one is awaited. No targets means no workers.
    for (size_t i = 0; i < workers; ++i)
        running.push_back(photoWorker(run));
    // All workers must finish before the counts are read, since they add to run->failed until
    // then.
    for (QCoro::Task<void>& worker : running)
        co_await worker;
    ImportResult result;
    result.savedCount = savedCount;
    result.warning = std::move(warning);
    result.photoTargetCount = static_cast<int>(run->targets.size());
    result.photosFailed = static_cast<int>(run->failed.size());
    // Derived rather than counted: 5 targets with 2 failures give 3 attached.
    result.photosAttached = result.photoTargetCount - result.photosFailed;
    result.hasFailedPhotos = !run->failed.empty();
    // Moved last, because the counts above still read the list.
    result.failedTargets = std::move(run->failed);
    co_return result;
}

} // namespace dadav
