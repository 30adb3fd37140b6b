// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The share sheet of one of the member's wishlists without its widgets: the public/private switch
// with its link, the member search with its 220 ms wait, and the members the list is shared with.
// Failures stay quiet (an error haptic at most); every answer that arrives after `close` is
// dropped. Tests drive it with a manual clock and a scripted backend.

#include "core/async/clock.h"
#include "core/json/json.h"
#include "features/wishlist/wishlist_records.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Haptics;
class WishlistRepository;

// A member as the sheet names them, from "display_name" and "handle": the name, two spaces, "@"
// and the handle; the name alone; "@" and the handle; else "User".
[[nodiscard]] QString wishlistMemberLabel(const Json& member);

// "Shared with 1 person", "Shared with 2 people".
[[nodiscard]] QString sharedWithCountText(std::size_t count);

struct WishlistShareState {
    QString visibility;         // "public" or "private", as last confirmed
    std::optional<QString> url; // the public link
    bool busy = false;          // a visibility change is in flight
    std::vector<Json> sharedWith;
    QString searchText;
    std::vector<Json> found;

    [[nodiscard]] bool isPublic() const { return visibility == u"public"; }
    // Whether a found member (by "id") is among the recipients (by "user_id").
    [[nodiscard]] bool isRecipient(const Json& found) const;
};

class WishlistShareController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{220};
    static constexpr qsizetype kMinSearch = 2;

    // `siteOrigin` is the web site's address the public link starts with; `listsChanged` refreshes
    // the member's lists after a visibility change.
    WishlistShareController(Wishlist list, std::shared_ptr<WishlistRepository> repository, QString siteOrigin,
                            Clock& clock, std::shared_ptr<Haptics> haptics,
                            std::function<void()> listsChanged, QObject* parent = nullptr);

    [[nodiscard]] const Wishlist& list() const { return m_list; }
    [[nodiscard]] const WishlistShareState& state() const { return m_state; }

    // Opening the sheet: the recipients; a failure leaves the section away.
    QCoro::Task<void> loadRecipients();
    // "Make public" / "Make private".
    QCoro::Task<void> toggleVisibility();
    // Every change of the search field.
    void setSearchText(const QString& text);
    // A tap on a found member who is not yet a recipient.
    QCoro::Task<void> add(Json found);
    // "Remove" on a recipient.
    QCoro::Task<void> remove(QString userId);
    // The sheet closed: the pending search is void and late answers are dropped.
    void close();

Q_SIGNALS:
    void changed();
    // The search field is to be emptied (after a share).
    void searchCleared();

private:
    QCoro::Task<void> search(quint64 generation, QString query);
    void errorHaptic();

    Wishlist m_list;
    std::shared_ptr<WishlistRepository> m_repository;
    Clock& m_clock;
    std::shared_ptr<Haptics> m_haptics;
    std::function<void()> m_listsChanged;
    WishlistShareState m_state;
    quint64 m_searchTimer = 0; // bumped to cancel the pending search
    bool m_closed = false;
};

} // namespace dadav
