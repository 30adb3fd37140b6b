// SPDX-License-Identifier: GPL-3.0-or-later
// The review of saved edits: the repository's three steps, the sheet's rows and the dialog's state.
#include "features/vault/pending_vault_review.h"

#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_write_routing.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace dadav {

namespace {

using namespace std::chrono_literals;

// Each server read and write of the review.
constexpr auto kReviewTimeLimit = 30s;

constexpr std::array<const char*, 4> kServerOwnedColumns = {"id", "user_id", "created_at", "updated_at"};

bool isServerOwnedColumn(const std::string& key) {
    return std::any_of(kServerOwnedColumns.begin(), kServerOwnedColumns.end(),
                       [&](const char* column) { return key == column; });
}

std::optional<QString> payloadText(const Json& payload, const char* key) {
    const Json* value = payload.is_object() ? json::member(payload, key) : nullptr;
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

bool holdsItem(const std::vector<VaultMutation>& writes, const QString& id) {
    return std::any_of(writes.begin(), writes.end(), [&](const VaultMutation& m) { return m.id == id; });
}

// The first row of a select or update answer, or none.
std::optional<Json> firstRow(const Json& data) {
    if (data.is_array() && !data.empty() && data.front().is_object())
        return data.front();
    if (data.is_object())
        return data;
    return std::nullopt;
}

// The item `id` of `owner` as the server holds it now: at most one row.
PostgrestQuery serverItemQuery(BackendClient& backend, const QString& owner, const QString& id) {
    auto query = backend.from(VaultRepository::kKnivesTable)
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("id"), id)
                     .eq(QStringLiteral("user_id"), owner);
    query.limit(1);
    return query;
}

QCoro::Task<Json> rowsOf(PostgrestQuery query) {
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

} // namespace

// --- pure rules -----------------------------------------------------------------------------------

bool isPendingReviewResolvable(const PendingVaultEditReview& review) {
    if (!review.serverRow || !review.serverRow->is_object())
        return false;
    const Json& row = *review.serverRow;
    const std::optional<QString> updatedAt = vault_rows::textMember(row, "updated_at");
    return vault_rows::textMember(row, "id") == review.write.id &&
           vault_rows::textMember(row, "user_id") == review.owner && updatedAt && !updatedAt->isEmpty();
}

bool isPendingReviewDiscardable(const PendingVaultEditReview& review) {
    return !isPendingReviewResolvable(review) &&
           (review.write.op == VaultMutationOp::Insert || !review.serverRow);
}

Json pendingReviewPatch(const VaultMutation& write) {
    Json patch = write.payload.is_object() ? write.payload : Json::object();
    if (write.op == VaultMutationOp::Insert) {
        for (const char* column : kServerOwnedColumns)
            patch.erase(column);
    }
    return patch;
}

QString pendingFieldLabel(const QString& key) {
    static const QStringList capitals = {QStringLiteral("mm"), QStringLiteral("g"), QStringLiteral("url"),
                                         QStringLiteral("id")};
    QStringList parts = key.split(QLatin1Char('_'));
    for (QString& part : parts) {
        if (capitals.contains(part))
            part = part.toUpper();
        else if (!part.isEmpty())
            part = part.left(1).toUpper() + part.mid(1);
    }
    return parts.join(QLatin1Char(' '));
}

QString pendingDisplayValue(const Json* value) {
    if (!value || value->is_null())
        return QStringLiteral("Empty");
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

std::vector<PendingEditRow> pendingEditRows(const std::vector<VaultMutation>& queued,
                                            const std::function<std::optional<Knife>(const QString&)>& loaded,
                                            const std::optional<VaultOutboxFlushResult>& lastFlush) {
    std::vector<PendingEditRow> rows;
    rows.reserve(queued.size());
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const VaultMutation& write = queued[i];
        const std::optional<Knife> item = loaded ? loaded(write.id) : std::nullopt;
        QStringList parts;
        const QString brand = item ? item->brand : payloadText(write.payload, "brand").value_or(QString());
        const QString model = item ? item->model : payloadText(write.payload, "model").value_or(QString());
        for (const QString& part : {brand, model}) {
            if (!part.isEmpty())
                parts.append(part);
        }
        PendingEditRow row;
        row.itemId = write.id;
        row.title = parts.join(QLatin1Char(' '));
        if (row.title.isEmpty())
            row.title = QStringLiteral("Saved piece ") + QString::number(i + 1);
        row.subtitle =
            (write.op == VaultMutationOp::Insert ? QStringLiteral("New piece")
                                                 : QStringLiteral("Saved edit")) +
            QStringLiteral(" · ") +
            write.queuedAt.toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (lastFlush) {
            const auto& conflicts = lastFlush->conflictIds;
            if (std::find(conflicts.begin(), conflicts.end(), write.id) != conflicts.end())
                row.status = QStringLiteral("Changed elsewhere — review both versions.");
            else if (holdsItem(lastFlush->loanConflicts, write.id))
                row.status =
                    QStringLiteral("A loan is blocking this change. Close or cancel it, then retry.");
            else if (holdsItem(lastFlush->rejected, write.id))
                row.status = QStringLiteral("This change needs review before it can sync.");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

PendingReviewConfirmation pendingReviewConfirmation(PendingReviewAction action) {
    switch (action) {
    case PendingReviewAction::Discard:
        return {QStringLiteral("Discard this saved change?"),
                QStringLiteral("This removes the saved change from this device. For a new item, this may "
                               "remove its only copy. It does not delete or modify any server item. Keep it "
                               "saved if you still need these details."),
                QStringLiteral("Confirm discard")};
    case PendingReviewAction::KeepServer:
        return {QStringLiteral("Use the server version?"),
                QStringLiteral("This discards the saved device edit shown in this review. The server "
                               "version will be kept."),
                QStringLiteral("Discard saved edit")};
    case PendingReviewAction::Apply:
        break;
    }
    return {QStringLiteral("Apply these saved changes?"),
            QStringLiteral("The saved fields shown here will replace those fields on the reviewed server "
                           "version. Other fields stay as they are."),
            QStringLiteral("Apply saved changes")};
}

// --- the repository's steps -----------------------------------------------------------------------

QCoro::Task<PendingVaultEditReview> VaultRepository::reviewPendingEdit(QString id) {
    const QString owner = requireMember();
    const std::vector<VaultMutation> queued = co_await m_services.outbox->read(owner);
    const auto found =
        std::find_if(queued.begin(), queued.end(), [&](const VaultMutation& m) { return m.id == id; });
    if (found == queued.end())
        throw VaultPendingReviewChangedException();
    const VaultMutation write = *found;
    if (!online())
        throw VaultOfflineWriteException(
            QStringLiteral("Connect to review the server version. Your saved edit is unchanged."));
    const Json data = co_await withTimeout(clock(), rowsOf(serverItemQuery(*m_services.backend, owner, id)),
                                           kReviewTimeLimit);
    requireOwner(owner);
    co_return PendingVaultEditReview{.owner = owner, .write = write, .serverRow = firstRow(data)};
}

QCoro::Task<Knife> VaultRepository::resolvePendingEdit(PendingVaultEditReview review, bool keepServer) {
    auto job = [this, review, keepServer](GateContext) -> QCoro::Task<Knife> {
        const QString owner = review.owner;
        const QString id = review.write.id;
        requireOwner(owner);
        if (!isPendingReviewResolvable(review))
            throw VaultOfflineWriteException(
                QStringLiteral("This saved change cannot be resolved against a server version yet. It "
                               "remains on this device."));
        if (!online())
            throw VaultOfflineWriteException(
                QStringLiteral("Connect before resolving this edit. Your saved edit is unchanged."));
        const QString reviewedVersion = *vault_rows::textMember(*review.serverRow, "updated_at");
        Json patch = pendingReviewPatch(review.write);
        auto action = [this, owner, id, reviewedVersion, keepServer, patch]() -> QCoro::Task<Json> {
            requireOwner(owner);
            Json row;
            if (keepServer) {
                auto query = m_services.backend->from(kKnivesTable)
                                 .select(QStringLiteral("*"))
                                 .eq(QStringLiteral("id"), id)
                                 .eq(QStringLiteral("user_id"), owner)
                                 .eq(QStringLiteral("updated_at"), reviewedVersion);
                query.limit(1);
                const Json data = co_await withTimeout(clock(), rowsOf(std::move(query)), kReviewTimeLimit);
                const std::optional<Json> first = firstRow(data);
                row = first.value_or(Json());
            } else {
                // Conditional on the reviewed version: it applies whole or not at all.
                row = co_await withTimeout(clock(), patchKnife(id, patch, reviewedVersion, owner),
                                           kReviewTimeLimit);
            }
            requireOwner(owner);
            if (!row.is_object() || vault_rows::textMember(row, "id") != id ||
                vault_rows::textMember(row, "user_id") != owner)
                throw VaultEditConflictException();
            co_return row;
        };
        Json row = co_await m_services.outbox->resolveReviewed(owner, review.write, std::move(action));
        requireOwner(owner);
        co_await writeReviewedRow(owner, id, row);
        co_await markReviewedCollectionStale(owner);
        co_return Knife::fromJson(row);
    };
    co_return co_await m_services.gate->run(std::move(job));
}

QCoro::Task<void> VaultRepository::discardUnavailablePendingEdit(PendingVaultEditReview review) {
    auto job = [this, review](GateContext) -> QCoro::Task<void> {
        const QString owner = review.owner;
        const QString id = review.write.id;
        const bool isUpdate = review.write.op == VaultMutationOp::Update;
        requireOwner(owner);
        if (isUpdate && review.serverRow)
            throw VaultOfflineWriteException(
                QStringLiteral("Review the existing server version before discarding this edit."));
        if (!online())
            throw VaultOfflineWriteException(
                QStringLiteral("Connect before discarding this change. It remains saved on this device."));
        auto action = [this, owner, id, isUpdate]() -> QCoro::Task<std::optional<Json>> {
            requireOwner(owner);
            const Json data = co_await withTimeout(
                clock(), rowsOf(serverItemQuery(*m_services.backend, owner, id)), kReviewTimeLimit);
            requireOwner(owner);
            std::optional<Json> row = firstRow(data);
            if (isUpdate && row)
                throw VaultEditConflictException();
            co_return row;
        };
        const std::optional<Json> row =
            co_await m_services.outbox->resolveReviewed(owner, review.write, std::move(action));
        requireOwner(owner);
        if (row)
            // A queued insert that reached the server meanwhile: the server item stays.
            co_await writeReviewedRow(owner, id, *row);
        else
            co_await purgeOptimisticKnife(owner, id);
        co_await markReviewedCollectionStale(owner);
    };
    co_await m_services.gate->run(std::move(job));
}

QCoro::Task<void> VaultRepository::writeReviewedRow(QString member, QString id, Json row) {
    const OfflineWriteOptions quiet{.allowWhenDisabled = true, .notify = false};
    co_await m_services.cache->writeJson(member, vault_rows::knifeCacheKey(id), std::move(row), quiet);
}

QCoro::Task<void> VaultRepository::markReviewedCollectionStale(QString member) {
    OfflineCacheStore& cache = *m_services.cache;
    for (const QString& key : {kActiveListKey, kSoldListKey, kPortfolioSummaryKey})
        co_await cache.markStale(member, key, false);
    cache.notifyDataChanged();
}

// --- the dialog's state ---------------------------------------------------------------------------

PendingEditReviewController::PendingEditReviewController(ProviderContainer& container, QString itemId,
                                                         QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_itemId(std::move(itemId))
    , m_owner(container.read(currentUserIdProvider)) {
    // The dialog checks the signed-in member on every change of it.
    m_container.listen(this, currentUserIdProvider, [this](const auto&, const auto&) { Q_EMIT changed(); });
    startRead();
}

PendingEditReviewController::~PendingEditReviewController() {
    *m_alive = false;
}

bool PendingEditReviewController::accountChanged() const {
    return m_container.read(currentUserIdProvider) != m_owner;
}

void PendingEditReviewController::startRead() {
    const int generation = ++m_readGeneration;
    m_reading = true;
    m_review.reset();
    m_readError.reset();
    auto read = [](PendingEditReviewController* self, std::shared_ptr<bool> alive, int generation,
                   std::shared_ptr<VaultRepository> repository, QString id) -> QCoro::Task<void> {
        std::optional<PendingVaultEditReview> review;
        std::optional<QString> failure;
        try {
            review = co_await repository->reviewPendingEdit(id);
        } catch (...) {
            failure = pendingVaultReviewErrorMessage(std::current_exception());
        }
        if (!*alive || generation != self->m_readGeneration)
            co_return;
        self->m_reading = false;
        self->m_review = std::move(review);
        self->m_readError = std::move(failure);
        Q_EMIT self->changed();
    };
    runDetached(read(this, m_alive, generation, m_container.read(vaultRepositoryProvider), m_itemId),
                QStringLiteral("pending review read"));
}

void PendingEditReviewController::reviewAgain() {
    if (m_busy || accountChanged())
        return;
    m_message.reset();
    startRead();
    Q_EMIT changed();
}

QCoro::Task<bool> PendingEditReviewController::resolve(PendingReviewAction action) {
    if (m_busy || accountChanged() || !m_review)
        co_return false;
    const PendingVaultEditReview review = *m_review;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<VaultRepository> repository = m_container.read(vaultRepositoryProvider);
    ProviderContainer& container = m_container;
    const QString id = m_itemId;
    m_busy = true;
    m_message.reset();
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        if (action == PendingReviewAction::Discard)
            co_await repository->discardUnavailablePendingEdit(review);
        else
            (void)co_await repository->resolvePendingEdit(review, action == PendingReviewAction::KeepServer);
    } catch (...) {
        failure = pendingVaultReviewErrorMessage(std::current_exception());
    }
    if (!*alive)
        co_return false;
    if (!failure) {
        container.invalidate(knifeProvider(id));
        container.invalidate(vaultListProvider);
    }
    m_message = failure;
    m_busy = false;
    Q_EMIT changed();
    co_return !failure;
}

PendingEditDialogView PendingEditReviewController::view() const {
    PendingEditDialogView view;
    view.busy = m_busy;
    view.error = m_message;
    const bool changedAccount = accountChanged();
    view.canReviewAgain = !m_busy && !changedAccount;
    if (changedAccount) {
        view.content = PendingEditDialogView::Content::AccountChanged;
        view.message = QStringLiteral(
            "The account changed. Close this review and sign into the account that owns the edit.");
        return view;
    }
    if (m_readError) {
        view.content = PendingEditDialogView::Content::Failed;
        view.message = *m_readError;
        return view;
    }
    if (m_reading || !m_review) {
        view.content = PendingEditDialogView::Content::Loading;
        return view;
    }
    const PendingVaultEditReview& review = *m_review;
    const bool resolvable = isPendingReviewResolvable(review);
    view.content = PendingEditDialogView::Content::Review;
    view.showResolve = resolvable;
    view.showDiscard = isPendingReviewDiscardable(review);
    if (review.serverRow && review.serverRow->is_object()) {
        QStringList name;
        for (const char* key : {"brand", "model"})
            name.append(payloadText(*review.serverRow, key).value_or(QString()));
        view.heading = name.join(QLatin1Char(' '));
    }
    view.intro = resolvable
                     ? QStringLiteral("Compare each saved field. Nothing changes until you choose and "
                                      "confirm an action.")
                     : QStringLiteral("This change cannot be applied to an editable server version. Keep "
                                      "it saved to retry, or explicitly discard the saved change on this "
                                      "device.");
    const Json& payload = review.write.payload;
    if (payload.is_object()) {
        const bool insert = review.write.op == VaultMutationOp::Insert;
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            if (insert && isServerOwnedColumn(it.key()))
                continue;
            const Json* server = review.serverRow && review.serverRow->is_object()
                                     ? json::member(*review.serverRow, it.key())
                                     : nullptr;
            view.fields.push_back({.label = pendingFieldLabel(QString::fromStdString(it.key())),
                                   .server = pendingDisplayValue(server),
                                   .saved = pendingDisplayValue(&it.value())});
        }
    }
    return view;
}

} // namespace dadav
