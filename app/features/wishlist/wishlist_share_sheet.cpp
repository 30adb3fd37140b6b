// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_share_sheet.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "features/wishlist/wishlist_repository.h"

#include <QPointer>

#include <algorithm>

namespace dadav {

namespace {

// Holds the state behind a wishlist's share sheet and builds the texts shown for members and
// counts. Network actions are coroutines that await the repository, then write m_state and emit
// changed(). The controller may be destroyed or closed meanwhile, so they check a QPointer and
// m_closed before writing state after an await. Typing, adding a member and closing all advance
// m_searchTimer, which tells a search still waiting out its delay that it has been overtaken. JSON
// text is read through textAt, which treats a missing or non-string field as absent.
std::optional<QString> textAt(const Json& object, const char* key) {
    const Json* value = object.is_object() ? json::member(object, key) : nullptr;
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

} // namespace

// An empty name counts as no name. A member named Ben with the handle ben gives "Ben  @ben", and
// without a name just "@ben".
QString wishlistMemberLabel(const Json& member) {
    const auto name = textAt(member, "display_name");
    const auto handle = textAt(member, "handle");
    const bool hasName = name && !name->isEmpty();
    if (hasName && handle)
        return *name + QStringLiteral("  @") + *handle;
    if (hasName)
        return *name;
    if (handle)
        return QStringLiteral("@") + *handle;
    return QStringLiteral("User");
}

QString sharedWithCountText(std::size_t count) {
    return QStringLiteral("Shared with %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("person") : QStringLiteral("people"));
}

// A search result names the user in "id", a recipient in "user_id". The check on id matters: two
// absent values compare equal, so a result without an id would otherwise match a recipient without
// a user_id.
bool WishlistShareState::isRecipient(const Json& result) const {
    const auto id = textAt(result, "id");
    return id && std::any_of(sharedWith.begin(), sharedWith.end(),
                             [&](const Json& recipient) { return textAt(recipient, "user_id") == id; });
}

WishlistShareController::WishlistShareController(Wishlist list,
                                                 std::shared_ptr<WishlistRepository> repository,
                                                 QString siteOrigin, Clock& clock,
                                                 std::shared_ptr<Haptics> haptics,
                                                 std::function<void()> listsChanged, QObject* parent)
    : QObject(parent)
    , m_list(std::move(list))
    , m_repository(std::move(repository))
    , m_clock(clock)
    , m_haptics(std::move(haptics))
    , m_listsChanged(std::move(listsChanged)) {
    m_state.visibility = m_list.visibility;
    if (m_list.shareToken) {
        // Every trailing slash is removed, so the joined link has exactly one before "w". Without
        // a share token the url stays unset.
        while (siteOrigin.endsWith(u'/'))
            siteOrigin.chop(1);
        m_state.url = siteOrigin + QStringLiteral("/w/") + *m_list.shareToken;
    }
}

void WishlistShareController::errorHaptic() {
    if (m_haptics)
        runDetached(m_haptics->error(), QStringLiteral("wishlist share"));
}

QCoro::Task<void> WishlistShareController::loadRecipients() {
    QPointer<WishlistShareController> self(this);
    std::vector<Json> recipients;
    try {
        recipients = co_await m_repository->recipients(m_list.id);
    } catch (...) {
        co_return; // the section simply stays away
    }
    // The answer is held in a local until this check, as m_state is gone if the controller was
    // destroyed during the await.
    if (!self || m_closed)
        co_return;
    m_state.sharedWith = std::move(recipients);
    Q_EMIT changed();
}

QCoro::Task<void> WishlistShareController::toggleVisibility() {
    // A second call while one is running is dropped, so two opposite requests cannot overlap.
    if (m_state.busy)
        co_return;
    QPointer<WishlistShareController> self(this);
    const bool wasPublic = m_state.isPublic();
    if (m_haptics)
        m_haptics->mediumImpact();
    m_state.busy = true;
    Q_EMIT changed();
    std::optional<WishlistVisibility> answer;
    try {
        answer = co_await m_repository->setVisibility(m_list.id, wasPublic ? QStringLiteral("private")
                                                                           : QStringLiteral("public"));
    } catch (...) {
        if (self)
            errorHaptic();
    }
    if (!self || m_closed)
        co_return;
    // On failure answer is empty: visibility and link stay as they were, and only busy is reset
    // below.
    if (answer) {
        m_state.visibility = answer->visibility;
        // A link kept from before shows again when the answer names none.
        if (answer->url)
            m_state.url = answer->url;
        if (m_listsChanged)
            m_listsChanged();
    }
    m_state.busy = false;
    Q_EMIT changed();
}

void WishlistShareController::setSearchText(const QString& text) {
    // Advanced on every change, even for text too short to search, so a search still in its delay
    // is cancelled as well.
    ++m_searchTimer;
    m_state.searchText = text;
    const QString query = text.trimmed();
    if (query.size() >= kMinSearch) {
        runDetached(search(m_searchTimer, query), QStringLiteral("wishlist member search"));
    } else if (!m_state.found.empty()) {
        m_state.found.clear();
        Q_EMIT changed();
    }
}

// If "anna" follows "ann" within the delay, the first search wakes with an old generation and
// returns without a request; only the second asks the server.
QCoro::Task<void> WishlistShareController::search(quint64 generation, QString query) {
    QPointer<WishlistShareController> self(this);
    co_await m_clock.sleep(kSearchDelay);
    if (!self || m_closed || generation != m_searchTimer)
        co_return;
    std::vector<Json> found;
    try {
        found = co_await m_repository->searchUsers(query);
    } catch (...) {
        co_return; // the previous results stay
    }
    if (!self || m_closed)
        co_return;
    m_state.found = std::move(found);
    Q_EMIT changed();
}

QCoro::Task<void> WishlistShareController::add(Json result) {
    const auto id = textAt(result, "id");
    if (!id || m_state.isRecipient(result))
        co_return;
    QPointer<WishlistShareController> self(this);
    if (m_haptics)
        m_haptics->heavyImpact();
    Json recipient;
    try {
        recipient = co_await m_repository->addShare(m_list.id, *id);
    } catch (...) {
        if (self)
            errorHaptic();
        co_return;
    }
    if (!self || m_closed)
        co_return;
    // A JSON null and an empty object both count as empty. The user_id is set from the result's id
    // because isRecipient and remove match on that field.
    if (recipient.empty()) {
        // The server named nobody: the row is made of the search result.
        recipient = Json{{"user_id", id->toStdString()}};
        for (const auto& [key, value] : result.items())
            recipient[key] = value;
    }
    m_state.sharedWith.push_back(std::move(recipient));
    m_state.found.clear();
    m_state.searchText.clear();
    // Without this, a search still waiting out its delay would refill the results just cleared.
    ++m_searchTimer;
    Q_EMIT searchCleared();
    Q_EMIT changed();
}

// userId is taken by value so that it lives in the coroutine and is still valid for the erase
// after the await.
QCoro::Task<void> WishlistShareController::remove(QString userId) {
    QPointer<WishlistShareController> self(this);
    if (m_haptics)
        m_haptics->selectionClick();
    try {
        co_await m_repository->removeShare(m_list.id, userId);
    } catch (...) {
        co_return; // the recipient stays listed
    }
    if (!self || m_closed)
        co_return;
    std::erase_if(m_state.sharedWith, [&](const Json& r) { return textAt(r, "user_id") == userId; });
    Q_EMIT changed();
}

// Requests already running are not stopped; their answers are discarded when they find m_closed
// set.
void WishlistShareController::close() {
    m_closed = true;
    ++m_searchTimer;
}

} // namespace dadav
