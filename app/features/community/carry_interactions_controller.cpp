// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/carry_interactions_controller.h"

#include "core/async/clock.h"
#include "core/async/detached.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <algorithm>

namespace dadav {

namespace {

// Runs the like button and the comment list of one carry. A like goes from toggleLike() to
// writeLike(); comment actions go through run() to runAction(), which reads pages with load(). The
// two paths have separate busy flags, so a like and a comments action may overlap, but never two
// of the same kind. After a wait, a coroutine checks that the controller still exists and that the
// generation is the one it started with before it touches m_state. Views follow along through
// changed().
constexpr std::int64_t kMaxShownCount = std::int64_t{1} << 31;

// Keeps locally adjusted counts in range: taking one from 0 gives -1, which is shown as 0.
std::int64_t clampedCount(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 0, kMaxShownCount);
}

// A comment's id as the de-duplication keys it; a comment without a text id keys by its content.
QString commentKey(const Json& comment) {
    const Json* id = json::member(comment, "id");
    if (id && id->is_string())
        return QString::fromStdString(id->get<std::string>());
    // Two rows without a text id count as the same comment only if their whole dumped JSON is
    // equal.
    return QString::fromUtf8(dumpJson(comment));
}

// A missing field and one that is not a string both give nullopt, so callers need no type check of
// their own.
std::optional<QString> commentText(const Json& comment, std::string_view key) {
    const Json* value = json::member(comment, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

} // namespace

CarryFeedActions carryFeedActions(std::function<std::shared_ptr<CarryFeedRepository>()> repository) {
    // Each action holds the repository it took for as long as its call runs.
    return CarryFeedActions{
        .setLiked = [repository](CarryFeedEntry entry, bool liked) -> QCoro::Task<CarryLikeResult> {
            const std::shared_ptr<CarryFeedRepository> source = repository();
            co_return co_await source->setLiked(std::move(entry), liked);
        },
        .comments = [repository](CarryFeedEntry entry,
                                 CarryCommentCursor cursor) -> QCoro::Task<std::vector<Json>> {
            const std::shared_ptr<CarryFeedRepository> source = repository();
            co_return co_await source->comments(std::move(entry), std::move(cursor));
        },
        .addComment = [repository](CarryFeedEntry entry, QString text) -> QCoro::Task<void> {
            const std::shared_ptr<CarryFeedRepository> source = repository();
            co_await source->addComment(std::move(entry), std::move(text));
        },
        .deleteComment = [repository](QString id) -> QCoro::Task<void> {
            const std::shared_ptr<CarryFeedRepository> source = repository();
            co_await source->deleteComment(std::move(id));
        },
        .viewerId = [repository]() { return repository()->viewerId(); },
    };
}

CarryInteractionsController::CarryInteractionsController(CarryFeedEntry entry, CarryFeedActions actions,
                                                         Clock& clock, QObject* parent)
    : QObject(parent)
    , m_entry(std::move(entry))
    , m_actions(std::move(actions))
    , m_clock(clock) {
    m_state.liked = m_entry.liked;
    m_state.likes = m_entry.likeCount;
    m_state.count = m_entry.commentCount;
}

void CarryInteractionsController::setEntry(const CarryFeedEntry& entry) {
    // The caller may hand back the reference it got from entry(), which holds nothing new.
    if (&entry == &m_entry)
        return;
    // Owner and date together identify a carry. Raising the generation makes running coroutines
    // return without clearing their busy flags, so the flags have to be cleared here, or the new
    // carry could start no action.
    if (entry.userId != m_entry.userId || entry.carryDate != m_entry.carryDate) {
        ++m_state.generation;
        m_state.busy = false;
        m_state.likeBusy = false;
        m_state.confirmedLiked.reset();
        m_state.commentRows.clear();
        m_heldIds.clear();
        ++m_state.commentsRevision;
        m_state.commentsLoaded = false;
        m_state.hasMore = false;
        m_state.commentsOpen = false;
        m_state.message.reset();
        m_state.commentInput.clear();
    }
    // Holds only while the feed contradicts the confirmed like. Liked at 0 s, a feed saying "not
    // liked" is ignored at 5 s and believed at 20 s.
    const bool holding = m_state.confirmedLiked && *m_state.confirmedLiked != entry.liked &&
                         m_state.likeWrittenAt && m_clock.monotonic() - *m_state.likeWrittenAt < kLikeHold;
    // During a write the feed's like is skipped too, as writeLike() will set the outcome. Taking
    // the feed's value drops confirmedLiked, which ends the hold.
    if (!holding && !m_state.likeBusy) {
        m_state.liked = entry.liked;
        m_state.likes = entry.likeCount;
        m_state.confirmedLiked.reset();
    }
    m_state.count = entry.commentCount;
    // Stored even while the like is held, since later actions send m_entry to the repository.
    m_entry = entry;
    Q_EMIT changed();
}

void CarryInteractionsController::toggleLike() {
    if (m_state.likeBusy)
        return;
    runDetached(writeLike(), QStringLiteral("Carry like"));
}

QCoro::Task<void> CarryInteractionsController::writeLike() {
    // Taken before the first wait, because the controller may be destroyed during it and the
    // pointer then reads null.
    const QPointer<CarryInteractionsController> self(this);
    const bool before = m_state.liked;
    const std::int64_t beforeCount = m_state.likes;
    const int generation = m_state.generation;
    const bool wanted = !before;
    m_state.likeBusy = true;
    m_state.message.reset();
    m_state.liked = wanted;
    // The guess shown until the answer comes: 2 likes become 3, or 1 when the like is taken back.
    m_state.likes = clampedCount(beforeCount + (wanted ? 1 : -1));
    Q_EMIT changed();

    std::optional<CarryLikeResult> result;
    try {
        result = co_await m_actions.setLiked(m_entry, wanted);
    } catch (...) {
        result.reset();
    }
    // The pointer is tested first, as m_state belongs to the controller. likeBusy is left alone
    // because by now it belongs to another carry.
    if (!self || m_state.generation != generation)
        co_return;
    if (result) {
        m_state.confirmedLiked = wanted;
        m_state.likeWrittenAt = m_clock.monotonic();
        if (result->likeCount) {
            m_state.likes = clampedCount(*result->likeCount);
        } else {
            // Nothing changed at the backend, so the guessed step is undone: 2 went to 3 and
            // returns to 2. Otherwise the guess of 3 stays.
            if (!result->changed)
                m_state.likes = beforeCount;
            m_state.message = kCarryLikeCountStale;
        }
    } else {
        m_state.liked = before;
        m_state.likes = beforeCount;
        m_state.message = kCarryLikeFailed;
    }
    m_state.likeBusy = false;
    Q_EMIT changed();
}

void CarryInteractionsController::toggleComments() {
    m_state.commentsOpen = !m_state.commentsOpen;
    Q_EMIT changed();
    // Closing does not stop a read that is under way, and opening during one starts no second
    // read.
    if (m_state.commentsOpen)
        run(CommentAction::FirstPage);
}

void CarryInteractionsController::retryComments() {
    run(CommentAction::FirstPage);
}

void CarryInteractionsController::loadMoreComments() {
    run(CommentAction::NextPage);
}

void CarryInteractionsController::postComment() {
    if (!canPost())
        return;
    run(CommentAction::Post);
}

void CarryInteractionsController::deleteComment(const QString& commentId) {
    run(CommentAction::Delete, commentId);
}

void CarryInteractionsController::setCommentInput(const QString& text) {
    m_state.commentInput = text.left(kCarryCommentMaxLength);
    Q_EMIT changed();
}

bool CarryInteractionsController::canPost() const {
    // Trimming only decides whether there is something to post; the text is passed on as typed.
    return !m_state.busy && !m_state.commentInput.trimmed().isEmpty();
}

bool CarryInteractionsController::canDelete(const Json& comment) const {
    const std::optional<QString> viewer = m_actions.viewerId();
    if (!viewer)
        return false;
    // A comment without a text user_id compares as nullopt and so never matches the viewer, which
    // leaves only the owner's right.
    return commentText(comment, "user_id") == *viewer || m_entry.userId == *viewer;
}

void CarryInteractionsController::run(CommentAction action, QString commentId) {
    // A second action is dropped, not queued, so two actions cannot change the rows at the same
    // time.
    if (m_state.busy)
        return;
    m_state.busy = true;
    m_state.message.reset();
    Q_EMIT changed();
    runDetached(runAction(action, std::move(commentId)), QStringLiteral("Carry comments"));
}

// Failures of the repository and of load() end in the one catch below, and `failure` holds the
// sentence that fits the step reached.
QCoro::Task<void> CarryInteractionsController::runAction(CommentAction action, QString commentId) {
    const QPointer<CarryInteractionsController> self(this);
    const int generation = m_state.generation;
    const auto current = [&] { return self && m_state.generation == generation; };
    QString failure = kCarryActivityFailed;
    bool failed = false;
    try {
        switch (action) {
        case CommentAction::FirstPage:
        case CommentAction::NextPage:
            co_await load(action == CommentAction::NextPage);
            break;
        case CommentAction::Post: {
            co_await m_actions.addComment(m_entry, m_state.commentInput);
            if (!current())
                co_return;
            // Cleared only once the post has succeeded, so a failed one keeps the text for another
            // try.
            m_state.commentInput.clear();
            m_state.count = clampedCount(m_state.count + 1);
            Q_EMIT changed();
            // The comment is saved by now, so a throw from load() means only that the list is old.
            failure = kCarryCommentNotRefreshed;
            co_await load(false);
            break;
        }
        case CommentAction::Delete: {
            co_await m_actions.deleteComment(commentId);
            if (!current())
                co_return;
            std::erase_if(m_state.commentRows, [&](const Json& row) { return commentKey(row) == commentId; });
            m_heldIds.remove(commentId);
            ++m_state.commentsRevision;
            m_state.count = clampedCount(m_state.count - 1);
            break;
        }
        }
    } catch (...) {
        failed = true;
    }
    // load() also returns normally when its page came too late, so the check is repeated before
    // busy is cleared.
    if (!current())
        co_return;
    if (failed)
        m_state.message = failure;
    m_state.busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> CarryInteractionsController::load(bool next) {
    const QPointer<CarryInteractionsController> self(this);
    const int generation = m_state.generation;
    CarryCommentCursor cursor;
    // With no rows held there is nothing to continue from, so a next page is read as the first
    // one.
    const bool paging = next && !m_state.commentRows.empty();
    if (paging) {
        const Json& last = m_state.commentRows.back();
        cursor = {commentText(last, "created_at"), commentText(last, "id")};
    }
    // The old rows stay until the page is here, so a failed read leaves the list as it was.
    std::vector<Json> page = co_await m_actions.comments(m_entry, cursor);
    if (!self || m_state.generation != generation)
        co_return;
    // A full page suggests that more follow. It is measured before duplicates are dropped, so
    // repeated rows do not end the paging early.
    m_state.hasMore = static_cast<int>(page.size()) == CarryFeedRepository::kCommentPageRows;
    if (!paging) {
        m_state.commentRows.clear();
        m_heldIds.clear();
    }
    for (Json& comment : page) {
        // The key is taken before the row is moved from.
        const QString key = commentKey(comment);
        if (m_heldIds.contains(key))
            continue;
        m_heldIds.insert(key);
        m_state.commentRows.push_back(std::move(comment));
    }
    ++m_state.commentsRevision;
    m_state.commentsLoaded = true;
}

} // namespace dadav
