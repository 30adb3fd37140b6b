// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_file_worker.h"

#include <QCoroTimer>
#include <QMetaObject>

#include <chrono>

namespace dadav {

OfflineFileWorkers::OfflineFileWorkers()
    : m_context(std::make_unique<QObject>()) {}

OfflineFileWorkers::~OfflineFileWorkers() {
    // Pools first: a job that ends now posts its resumption to a context that is still there; the
    // context then goes and takes the undelivered resumptions with it.
    m_pools.clear();
}

void OfflineFileWorkers::waitForIdle() {
    for (auto& [member, pool] : m_pools)
        pool->waitForDone();
}

void OfflineFileWorkers::submit(const QString& member, std::function<void()> work,
                                std::function<void()> resume) {
    auto& pool = m_pools[member];
    if (!pool) {
        pool = std::make_unique<QThreadPool>();
        // One thread: jobs of one member run strictly in the order they were handed over.
        pool->setMaxThreadCount(1);
    }
    QObject* context = m_context.get();
    pool->start([work = std::move(work), resume = std::move(resume), context]() mutable {
        work();
        QMetaObject::invokeMethod(context, std::move(resume), Qt::QueuedConnection);
    });
}

QCoro::Task<void> yieldToEventLoop() {
    if (!QCoreApplication::instance())
        co_return;
    // Not a zero timer: a chain of those runs ahead of the other timers of the loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

} // namespace dadav
