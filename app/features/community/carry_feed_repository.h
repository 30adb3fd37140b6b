// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/community/carry_feed_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class BackendClient;

// The paging cursor of a carry's comments: the last comment held.
struct CarryCommentCursor {
    std::optional<QString> createdAt;
    std::optional<QString> id;
};

// The members' shared carries with their likes and comments. Keeps no state.
class CarryFeedRepository final {
public:
    static constexpr int kFeedRows = 100;
    static constexpr int kCommentPageRows = 50;

    explicit CarryFeedRepository(std::shared_ptr<BackendClient> backend);

    // The member signed in at this moment; read afresh at each use.
    [[nodiscard]] std::optional<QString> viewerId() const;
    // At most 100 carries, in the backend's order; one malformed row fails the read.
    [[nodiscard]] QCoro::Task<std::vector<CarryFeedEntry>> list();
    // One page (at most 50) of the carry's comments after `cursor`, each as the backend answered it.
    [[nodiscard]] QCoro::Task<std::vector<Json>> comments(CarryFeedEntry entry,
                                                          CarryCommentCursor cursor = {});
    // StateError "Sign in to comment" when signed out, before anything is sent.
    [[nodiscard]] QCoro::Task<void> addComment(CarryFeedEntry entry, QString text);
    // StateError "Comment unavailable" when no row went (gone, or not the member's to delete).
    [[nodiscard]] QCoro::Task<void> deleteComment(QString commentId);
    // StateError "Sign in to like a carry" when signed out. A like that exists already is no failure
    // (`changed` false); a failed count read leaves the count out.
    [[nodiscard]] QCoro::Task<CarryLikeResult> setLiked(CarryFeedEntry entry, bool liked);

private:
    std::shared_ptr<BackendClient> m_backend;
};

} // namespace dadav
