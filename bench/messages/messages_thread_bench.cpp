// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation thread offscreen at 1280x800 with 10,000 messages (short and long bodies, item and
// link cards): from the rows arriving to the first painted frame at the newest message, and one
// scrolling frame.
#include "bench/widget_bench.h"
#include "features/messages/ui/thread_view.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

const QString kMe = QStringLiteral("me");

std::vector<Message> thread(int count) {
    std::vector<Message> messages;
    messages.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Message m{.id = QStringLiteral("m%1").arg(i),
                  .senderId = i % 3 == 0 ? kMe : QStringLiteral("peer"),
                  .body = i % 7 == 0
                              ? QStringLiteral("Would you take $%1 for the Paramilitary 2 in S30V? It has a "
                                               "few marks on the clip but the edge is fine, see "
                                               "https://example.com/pm2/%1 for photos.")
                                    .arg(i)
                              : QStringLiteral("Sounds good %1").arg(i)};
        if (i % 50 == 0)
            m.attachment =
                Json{{"type", "knife"}, {"token", "t" + std::to_string(i)}, {"title", "Spyderco PM2"}};
        else if (i % 75 == 0)
            m.attachment = Json{{"type", "link"},
                                {"url", "https://www.ebay.com/itm/" + std::to_string(i)},
                                {"host", "ebay.com"},
                                {"title", "Benchmade Bugout"},
                                {"value", 129.5}};
        messages.push_back(std::move(m));
    }
    return messages;
}

struct ThreadWindow {
    ThreadWindow()
        : pictures(ThreadPictures::Fetch{})
        , delegate(pictures, QStringLiteral("dadav.test")) {
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
    }
    ThreadPictures pictures;
    ThreadDelegate delegate;
    ThreadModel model;
    ThreadView view;
};

void BM_ThreadFirstPaint10000(benchmark::State& state) {
    const std::vector<Message> messages = thread(10'000);
    for (auto _ : state) {
        // A screen that has measured nothing yet.
        state.PauseTiming();
        auto w = std::make_unique<ThreadWindow>();
        state.ResumeTiming();
        // The rows arrive: the model is built, laid out, scrolled to the newest and painted.
        w->model.setThread(messages, kMe);
        w->view.doItemsLayout();
        w->view.scrollToBottom();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, w->view);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThreadFirstPaint10000)->Unit(benchmark::kMillisecond);

void BM_ThreadScrollFrame10000(benchmark::State& state) {
    const std::vector<Message> messages = thread(10'000);
    ThreadWindow w;
    w.model.setThread(messages, kMe);
    w.view.doItemsLayout();
    w.view.scrollToBottom();
    QScrollBar* bar = w.view.verticalScrollBar();
    QImage frame = bench::windowFrame();
    int step = -120;
    for (auto _ : state) {
        // One wheel step's frame, up through the thread and back.
        if (bar->value() + step < bar->minimum() || bar->value() + step > bar->maximum())
            step = -step;
        bar->setValue(bar->value() + step);
        bench::paintFrame(frame, w.view);
    }
}
BENCHMARK(BM_ThreadScrollFrame10000)->Unit(benchmark::kMillisecond);

} // namespace
