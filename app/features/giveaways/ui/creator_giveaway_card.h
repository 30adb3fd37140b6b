// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"
#include "features/giveaways/creator_giveaway.h"
#include "shared/dadav_browser.h"
#include "shared/glass_panel.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <optional>

class QPushButton;

namespace dadav {

class Clock;
class CreatorGiveawayEntryController;
class ProviderContainer;

// The live countdown to a draw: "Draws in 2d 3h 4m", or "Drawing now". It re-reads its text once a
// second while shown and stops when hidden. Key: "creatorGiveawayCountdown".
class CreatorGiveawayCountdown final : public QLabel {
    Q_OBJECT

public:
    CreatorGiveawayCountdown(Timestamp drawsAt, Clock& clock, QWidget* parent = nullptr);

    void setDrawsAt(Timestamp drawsAt);
    // Reads the clock now; the timer calls it every second.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Timestamp m_drawsAt;
    Clock& m_clock;
    QTimer m_tick;
};

// An external giveaway's link in the browser, only when it is an http or https address with a host;
// anything else does nothing.
void openCreatorGiveawayLink(const CreatorGiveaway& giveaway, UrlOpener open);
// The giveaway's page, its id one encoded segment; an id that makes no segment opens nothing.
void openCreatorGiveawayPage(ProviderContainer& container, const QString& id);

struct CreatorGiveawayCardOptions {
    CreatorGiveaway giveaway;
    int entries = 0;
    bool entered = false;
    std::optional<QString> viewerId;
    // No prize photo and no prize text: the giveaways screen's cards.
    bool compact = false;
    // Opens an external giveaway's link; the system's browser by default.
    UrlOpener open = systemUrlOpener();
};

// One active hosted giveaway with its action. A tap outside its button opens the giveaway's page.
// Keys: "creatorGiveawayCard", "creatorGiveawayCardPhoto", "creatorGiveawayCardByline",
// "creatorGiveawayCardTitle", "creatorGiveawayCardPrize", "creatorGiveawayCountdown",
// "creatorGiveawayCardLabel", "creatorGiveawayCardAction" (the button) or
// "creatorGiveawayCardStatus" (the text in its place), "creatorGiveawayCardError".
class CreatorGiveawayCard final : public GlassPanel {
    Q_OBJECT

public:
    CreatorGiveawayCard(ProviderContainer& container, CreatorGiveawayCardOptions options,
                        QWidget* parent = nullptr);

    [[nodiscard]] const CreatorGiveaway& giveaway() const { return m_options.giveaway; }

private:
    void act();
    void renderEntry();

    ProviderContainer& m_container;
    CreatorGiveawayCardOptions m_options;
    CreatorGiveawayEntryController* m_entry = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace dadav
