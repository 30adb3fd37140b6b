// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/giveaways/creator_giveaway.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace dadav {

class ProviderContainer;

// The action a hosted card offers, the first that applies.
enum class CreatorGiveawayAction {
    EnterOnPlatform, // external: opens the link, for the host too
    Hosting,         // the viewer hosts it
    Entered,         // the viewer is in
    Enter,           // open for in-app entry
    Closed,          // entry is over
};

[[nodiscard]] constexpr bool creatorGiveawayActionIsButton(CreatorGiveawayAction action) {
    return action == CreatorGiveawayAction::EnterOnPlatform || action == CreatorGiveawayAction::Enter;
}

// What one card shows, worked out from the row and the list's counts.
struct CreatorGiveawayCardView {
    QString byline; // "GIVEAWAY BY MARA"
    QString title;
    QString prize;
    QString label; // the draw time, and the in-app entry count
    CreatorGiveawayAction action = CreatorGiveawayAction::Closed;
    QString actionText;

    [[nodiscard]] bool actionIsButton() const { return creatorGiveawayActionIsButton(action); }
    friend bool operator==(const CreatorGiveawayCardView&, const CreatorGiveawayCardView&) = default;
};

// The card's action alone, without the texts: what a list needs to size a card.
[[nodiscard]] CreatorGiveawayAction creatorGiveawayAction(const CreatorGiveaway& giveaway, bool entered,
                                                          const std::optional<QString>& viewerId,
                                                          Timestamp now);
[[nodiscard]] CreatorGiveawayCardView creatorGiveawayCardView(const CreatorGiveaway& giveaway, int entries,
                                                              bool entered,
                                                              const std::optional<QString>& viewerId,
                                                              Timestamp now);

// "Drawing now", else "Draws in " and the countdown.
[[nodiscard]] QString creatorGiveawayCountdownLine(Timestamp drawsAt, Timestamp now);

// One row of the past list: the title and host on the left, how it ended on the right.
struct CreatorGiveawayPastRow {
    QString title;
    QString byline;                 // "Giveaway by Mara"
    QString outcome;                // "Drawn on youtube.com" or "Won by Ben"
    std::optional<QString> entries; // in-app only: "12 entries", " entries" even for one

    friend bool operator==(const CreatorGiveawayPastRow&, const CreatorGiveawayPastRow&) = default;
};

[[nodiscard]] CreatorGiveawayPastRow creatorGiveawayPastRow(const CreatorGiveaway& giveaway,
                                                            const QHash<QString, int>& counts);

inline const QString kCreatorGiveawayClosed = QStringLiteral("This giveaway has closed.");
inline const QString kCreatorGiveawayEntryFailed = QStringLiteral("Couldn't enter — please try again.");
// The notice over every list of hosted giveaways: who hosts, who ships, what DADAV does.
inline const QString kCreatorGiveawaysNotice = QStringLiteral(
    "Creator giveaways are hosted and shipped by the creator. The host is the sponsor. DADAV lists them and "
    "alerts followers; when entry is in DADAV, DADAV also takes the entries and draws. DADAV never handles "
    "the prize or any money. Free to enter, no purchase necessary. 18+. Void where prohibited.");

struct CreatorGiveawayEntryState {
    bool busy = false;
    std::optional<QString> error;
};

// In-app entry from the hosted cards, per giveaway: its busy flag and error line, the haptics, and
// the lists refreshed after an entry. One controller serves a whole list or a single card.
class CreatorGiveawayEntryController final : public QObject {
    Q_OBJECT

public:
    explicit CreatorGiveawayEntryController(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] CreatorGiveawayEntryState state(const QString& id) const { return m_states.value(id); }
    // Ignored while an entry into the same giveaway runs.
    QCoro::Task<void> enter(QString id);

Q_SIGNALS:
    void stateChanged(const QString& id);

private:
    void setState(const QString& id, CreatorGiveawayEntryState state);

    ProviderContainer& m_container;
    QHash<QString, CreatorGiveawayEntryState> m_states;
};

} // namespace dadav
