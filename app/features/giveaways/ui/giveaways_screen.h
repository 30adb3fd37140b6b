// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "shared/dadav_browser.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dadav {

template <typename T>
class AsyncValue;
class CurrentGiveawayCard;
class HostedGiveawaysSection;
class LiveGiveawayPresence;
class MyPrizes;
class ProviderContainer;
struct GiveawayHome;
struct PastWinnerLine;

// "/giveaways": the official giveaways on one page that pulls to refresh. Keys: "giveawaysScreen",
// "giveawaysLoading", "giveawaysError", and with data "giveawaysPage" holding "giveawaysNotice", the
// live draw ("liveGiveawayPresence"), the prizes ("giveawayPrizes"), "giveawaysNoneRunning" or the
// running giveaway's card ("giveawayCurrentCard"), "giveawaysSeeAll", "giveawaysHostedNotice", the
// hosted giveaways ("giveawaysHosted": "giveawaysHostedLoading", "giveawaysHostedError",
// "giveawaysHostedEmpty" or the cards), "giveawaysHost", "giveawaysPastWinners" (rows
// "giveawaysPastWinner" with "giveawaysPastWinnerName" and "giveawaysPastWinnerGiveaway"),
// "giveawaysReferrals", "giveawaysRules" and "giveawaysOfficialRules".
class GiveawaysScreen final : public QWidget {
    Q_OBJECT
public:
    explicit GiveawaysScreen(ProviderContainer& container, QWidget* parent = nullptr,
                             Clock& clock = Clock::system(), UrlOpener opener = systemUrlOpener());

    // The pull: the prizes read again, then the home record and the hosted giveaways together.
    QCoro::Task<void> refresh();

private:
    void render(const AsyncValue<GiveawayHome>& home);
    void renderHome(const GiveawayHome& home);
    void renderPastWinners(const std::vector<PastWinnerLine>& lines);
    void chainTabOrder();
    void push(const QString& location);

    ProviderContainer& m_container;
    UrlOpener m_opener;
    QWidget* m_loadingPane = nullptr;
    QVBoxLayout* m_errorHolder = nullptr;
    QPointer<QWidget> m_error;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    LiveGiveawayPresence* m_presence = nullptr;
    MyPrizes* m_prizes = nullptr;
    QVBoxLayout* m_currentHolder = nullptr;
    QPointer<QWidget> m_noneRunning;
    QPointer<CurrentGiveawayCard> m_card;
    QPushButton* m_seeAll = nullptr;
    HostedGiveawaysSection* m_hosted = nullptr;
    QPushButton* m_host = nullptr;
    QVBoxLayout* m_pastHolder = nullptr;
    QPointer<QWidget> m_past;
    QPushButton* m_referrals = nullptr;
    QPushButton* m_rules = nullptr;
};

} // namespace dadav
