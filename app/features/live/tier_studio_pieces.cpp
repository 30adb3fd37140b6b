// SPDX-License-Identifier: GPL-3.0-or-later
// The studio's pieces: uploaded photos and vault picks brought onto the active board, new photos
// and names, the tray cleared, and the vault snapshots kept honest against the vault.
#include "core/errors/errors.h"
#include "features/live/tier_edits.h"
#include "features/live/tier_studio_controller.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace dadav {

namespace {

// The sentence of an image the checks refused (they say why in it), or none for any other failure.
std::optional<QString> pieceRefusal(const std::exception_ptr& error) {
    // An exception_ptr cannot be inspected directly, so it is rethrown here to sort it by type.
    try {
        std::rethrow_exception(error);
    } catch (const FormatError& e) {
        return QString::fromUtf8(e.what());
    } catch (const StateError& e) {
        return QString::fromUtf8(e.what());
    } catch (const ArgumentError& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

// The file's own name without any folder, either separator, so that no local path lands on a
// public board.
QString uploadedFileName(const QString& given) {
    QString name = given;
    // QFileInfo treats a backslash as a separator only on Windows. Replacing it first turns
    // "C:\pics\a.jpg" into "C:/pics/a.jpg", which gives "a.jpg" on every platform.
    name.replace(u'\\', u'/');
    return QFileInfo(name).fileName();
}

bool isAvailable(const QHash<QString, CurrentKnife>& known, const QString& knifeId) {
    const auto it = known.constFind(knifeId);
    // An id missing from the map counts as unavailable, just like a knife that is deleted,
    // archived or sold.
    return it != known.constEnd() && !it->deletedAt && !it->archived && !it->soldAt;
}

} // namespace

// ---- uploads ----

QCoro::Task<void> TierStudioController::uploadPieces(std::vector<TierUploadFile> files, QString typedName) {
    const TierListRow* b = active();
    if (!b) {
        m_message = kTierUploadNoBoard;
        notify();
        co_return;
    }
    if (!m_repository->viewerId()) {
        m_message = kTierUploadSignIn;
        notify();
        co_return;
    }
    const int room = kTierMaxItems - static_cast<int>(b->items.size());
    if (room <= 0) {
        m_message = kTierUploadFull;
        notify();
        co_return;
    }
    const QString boardId = b->id;
    const int given = static_cast<int>(files.size());
    // With the limits uploadSummary names, 300 pieces and 24 photos, a board of 290 pieces given
    // 30 files has room for 10, so the batch is 10.
    const int batch = std::min({kTierUploadBatch, room, given});
    const QString typed = clip(typedName.trimmed(), kTierItemNameLength);
    QPointer<TierStudioController> self(this);
    // Set once the early checks have passed. Every exit below with the controller still alive has
    // to clear it.
    m_uploading = true;
    m_message.reset();
    notify();

    QStringList skipped;
    int added = 0;
    for (int i = 0; i < batch; ++i) {
        TierUploadFile& file = files[static_cast<std::size_t>(i)];
        const QString name = uploadedFileName(file.name);
        if (file.bytes.isEmpty() || file.bytes.size() > kTierUploadMaxBytes) {
            skipped << name + QStringLiteral(" (over 25 MB)");
            continue;
        }
        bool boardGone = false;
        try {
            const QString url = co_await m_repository->uploadPieceImage(std::move(file.bytes));
            if (!self)
                co_return;
            if (!alive()) {
                m_uploading = false;
                notify();
                co_return;
            }
            // The board is looked up again because it may have been switched, changed or filled
            // during the upload. The pointer taken at the start must not be used after an await.
            const TierListRow* now = board(boardId);
            if (m_activeId != boardId || !now ||
                now->items.size() >= static_cast<std::size_t>(kTierMaxItems)) {
                boardGone = true;
            } else {
                // The piece has no tier, so it starts at the end of the tray. A typed name applies
                // only to a batch of one, which also happens when three files are given and there
                // is room for one.
                TierItem piece{newTierItemId(),
                               {},
                               url,
                               batch == 1 && !typed.isEmpty() ? typed : nameFromFile(name),
                               std::nullopt,
                               trayEnd(now->items)};
                mirror(boardId, [&](const TierListRow& row) {
                    std::vector<TierItem> items = row.items;
                    items.push_back(piece);
                    return row.copyWith({.items = std::move(items)});
                });
                // Written before the next file is sent, so pieces are stored in file order.
                const bool written = co_await saveExplicit(boardId, true, false);
                if (!self)
                    co_return;
                if (!alive()) {
                    m_uploading = false;
                    notify();
                    co_return;
                }
                if (written)
                    ++added;
                else
                    skipped << name;
            }
        } catch (...) {
            if (!self)
                co_return;
            if (!alive()) {
                m_uploading = false;
                notify();
                co_return;
            }
            const std::exception_ptr error = std::current_exception();
            // A refusal by the image checks is shown next to the file name after redaction. For
            // other failures the user sees only the name, and the detail is logged.
            if (const std::optional<QString> refusal = pieceRefusal(error)) {
                skipped << name + QStringLiteral(" (") + redacted(*refusal) + u')';
            } else {
                logFailure(QStringLiteral("Tier piece upload failed"), error);
                skipped << name;
            }
        }
        if (boardGone) {
            // The rest were meant for a board that is no longer open, or has filled up.
            skipped << name;
            break;
        }
    }
    // Replaces any message set while the loop ran. A null summary clears it.
    m_message = uploadSummary(added, batch, given, skipped);
    m_uploading = false;
    notify();
}

std::optional<QString> TierStudioController::uploadSummary(int added, int batch, int given,
                                                           const QStringList& skipped) {
    // Skipped files take precedence over the note about limits. At most three are named, so five
    // skipped files end in " and 2 more". The names are appended after the arg calls, so a "%1"
    // inside a file name is not replaced.
    if (!skipped.isEmpty()) {
        QString text = QStringLiteral("Added %1 of %2. Skipped: ").arg(added).arg(batch) +
                       skipped.mid(0, 3).join(QStringLiteral(", "));
        if (skipped.size() > 3)
            text += QStringLiteral(" and %1 more").arg(skipped.size() - 3);
        return text + u'.';
    }
    // Reached when no file of the batch was skipped. With 30 files given and a batch of 24, it
    // reports 24 added and 6 more skipped.
    if (batch < given)
        return QStringLiteral(
                   "Added %1. %2 more were skipped: a board holds 300 pieces and one batch 24 photos.")
            .arg(added)
            .arg(given - batch);
    return std::nullopt;
}

// ---- vault picks ----

std::optional<QString> TierStudioController::addFromVault(const std::vector<VaultPickerKnife>& picks) {
    const TierListRow* b = active();
    // The returned text is the reason nothing was added; null means the pieces were handed to
    // setItems.
    if (!b)
        return kTierPicksNoBoard;
    std::set<QString> present;
    for (const TierItem& item : b->items) {
        // Uploaded photos have no knife id and cannot clash with a pick.
        if (!item.knifeId.isEmpty())
            present.insert(item.knifeId);
    }
    const QUrl origin = m_repository->backendOrigin();
    std::vector<TierItem> fresh;
    for (const VaultPickerKnife& pick : picks) {
        if (present.contains(pick.id))
            continue;
        try {
            fresh.push_back(snapshotFromKnife(pick, origin));
            // Marked only after the snapshot succeeds, so a knife listed twice in the picks is
            // added once.
            present.insert(pick.id);
        } catch (const FormatError&) {
            // A cover that may not be shown publicly: the pick is left out.
        }
    }
    if (fresh.empty())
        return kTierPicksPresent;
    const int onBoard = static_cast<int>(b->items.size());
    // The picks are added together or not at all. With 295 pieces on the board and 8 new ones the
    // total would be 303, so nothing changes and the text asks for 5 or fewer.
    if (onBoard + static_cast<int>(fresh.size()) > kTierMaxItems)
        return QStringLiteral("A board holds 300 pieces. Choose %1 or fewer.").arg(kTierMaxItems - onBoard);
    // Known available until the next reconciliation, so the new pieces are not flagged meanwhile.
    QHash<QString, CurrentKnife>& known = m_currentKnives[b->id];
    for (const VaultPickerKnife& pick : picks)
        known.insert(pick.id, CurrentKnife{pick.id, pick.coverImageUrl, std::nullopt, false, std::nullopt});
    std::vector<TierItem> items = b->items;
    // New pieces continue the tray's order in the order they were picked: if trayEnd gives 4,
    // three pieces get 4, 5 and 6.
    int order = trayEnd(items);
    for (TierItem& piece : fresh) {
        piece.order = order++;
        items.push_back(std::move(piece));
    }
    setItems(std::move(items));
    return std::nullopt;
}

// ---- photos and names ----

QCoro::Task<void> TierStudioController::replacePieceImage(QString itemId, QByteArray bytes) {
    const TierListRow* b = active();
    if (!b)
        co_return;
    const QString boardId = b->id;
    QPointer<TierStudioController> self(this);
    m_uploading = true;
    notify();
    try {
        const QString url = co_await m_repository->uploadPieceImage(std::move(bytes));
        if (!self)
            co_return;
        // If the session ended or another board was opened during the upload, the new image is not
        // applied to any piece.
        if (alive() && m_activeId == boardId) {
            // The pieces as they are now: a move or an edit made during the upload stays.
            std::vector<TierItem> items = active()->items;
            for (TierItem& item : items) {
                if (item.id == itemId)
                    item = item.copyWith(url);
            }
            setItems(std::move(items));
        }
    } catch (...) {
        if (!self)
            co_return;
        const std::exception_ptr error = std::current_exception();
        // No message is set once the session has ended, but the uploading flag below is cleared
        // either way.
        if (alive()) {
            if (const std::optional<QString> refusal = pieceRefusal(error)) {
                m_message = redacted(*refusal);
            } else {
                logFailure(QStringLiteral("Tier piece photo replace failed"), error);
                m_message = kTierPhotoNotSaved;
            }
        }
    }
    m_uploading = false;
    notify();
}

void TierStudioController::renameItem(const QString& itemId, const QString& name) {
    const TierListRow* b = active();
    const QString cut = clip(name.trimmed(), kTierItemNameLength);
    // A name that is blank after trimming is ignored, so the piece keeps its old one.
    if (!b || cut.isEmpty())
        return;
    std::vector<TierItem> items = b->items;
    for (TierItem& item : items) {
        if (item.id == itemId)
            item = item.copyWith(std::nullopt, cut);
    }
    setItems(std::move(items));
}

void TierStudioController::clearTray() {
    const TierListRow* b = active();
    if (!b)
        return;
    std::vector<TierItem> placed;
    // Pieces lying in a row are kept in their present sequence; those without a tier, vault picks
    // included, leave the board.
    std::copy_if(b->items.begin(), b->items.end(), std::back_inserter(placed),
                 [](const TierItem& item) { return item.tier.has_value(); });
    setItems(std::move(placed));
}

// ---- vault snapshots ----

std::vector<TierItem> TierStudioController::stalePhotoItems() const {
    std::vector<TierItem> out;
    const TierListRow* b = active();
    // Without an active board or any vault state for it, the list stays empty, so nothing is
    // called stale before there is something to compare with.
    if (const QHash<QString, CurrentKnife>* known = b ? currentKnives(b->id) : nullptr) {
        for (const TierItem& item : b->items) {
            // Unavailable knives are left to unavailableKnifeIds. A missing cover is compared as
            // an empty string, so a piece without an image matches a knife without a cover.
            if (!item.knifeId.isEmpty() && isAvailable(*known, item.knifeId) &&
                known->value(item.knifeId).coverImageUrl.value_or(QString()) != item.imageUrl)
                out.push_back(item);
        }
    }
    return out;
}

std::set<QString> TierStudioController::unavailableKnifeIds() const {
    std::set<QString> out;
    const TierListRow* b = active();
    if (const QHash<QString, CurrentKnife>* known = b ? currentKnives(b->id) : nullptr) {
        for (const TierItem& item : b->items) {
            // Uploaded pieces have no knife id and are not checked. The result is a set, so a
            // knife used by several pieces appears once.
            if (!item.knifeId.isEmpty() && !isAvailable(*known, item.knifeId))
                out.insert(item.knifeId);
        }
    }
    return out;
}

void TierStudioController::refreshPhotos() {
    const TierListRow* b = active();
    const QHash<QString, CurrentKnife>* known = b ? currentKnives(b->id) : nullptr;
    // With no vault state there are no covers to compare, so the board is neither changed nor
    // written.
    if (!known)
        return;
    QHash<QString, std::optional<QString>> covers;
    // Every known knife is passed on, including those without a cover, whose entry is a null value
    // rather than a missing key.
    for (auto it = known->constBegin(); it != known->constEnd(); ++it)
        covers.insert(it.key(), it->coverImageUrl);
    setItems(refreshTierItemPhotos(b->items, covers, m_repository->backendOrigin()));
}

// ---- the picker's and the image save's reads ----

QCoro::Task<QByteArray> TierStudioController::fetchBytes(QString address) {
    // This read and the two below let failures reach the caller as exceptions, unlike the uploads
    // above, which turn them into m_message.
    co_return co_await m_repository->fetchBytes(std::move(address));
}

QCoro::Task<std::vector<std::pair<QString, QString>>> TierStudioController::subVaults() {
    co_return co_await m_repository->subVaults();
}

QCoro::Task<std::vector<VaultPickerKnife>> TierStudioController::vaultKnives() {
    co_return co_await m_repository->vaultKnives();
}

} // namespace dadav
