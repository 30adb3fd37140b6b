// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation list offscreen at 1280x800 with 10,000 conversations (names, groups, unread
// marks, dates, a few without messages): from the rows arriving to the first painted frame, and
// one scrolling frame.
#include "bench/widget_bench.h"
#include "features/messages/ui/conversation_list_model.h"
#include "features/messages/ui/thread_view.h"
#include "shared/swipe_to_dismiss.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// Times a conversation list of 10,000 rows, once from the rows arriving to the first frame and
// once per scroll step. The generated rows go into a model whose view paints through a delegate,
// all held in one struct that shows the window while the model is still empty. Window creation
// therefore stays out of both timings. Layout is forced by hand after the rows are set, because
// the loops do not return to the event loop. Row marks repeat with periods of 4, 9, 11, 13 and 17,
// which share no factor, so they meet in varied combinations.
std::vector<Conversation> conversations(int count) {
    std::vector<Conversation> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Conversation c{.id = QStringLiteral("c%1").arg(i),
                       .isGroup = i % 11 == 0,
                       .peerName = i % 13 == 0 ? QString() : QStringLiteral("Collector %1").arg(i),
                       .unread = i % 4 == 0};
        if (i % 9 == 0)
            c.title = QStringLiteral("Slipjoint swap %1").arg(i);
        if (i % 17 != 0) {
            c.lastMessageAt = QStringLiteral("2026-%1-%2T10:00:00.000000Z")
                                  .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                  .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            c.lastBody =
                QStringLiteral("Would you take $%1 for the Para 3? The clip has a few marks but the edge "
                               "is fine.")
                    .arg(i);
        }
        rows.push_back(std::move(c));
    }
    return rows;
}

// Member order matters: the swipe handler needs the view, and the delegate needs the swipe handler
// and the pictures. Destruction runs the other way, so the delegate and swipe handler go before
// the view, and the view before its model.
struct ListWindow {
    ListWindow()
        : pictures(ThreadPictures::Fetch{})
        , swipe(
              view, [](const QModelIndex&) { return true; },
              [](QPersistentModelIndex) -> QCoro::Task<bool> { co_return false; })
        , delegate(&swipe, &pictures, nullptr) {
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
    }
    ThreadPictures pictures;
    ConversationListModel model;
    ConversationListView view;
    SwipeToDismiss swipe;
    ConversationRowDelegate delegate;
};

void BM_ConversationListFirstPaint10000(benchmark::State& state) {
    const std::vector<Conversation> rows = conversations(10'000);
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ListWindow>();
        state.ResumeTiming();
        // The list arrives: the model is reset, laid out and painted.
        w->model.setConversations(rows);
        // Qt would otherwise put the layout off until the event loop runs, which does not happen
        // before the paint.
        w->view.doItemsLayout();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, w->view);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationListFirstPaint10000)->Unit(benchmark::kMillisecond);

void BM_ConversationListScrollFrame10000(benchmark::State& state) {
    ListWindow w;
    w.model.setConversations(conversations(10'000));
    // Also gives the scroll bar its range. With a maximum of 0 the step would only flip its sign
    // and the list would stay still.
    w.view.doItemsLayout();
    QScrollBar* bar = w.view.verticalScrollBar();
    QImage frame = bench::windowFrame();
    int step = 120;
    for (auto _ : state) {
        // One wheel step's frame, down the list and back.
        if (bar->value() + step < bar->minimum() || bar->value() + step > bar->maximum())
            step = -step;
        // The direction is turned before the move, so each frame scrolls a full step: with a
        // maximum of 1000, 960 is followed by 840.
        bar->setValue(bar->value() + step);
        bench::paintFrame(frame, w.view);
    }
}
BENCHMARK(BM_ConversationListScrollFrame10000)->Unit(benchmark::kMillisecond);

} // namespace
