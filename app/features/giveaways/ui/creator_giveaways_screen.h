// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include "features/giveaways/creator_giveaway.h"
#include "shared/dadav_browser.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QListView;
class QProgressBar;
class QVBoxLayout;

namespace dadav {

template <typename T>
class AsyncValue;
class Clock;
class CreatorGiveawayEntryController;
class CreatorGiveawaysListModel;
class ProviderContainer;

struct CreatorGiveawaysScreenOptions {
    // Opens the rules page and external giveaways' links; the system's browser by default.
    UrlOpener open = systemUrlOpener();
};

// "/giveaways/creators": the hosted giveaways, active ones as cards and past ones as a panel of rows,
// with the way to host one. One timer repaints the countdowns of the cards in view every second.
// Keys: "creatorGiveawaysScreen", "creatorGiveawaysLoading", "creatorGiveawaysError",
// "creatorGiveawaysContent", "creatorGiveawaysNotice", "creatorGiveawaysRules",
// "creatorGiveawaysHost", "creatorGiveawaysList".
class CreatorGiveawaysScreen final : public QWidget {
    Q_OBJECT

public:
    explicit CreatorGiveawaysScreen(ProviderContainer& container, CreatorGiveawaysScreenOptions options = {},
                                    QWidget* parent = nullptr);

    [[nodiscard]] CreatorGiveawaysListModel& model() const { return *m_model; }
    [[nodiscard]] QListView& list() const { return *m_list; }
    // The once-a-second repaint of the countdowns in view; answers how many rectangles it repainted.
    int tickCountdowns();
    // A card's button: the link of an external giveaway, else in-app entry.
    void act(int row);
    // The page of the giveaway in `row`.
    void open(int row);

private:
    void render(const AsyncValue<CreatorGiveawayBrowse>& browse);
    QCoro::Task<void> refresh();
    void fetchPicture(const QString& url);

    ProviderContainer& m_container;
    CreatorGiveawaysScreenOptions m_options;
    Clock& m_clock;
    CreatorGiveawayEntryController* m_entry = nullptr;
    CreatorGiveawaysListModel* m_model = nullptr;
    QWidget* m_loadingPane = nullptr;
    QProgressBar* m_loading = nullptr;
    QVBoxLayout* m_errorHolder = nullptr;
    QPointer<QWidget> m_error;
    QWidget* m_content = nullptr;
    QListView* m_list = nullptr;
    QTimer m_tick;
};

} // namespace dadav
