// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Clock;
class ProviderContainer;

inline const QString kCarryPostAccountChanged =
    QStringLiteral("Your account changed. Close this draft and reopen it to post.");
inline const QString kCarryPostNewDay =
    QStringLiteral("A new day has started. Close this draft and reopen it to choose today\u2019s carry.");
inline const QString kCarryPostFailed = QStringLiteral("Couldn\u2019t post your carry. Please try again.");
inline const QString kCarryPostLoadFailed =
    QStringLiteral("Couldn\u2019t load your carry. Please try again.");
inline const QString kCarryPostShared = QStringLiteral("Your carry is shared to the Rizaz Aviv.");
inline const QString kCarryPostItemKeyPrefix = QStringLiteral("carry-post-item-");
inline constexpr int kCarryCaptionMaxLength = 280;

// The draft of one member and one local day.
struct CarryPostState {
    QString caption;
    // In ticking order.
    QStringList selectedIds;
    bool draftFilled = false;
    bool posting = false;
    // Trimmed and lower-cased.
    QString query;
    std::optional<QString> postError;
    std::optional<QString> draftUserId;
    // YYYY-MM-DD, local.
    std::optional<QString> draftDate;
    // Once set, the draft can no longer be posted for the rest of the sheet's life.
    std::optional<QString> expiredNotice;
};

// What a post came to, for the sheet: only Posted closes it.
enum class CarryPostOutcome { Nothing, Expired, Posted, Stopped, Failed };

// The post sheet without a window: the member's pieces that may be shared, the search over them,
// the ticks and caption of today's draft, and the post itself. It follows the collection, today's
// carry, the profile, the online flag and the signed-in member of the window's container; the
// draft is filled once, when all three reads are in, and given up with a notice when the member
// changes or (at posting) the day has turned.
class CarryPostController final : public QObject {
    Q_OBJECT
public:
    explicit CarryPostController(ProviderContainer& container, QObject* parent = nullptr);
    ~CarryPostController() override;

    [[nodiscard]] const CarryPostState& state() const { return m_state; }

    // Not archived, not sold, not hidden from the showcase, in the collection's order.
    [[nodiscard]] const std::vector<const Knife*>& candidates() const { return m_candidates; }
    // The candidates the search leaves.
    [[nodiscard]] const std::vector<const Knife*>& shown() const { return m_shown; }
    [[nodiscard]] bool ready() const;
    // The first failure of the collection, today's carry and the profile, in that order.
    [[nodiscard]] std::exception_ptr loadFailure() const;
    // Public, with a username.
    [[nodiscard]] bool profileReady() const;
    [[nodiscard]] bool online() const { return m_online; }
    // The caption, the search and the ticks may change.
    [[nodiscard]] bool editable() const { return !m_state.posting && !m_state.expiredNotice; }
    [[nodiscard]] bool canPost() const;
    [[nodiscard]] bool isTicked(const QString& id) const { return m_ticked.contains(id); }
    // "Posting…" while a post runs, else "Post to public Rizaz Aviv (<ticked>)".
    [[nodiscard]] QString postLabel() const;

    void setCaption(const QString& text);
    void setQuery(const QString& text);
    void setTicked(const QString& id, bool ticked);
    // Gives the draft up: the first notice stays, the ticks and the caption go, the search stays.
    void expire(const QString& notice);
    // Reads the collection, today's carry and the profile again.
    void retry();
    // The sheet went: a post still running writes and invalidates, but stops short of closing.
    void sheetClosed() { m_sheetClosed = true; }

    // Saves today's carry with sharing on. The window's providers are invalidated after the save
    // even when this controller has gone meanwhile.
    [[nodiscard]] QCoro::Task<CarryPostOutcome> post();

Q_SIGNALS:
    void changed();
    // The shown pieces are another list (a new collection or another search).
    void shownChanged();

private:
    // The three reads as last heard (kept out of this header, which moc reads).
    struct Reads;

    void takeItems();
    void filter();
    void fillDraftWhenReady();
    void memberChanged(const std::optional<QString>& member);
    [[nodiscard]] QString today() const;

    ProviderContainer& m_container;
    Clock& m_clock;
    CarryPostState m_state;
    QSet<QString> m_ticked;
    std::unique_ptr<Reads> m_reads;
    bool m_online = true;
    std::optional<QString> m_member;
    std::vector<const Knife*> m_candidates;
    // Each candidate's title and category in lower case, made once per collection.
    std::vector<QString> m_searchTexts;
    std::vector<const Knife*> m_shown;
    bool m_sheetClosed = false;
};

} // namespace dadav
