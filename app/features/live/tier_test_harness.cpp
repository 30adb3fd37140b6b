// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_test_harness.h"

#include "features/live/tier_edits.h"

#include <nlohmann/json.hpp>

namespace dadav::test {

// Serves a tier repository from memory, so code using TierRepository can run without a backend.
// Boards live in m_boards by id, m_order keeps their listing order, and writes to a board stamp it
// with a fresh version that placeItem later compares. The calls with a gate note the request
// first, then wait at the gate if held, and only then read failures and stored state. A test can
// therefore see a pending call, change the board or set a failure, and release it. The stored
// one-time failures are cleared as they are thrown, so the following call gets through. Free
// helpers at the end build rows, pieces and upload addresses.
FakeTierRepository::FakeTierRepository() = default;

// Counter 1 ends in "00.000001Z" and counter 1000 in "01.000000Z": thousands go to the seconds,
// the rest to the fraction. Zero padding keeps the width fixed, so later versions also sort later
// as text while the seconds stay below 60.
QString FakeTierRepository::nextVersion() {
    ++m_counter;
    return QStringLiteral("2026-01-01T12:00:%1.%2Z")
        .arg(m_counter / 1000, 2, 10, QLatin1Char('0'))
        .arg(m_counter % 1000, 6, 10, QLatin1Char('0'));
}

TierListRow FakeTierRepository::addBoard(const QString& title, std::vector<TierDef> tiers,
                                         std::vector<TierItem> items) {
    TierListRow board;
    board.id = QStringLiteral("board-%1").arg(m_boards.size() + 1);
    board.title = title;
    board.tiers = std::move(tiers);
    board.items = std::move(items);
    // Padding a number to 32 characters gives each token a readable form: board 1 gets 31 times
    // "a" and then "1". The view token pads with "f", so the two tokens of one board differ.
    board.shareToken = QStringLiteral("%1").arg(m_boards.size() + 1, 32, 10, QLatin1Char('a'));
    board.viewToken = QStringLiteral("%1").arg(m_boards.size() + 1, 32, 10, QLatin1Char('f'));
    board.updatedAt = nextVersion();
    m_boards[board.id] = board;
    // Inserting at the front is what makes listBoards answer the newest board first.
    m_order.insert(m_order.begin(), board.id);
    // The caller gets a copy; later writes show in stored(), not in this row.
    return board;
}

// Moves the version without changing the content, which is enough to make a placement expecting
// the old version conflict. An unknown id throws std::out_of_range from at().
QString FakeTierRepository::touch(const QString& boardId) {
    TierListRow& board = m_boards.at(boardId);
    board.updatedAt = nextVersion();
    return board.updatedAt;
}

// Walks all boards, as the map is keyed by id. The pointer goes into the map itself, so writes
// through it change the stored board, and it holds until that board is erased. Null when no board
// has the token.
TierListRow* FakeTierRepository::byToken(const QString& token) {
    for (auto& [id, board] : m_boards) {
        if (board.shareToken == token)
            return &board;
    }
    return nullptr;
}

QCoro::Task<std::vector<TierListRow>> FakeTierRepository::listBoards() {
    ++listCalls;
    if (holdList)
        (void)co_await listGate.hold();
    // Read after the gate, so a failure set while the call is held still applies to it. The
    // exchange empties the field before throwing.
    if (listFailure)
        std::rethrow_exception(std::exchange(listFailure, nullptr));
    std::vector<TierListRow> out;
    for (const QString& id : m_order)
        out.push_back(m_boards.at(id));
    co_return out;
}

QCoro::Task<TierListRow> FakeTierRepository::createBoard(QString title, std::vector<TierDef> tiers,
                                                         std::vector<TierItem> items, TierListConfig config) {
    // Thrown before anything is recorded, so a refused creation leaves neither an entry in
    // `created` nor a board.
    if (createFailure)
        std::rethrow_exception(std::exchange(createFailure, nullptr));
    created.emplace_back(title, tiers);
    TierListRow board = addBoard(title, std::move(tiers), std::move(items));
    board.config = config;
    // addBoard takes no config and has already stored its row, so the row is stored again with the
    // config. The version stays the one addBoard gave.
    m_boards[board.id] = board;
    co_return board;
}

QCoro::Task<TierSaveResult> FakeTierRepository::updateBoard(QString boardId, Json changes, bool structural) {
    updates.push_back({boardId, changes, structural});
    if (holdUpdates)
        (void)co_await updateGate.hold();
    if (updateFailure)
        std::rethrow_exception(std::exchange(updateFailure, nullptr));
    // Looked up only after the wait, because the board may have been changed or deleted while this
    // write was held.
    TierListRow& board = m_boards.at(boardId);
    if (changes.contains("title"))
        board.title = QString::fromStdString(changes["title"].get<std::string>());
    // Rows go before pieces: the pieces are sanitized against the row count this same change
    // leaves behind. A change from 5 rows to 3 with new pieces reads those pieces against 3.
    if (changes.contains("tiers"))
        board.tiers = sanitizeTiers(changes["tiers"]);
    if (changes.contains("items"))
        board.items = sanitizeItems(changes["items"], static_cast<int>(board.tiers.size()));
    if (changes.contains("config"))
        board.config = sanitizeTierListConfig(changes["config"]);
    board.updatedAt = nextVersion();
    TierSaveResult result{board.updatedAt, std::nullopt, std::nullopt};
    // A structural write answers the rows and pieces as stored after sanitizing, which may differ
    // from what was sent. Other writes answer the version alone.
    if (structural) {
        result.tiers = board.tiers;
        result.items = board.items;
    }
    co_return result;
}

QCoro::Task<void> FakeTierRepository::deleteBoard(QString boardId) {
    ++deleteCalls;
    m_boards.erase(boardId);
    // Both containers must lose the id, since listBoards looks up each entry of m_order with at(),
    // which throws for a missing board. An unknown id removes nothing.
    std::erase(m_order, boardId);
    co_return;
}

QCoro::Task<std::optional<TierListRow>> FakeTierRepository::publicBoard(QString shareToken) {
    ++publicBoardCalls;
    // A plain flag, not a one-time failure: calls keep failing until the test resets it.
    if (publicBoardFails)
        throw std::runtime_error("public board unavailable");
    const TierListRow* board = byToken(shareToken);
    if (!board)
        co_return std::nullopt;
    // The id and view token are blanked on a copy, so the public answer lacks them while the
    // stored board keeps them.
    TierListRow copy = *board;
    copy.id.clear();
    copy.viewToken.clear();
    co_return copy;
}

QCoro::Task<std::optional<QString>> FakeTierRepository::publicVersion(QString shareToken) {
    ++versionCalls;
    const TierListRow* board = byToken(shareToken);
    co_return board ? std::optional<QString>(board->updatedAt) : std::nullopt;
}

QCoro::Task<std::optional<TierPlacementResult>>
FakeTierRepository::placeItem(QString shareToken, QString itemId, std::optional<int> tier, int index,
                              std::optional<QString> expectVersion, int rowCount) {
    placements.push_back({itemId, tier, index, expectVersion});
    if (holdPlacements)
        (void)co_await placementGate.hold();
    if (placementFailure)
        std::rethrow_exception(std::exchange(placementFailure, nullptr));
    // Two levels of optional: the outer one says an answer was prepared, the inner one may itself
    // be none. A prepared answer skips the token and version checks and leaves the board
    // untouched.
    if (placementAnswer)
        co_return *std::exchange(placementAnswer, std::nullopt);
    TierListRow* board = byToken(shareToken);
    if (!board)
        co_return std::nullopt;
    // A missing expectVersion differs from any version, so it conflicts too. The conflict carries
    // the current version and the pieces, read back through JSON against the caller's rowCount,
    // and nothing is written.
    if (expectVersion != board->updatedAt)
        co_return TierPlacementResult(
            TierPlacementConflict{board->updatedAt, sanitizeItems(itemsToJson(board->items), rowCount)});
    // A row past the end becomes no row: with 3 rows, tier 2 stays and tier 3 turns into none.
    std::optional<int> row = tier && *tier < static_cast<int>(board->tiers.size()) ? tier : std::nullopt;
    const int slot = acceptAtIndex.value_or(index);
    // Qualified because the member of the same name hides the free function. The row and slot used
    // here are also the ones answered, so the caller learns where the piece really went.
    board->items = dadav::placeItem(board->items, itemId, row, slot);
    board->updatedAt = nextVersion();
    co_return TierPlacementResult(TierPlacementAccepted{board->updatedAt, row, slot});
}

QCoro::Task<std::shared_ptr<TierChannel>> FakeTierRepository::openChannel(QString shareToken,
                                                                          TierEventHandler handler) {
    if (openFailure)
        std::rethrow_exception(std::exchange(openFailure, nullptr));
    // Recorded only after the failure check, so openedTokens lists successful openings.
    openedTokens << shareToken;
    auto channel = std::make_shared<FakeTierChannel>(std::move(handler));
    // Shared with the caller, so the test can still deliver messages and read `sent` after the
    // caller lets go.
    channels.push_back(channel);
    co_return channel;
}

QCoro::Task<std::optional<TierVotingState>> FakeTierRepository::voteTallies(QString, QStringList itemIds,
                                                                            int rowCount) {
    ++tallyCalls;
    if (holdTallies)
        (void)co_await tallyGate.hold();
    // `tallies` is read after the gate, so changes made during the wait are in the answer. The
    // same tallies serve every board.
    co_return tierVotingState(tallies, itemIds, rowCount);
}

QCoro::Task<void> FakeTierRepository::voteCall(QString call) {
    voteCalls << call;
    if (holdVotes)
        (void)co_await voteGate.hold();
    if (voteFailure)
        std::rethrow_exception(std::exchange(voteFailure, nullptr));
}

QCoro::Task<void> FakeTierRepository::setVoting(QString, bool enabled) {
    co_await voteCall(enabled ? QStringLiteral("set_tier_voting true")
                              : QStringLiteral("set_tier_voting false"));
    // Reached only when voteCall did not throw, so a failed action leaves `enabled` as it was.
    tallies["enabled"] = enabled;
}

QCoro::Task<void> FakeTierRepository::reveal(QString, QString itemId) {
    co_await voteCall(QStringLiteral("reveal_tier_vote ") + itemId);
}

QCoro::Task<void> FakeTierRepository::resetPiece(QString, QString itemId) {
    co_await voteCall(QStringLiteral("reset_tier_vote_piece ") + itemId);
}

QCoro::Task<void> FakeTierRepository::resetAllVotes(QString) {
    co_await voteCall(QStringLiteral("reset_all_tier_votes"));
}

QCoro::Task<QString> FakeTierRepository::uploadPieceImage(QByteArray bytes) {
    uploadSizes.push_back(bytes.size());
    // Numbered by call order before any wait, so held uploads keep their own address whichever
    // finishes first. Failed uploads use up a number too.
    const qsizetype number = static_cast<qsizetype>(uploadSizes.size());
    if (holdUploads)
        (void)co_await uploadGate.hold();
    if (uploadWork)
        co_await uploadWork(std::move(bytes));
    // Runs before the failure check, so it happens for failing uploads as well.
    if (duringUpload)
        duringUpload();
    if (!uploadFailures.empty()) {
        // A null entry lets its upload succeed: a null followed by an error passes the first
        // answered upload and fails the second. The pointer is copied out because erasing destroys
        // the entry.
        const std::exception_ptr failure = uploadFailures.front();
        uploadFailures.erase(uploadFailures.begin());
        if (failure)
            std::rethrow_exception(failure);
    }
    co_return tierUploadUrl(static_cast<int>(number));
}

QCoro::Task<void> FakeTierRepository::pruneVotes(QString) {
    ++pruneCalls;
    co_return;
}

QCoro::Task<QString> FakeTierRepository::publish(QString, bool) {
    co_return slug;
}

QCoro::Task<QHash<QString, CurrentKnife>> FakeTierRepository::currentKnives(QStringList ids) {
    knifeRequests.push_back(ids);
    QHash<QString, CurrentKnife> out;
    // Unknown ids are left out of the answer, while knifeRequests keeps the full list asked for.
    for (const QString& id : ids) {
        if (knives.contains(id))
            out.insert(id, knives.value(id));
    }
    co_return out;
}

QString tierUploadUrl(int number) {
    return QStringLiteral(
               "https://project.example/storage/v1/object/public/knife-covers/member-1/tiers/%1.png")
        .arg(number);
}

std::vector<TierDef> tierRows(int count) {
    std::vector<TierDef> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QString::number(i), QStringLiteral("#FFFFFF")});
    return rows;
}

// The id also names the photo, so piece "a" gets one ending in "a.png". The values follow the
// field order of TierItem.
TierItem tierPiece(const QString& id, std::optional<int> tier, int order, const QString& knifeId) {
    return {id, knifeId, QStringLiteral("https://img.example/") + id + QStringLiteral(".png"),
            id, tier,    order};
}

} // namespace dadav::test
