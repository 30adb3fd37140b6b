// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/community/carry_feed_records.h"
#include "features/community/carry_feed_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Clock;

// What the block asks of the feed's repository, each read at the moment of the action.
struct CarryFeedActions {
    std::function<QCoro::Task<CarryLikeResult>(CarryFeedEntry, bool)> setLiked;
    std::function<QCoro::Task<std::vector<Json>>(CarryFeedEntry, CarryCommentCursor)> comments;
    std::function<QCoro::Task<void>(CarryFeedEntry, QString)> addComment;
    std::function<QCoro::Task<void>(QString)> deleteComment;
    std::function<std::optional<QString>()> viewerId;
};
// The actions of whatever repository `repository` gives at each call.
[[nodiscard]] CarryFeedActions
carryFeedActions(std::function<std::shared_ptr<CarryFeedRepository>()> repository);

inline const QString kCarryLikeFailed = QStringLiteral("Couldn't update your like. Please try again.");
inline const QString kCarryLikeCountStale =
    QStringLiteral("Like saved, but the count couldn't be refreshed.");
inline const QString kCarryActivityFailed =
    QStringLiteral("Couldn't save or load this activity. Please try again.");
inline const QString kCarryCommentNotRefreshed =
    QStringLiteral("Comment posted, but the list could not refresh.");

inline constexpr int kCarryCommentMaxLength = 1000;

struct CarryInteractionsState {
    bool liked = false;
    std::int64_t likes = 0;
    std::int64_t count = 0;
    bool busy = false;
    bool likeBusy = false;
    int generation = 0;
    std::optional<bool> confirmedLiked;
    // On the clock's monotonic time.
    std::optional<std::chrono::microseconds> likeWrittenAt;
    bool commentsOpen = false;
    bool commentsLoaded = false;
    bool hasMore = false;
    std::optional<QString> message;
    std::vector<Json> commentRows;
    QString commentInput;
    // Raised whenever commentRows changes, so that a view rebuilds its rows only then.
    int commentsRevision = 0;
};

// The likes and comments of one carry: an optimistic like, the comment pages with their
// de-duplication, posting and deleting, all guarded by a generation so that a late outcome for
// another carry, or after the block went, changes nothing.
class CarryInteractionsController final : public QObject {
    Q_OBJECT
public:
    CarryInteractionsController(CarryFeedEntry entry, CarryFeedActions actions, Clock& clock,
                                QObject* parent = nullptr);

    [[nodiscard]] const CarryInteractionsState& state() const { return m_state; }
    [[nodiscard]] const CarryFeedEntry& entry() const { return m_entry; }

    // The feed was read again: another carry starts over; the same carry takes the feed's counts,
    // except a like written less than 15 seconds ago that the feed does not show yet.
    void setEntry(const CarryFeedEntry& entry);

    void toggleLike();
    // Opening reads the first page again.
    void toggleComments();
    void retryComments();
    void loadMoreComments();
    void postComment();
    void deleteComment(const QString& commentId);
    // Cut at 1000 characters.
    void setCommentInput(const QString& text);

    [[nodiscard]] bool canPost() const;
    // The author and the carry's owner may delete a comment.
    [[nodiscard]] bool canDelete(const Json& comment) const;

    static constexpr std::chrono::seconds kLikeHold{15};

Q_SIGNALS:
    void changed();

private:
    enum class CommentAction { FirstPage, NextPage, Post, Delete };

    QCoro::Task<void> writeLike();
    // The one comments action of the block; dropped while another runs.
    void run(CommentAction action, QString commentId = {});
    QCoro::Task<void> runAction(CommentAction action, QString commentId);
    // Throws on failure; applies the page only under the generation it started with.
    QCoro::Task<void> load(bool next);

    CarryFeedEntry m_entry;
    CarryFeedActions m_actions;
    Clock& m_clock;
    CarryInteractionsState m_state;
    QSet<QString> m_heldIds;
};

} // namespace dadav
