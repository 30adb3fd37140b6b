// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "features/giveaways/live_draw_controller.h"

#include <QMap>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;
class LiveDrawCardView;

// The live draw on the official giveaways screen: one card per draw attempt, for signed-in and
// signed-out viewers alike, and nothing while there is none. Keys inside each card: "liveDrawTimer",
// "liveDrawStatus", "liveDrawCode", "liveDrawCopyCode", "liveDrawClaim", "liveDrawHelp" (with
// "liveDrawHelpText"), the description check "liveDrawChannel" and "liveDrawCheck",
// "liveDrawShipping", "liveDrawSignIn"; below the cards "liveDrawPollError" and "liveDrawMessage".
// It polls while the widget it is placed in is shown: the panel hides itself while there is no
// attempt, but its screen going out of sight (another page or branch in front) stops the polls.
class LiveGiveawayPresence final : public QWidget {
    Q_OBJECT

public:
    LiveGiveawayPresence(ProviderContainer& container, QWidget* parent = nullptr,
                         Clock& clock = Clock::system());
    ~LiveGiveawayPresence() override;

    [[nodiscard]] LiveDrawController& controller() { return *m_controller; }

private:
    void render();
    void go(const QString& location);

    ProviderContainer& m_container;
    std::unique_ptr<LiveDrawController> m_controller;
    QVBoxLayout* m_cardsLayout = nullptr;
    QMap<QString, LiveDrawCardView*> m_cards;
    QLabel* m_pollError = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace dadav
