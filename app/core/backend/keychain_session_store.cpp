// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/keychain_session_store.h"

#include "core/async/future.h"
#include "core/backend/backend_log.h"
#include "core/prefs/preferences.h"

#include <QCoreApplication>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <memory>

namespace dadav {

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename J>
std::unique_ptr<J, JobDeleter> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<J, JobDeleter> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain-text file
    job->setKey(key);
    return job;
}

QThread* g_jobThread = nullptr;

void stopJobThread() {
    g_jobThread->quit();
    g_jobThread->wait();
    delete g_jobThread;
    g_jobThread = nullptr;
}

// One thread for the whole process, stopped with the application: the secret service's client
// keeps one bus connection and one session for the process, bound to the thread that made them,
// and a job on any other thread would wait for ever on a thread that had gone.
QThread& jobThread() {
    if (!g_jobThread) {
        g_jobThread = new QThread;
        g_jobThread->setObjectName(QStringLiteral("dadav-secret-store"));
        g_jobThread->start();
        qAddPostRoutine(stopJobThread);
    }
    return *g_jobThread;
}

// The job runs on the secret store's thread and the caller resumes on its own. The secret
// service's client takes each step of a job (loading its library, connecting to the bus, the key
// exchange that opens its session) on the thread that runs the job, and on the window's thread each
// step would wait behind the window's own work, the first frame among it.
QCoro::Task<void> run(QKeychain::Job* job) {
    QObject home;
    Completer<void> finished;
    QObject::connect(job, &QKeychain::Job::finished, &home, [finished]() mutable { finished.complete(); });
    job->moveToThread(&jobThread());
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await finished.future();
}

bool backendMissing(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError || error == QKeychain::AccessDenied ||
           error == QKeychain::AccessDeniedByUser;
}

} // namespace

KeychainSessionStore::KeychainSessionStore(Preferences& preferences, QString service, Clock& clock)
    : SessionStore(clock)
    , m_preferences(preferences)
    , m_service(std::move(service)) {}

QCoro::Task<std::optional<QByteArray>> KeychainSessionStore::readValue(QString key) {
    if (const auto it = m_memory.find(key); it != m_memory.end())
        co_return *it;
    if (m_preferences.getString(key) != kMarker) {
        // Anything else under the key (an older layout that kept the session in the clear) goes.
        if (m_preferences.contains(key))
            m_preferences.remove(key);
        co_return std::nullopt;
    }
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError)
        co_return job->binaryData();
    if (job->error() == QKeychain::EntryNotFound)
        m_preferences.remove(key);
    else
        qCWarning(lcBackend) << "The secret store did not answer; signed out for this run";
    co_return std::nullopt;
}

QCoro::Task<void> KeychainSessionStore::writeValue(QString key, QByteArray value) {
    if (!m_memoryOnly) {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
        job->setBinaryData(value);
        co_await run(job.get());
        if (job->error() == QKeychain::NoError) {
            m_memory.remove(key);
            m_preferences.setString(key, kMarker);
            co_return;
        }
        if (!backendMissing(job->error()))
            qCWarning(lcBackend) << "The secret store refused the session; it is kept in memory only";
        else
            qCWarning(lcBackend) << "No secret store answers; the session is kept in memory only";
        m_memoryOnly = true;
    }
    m_memory.insert(key, value);
    if (m_preferences.contains(key))
        m_preferences.remove(key);
}

QCoro::Task<void> KeychainSessionStore::removeValue(QString key) {
    m_memory.remove(key);
    const bool noted = m_preferences.getString(key) == kMarker;
    if (m_preferences.contains(key))
        m_preferences.remove(key);
    if (!noted || m_memoryOnly)
        co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        qCWarning(lcBackend) << "The secret store could not delete a stored session";
}

} // namespace dadav
