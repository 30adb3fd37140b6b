// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/giveaways/giveaway.h"
#include "shared/dadav_browser.h"
#include "shared/glass_panel.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class OfflineImage;
class ProviderContainer;

// The running official giveaway with its entry. Keys: "giveawayCurrentCard", "giveawayPhoto" (only
// with a prize photo), "giveawayEnds", "giveawayTitle", "giveawayPrize", "giveawayCheckIn",
// "giveawayValue", the entry area's "giveawaySignInToEnter", "giveawayEnter" or "giveawayTickets",
// then "giveawayEntryError" and "giveawayFootnote". Its busy flag and error stay while it shows the
// same giveaway.
class CurrentGiveawayCard final : public GlassPanel {
    Q_OBJECT
public:
    explicit CurrentGiveawayCard(ProviderContainer& container, QWidget* parent = nullptr);

    // Shows `giveaway` with the member's `tickets`; `signedIn` picks the entry area.
    void setGiveaway(const Giveaway& giveaway, int tickets, bool signedIn);

private:
    QCoro::Task<void> enter();
    void renderEntry();
    void setPhoto(const std::optional<QString>& url);

    ProviderContainer& m_container;
    QString m_id;
    int m_tickets = 0;
    bool m_signedIn = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    QString m_photoUrl;

    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_photo;
    QLabel* m_ends = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_prize = nullptr;
    QLabel* m_checkIn = nullptr;
    QLabel* m_value = nullptr;
    QLabel* m_signIn = nullptr;
    QPushButton* m_enter = nullptr;
    QLabel* m_ticketsLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
};

// The member's prizes, by the state of giveawayClaimsProvider: a thin bar while it loads, a retry
// line when it failed ("giveawayPrizesLoading", "giveawayPrizesRetry"), one panel per claim
// ("giveawayPrize_<id>", holding "giveawayPrizeTitle", "giveawayPrizeText" and "giveawayPrizeAction"),
// nothing for none. `go` opens a prize's claim page.
class MyPrizes final : public QWidget {
    Q_OBJECT
public:
    MyPrizes(ProviderContainer& container, std::function<void(const QString&)> go, QWidget* parent = nullptr);

Q_SIGNALS:
    void rendered();

private:
    void render();

    ProviderContainer& m_container;
    std::function<void(const QString&)> m_go;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
};

// The open hosted giveaways on the page, by the state of creatorGiveawaysBrowseProvider: a thin bar
// while it loads ("giveawaysHostedLoading"), the compact error panel with its retry
// ("giveawaysHostedError"), a line when none is open ("giveawaysHostedEmpty"), else the first three
// open ones as compact cards ("creatorGiveawayCard" each). `open` opens an external giveaway's link.
class HostedGiveawaysSection final : public QWidget {
    Q_OBJECT
public:
    HostedGiveawaysSection(ProviderContainer& container, UrlOpener open, QWidget* parent = nullptr);

Q_SIGNALS:
    void rendered();

private:
    void render();

    ProviderContainer& m_container;
    UrlOpener m_open;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace dadav
