// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/carry_feed_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Reads and writes the members' shared carries, likes and comments through one backend client. The
// feed and the comment pages come from remote procedures, while likes and comments are written
// straight to their tables. Adding a comment or changing a like looks up the signed-in member
// first and throws before sending when there is none. Both deletes ask for the removed rows back,
// which is how they tell a removal from a request that matched nothing.
const QString kCarryLikes = QStringLiteral("carry_likes");
const QString kCarryComments = QStringLiteral("carry_comments");

// An absent text becomes JSON null, so both cursor keys are still sent when the first page is
// asked for.
Json carryOptionalText(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

} // namespace

CarryFeedRepository::CarryFeedRepository(std::shared_ptr<BackendClient> backend)
    : m_backend(std::move(backend)) {}

std::optional<QString> CarryFeedRepository::viewerId() const {
    return signedInUserId(*m_backend);
}

QCoro::Task<std::vector<CarryFeedEntry>> CarryFeedRepository::list() {
    const PostgrestQuery call =
        m_backend->rpc(QStringLiteral("carry_feed_social"), Json{{"p_limit", kFeedRows}});
    const Json rows = (co_await call.execute()).data;
    std::vector<CarryFeedEntry> entries;
    // A null answer counts as an empty feed. The comment page makes no such allowance and throws
    // on null.
    if (rows.is_null())
        co_return entries;
    if (!rows.is_array())
        throw JsonFormatError("", "The carry feed is not a list.");
    entries.reserve(rows.size());
    for (const Json& row : rows) {
        // Elements that are not objects are skipped, but an exception from fromJson leaves the
        // loop, so no partial feed is returned.
        if (row.is_object())
            entries.push_back(CarryFeedEntry::fromJson(row));
    }
    co_return entries;
}

// The entry and the cursor are taken by value: the coroutine keeps its own copies, so a caller's
// temporaries may end before the task does.
QCoro::Task<std::vector<Json>> CarryFeedRepository::comments(CarryFeedEntry entry,
                                                             CarryCommentCursor cursor) {
    Json params = {{"p_owner", entry.userId.toStdString()},
                   {"p_date", entry.carryDate.toStdString()},
                   {"p_before_at", carryOptionalText(cursor.createdAt)},
                   {"p_before_id", carryOptionalText(cursor.id)}};
    const PostgrestQuery call = m_backend->rpc(QStringLiteral("carry_comments_page"), std::move(params));
    const Json rows = (co_await call.execute()).data;
    if (!rows.is_array())
        throw JsonFormatError("", "The comment page is not a list.");
    std::vector<Json> page;
    page.reserve(rows.size());
    for (const Json& row : rows) {
        // The list above skips such an element; here it fails the page, so the rows returned match
        // the answer one for one.
        if (!row.is_object())
            throw JsonFormatError("", "A comment is not an object.");
        page.push_back(row);
    }
    co_return page;
}

QCoro::Task<void> CarryFeedRepository::addComment(CarryFeedEntry entry, QString text) {
    // Held in a local so that the member checked is the member written, since viewerId reads the
    // session afresh at each call.
    const std::optional<QString> viewer = viewerId();
    if (!viewer)
        throw StateError("Sign in to comment");
    auto insert = m_backend->from(kCarryComments);
    insert.insert(Json{{"owner_id", entry.userId.toStdString()},
                       {"carry_date", entry.carryDate.toStdString()},
                       {"user_id", viewer->toStdString()},
                       {"body", text.trimmed().toStdString()}});
    (void)co_await insert.execute();
}

QCoro::Task<void> CarryFeedRepository::deleteComment(QString commentId) {
    auto remove = m_backend->from(kCarryComments);
    // Selecting "id" makes the answer list the deleted rows, and the check below depends on that.
    remove.remove().eq(QStringLiteral("id"), commentId).select(QStringLiteral("id"));
    const Json gone = (co_await remove.execute()).data;
    if (!gone.is_array() || gone.empty())
        throw StateError("Comment unavailable");
}

QCoro::Task<CarryLikeResult> CarryFeedRepository::setLiked(CarryFeedEntry entry, bool liked) {
    const std::optional<QString> viewer = viewerId();
    if (!viewer)
        throw StateError("Sign in to like a carry");
    CarryLikeResult result;
    if (liked) {
        auto insert = m_backend->from(kCarryLikes);
        insert.insert(Json{{"owner_id", entry.userId.toStdString()},
                           {"carry_date", entry.carryDate.toStdString()},
                           {"user_id", viewer->toStdString()}});
        bool duplicate = false;
        try {
            (void)co_await insert.execute();
        } catch (const PostgrestException& failure) {
            // 23505 is PostgreSQL's unique violation: the like is already stored, so the call goes
            // on to the count. Any other code is rethrown and no count is read.
            if (failure.code() != QStringLiteral("23505"))
                throw;
            duplicate = true;
        }
        result.changed = !duplicate;
    } else {
        auto remove = m_backend->from(kCarryLikes);
        // The three filters together name one member's like of one carry; without "user_id" the
        // request would cover other members' likes too.
        remove.remove()
            .eq(QStringLiteral("owner_id"), entry.userId)
            .eq(QStringLiteral("carry_date"), entry.carryDate)
            .eq(QStringLiteral("user_id"), *viewer)
            .select(QStringLiteral("user_id"));
        const Json gone = (co_await remove.execute()).data;
        result.changed = gone.is_array() && !gone.empty();
    }
    try {
        auto count = m_backend->from(kCarryLikes);
        // The exact count is reported apart from the rows, so the limit does not lower it: four
        // likes give 4 while at most one row is sent.
        count.select(QStringLiteral("user_id"))
            .eq(QStringLiteral("owner_id"), entry.userId)
            .eq(QStringLiteral("carry_date"), entry.carryDate)
            .countExact()
            .limit(1);
        result.likeCount = (co_await count.execute()).count;
    } catch (...) {
        // The write stands; only the fresh count is missing.
        result.likeCount = std::nullopt;
    }
    co_return result;
}

} // namespace dadav
