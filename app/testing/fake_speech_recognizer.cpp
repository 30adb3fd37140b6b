// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_speech_recognizer.h"

#include <QTimer>

namespace dadav::test {

QCoro::Task<bool> FakeSpeechRecognizer::initialize(ErrorCallback onError, StatusCallback onStatus) {
    co_await enter(QStringLiteral("initialize"));
    m_onError = std::move(onError);
    m_onStatus = std::move(onStatus);
    co_return m_available;
}

QCoro::Task<void> FakeSpeechRecognizer::listen(ResultCallback onResult, SpeechListenOptions options) {
    m_lastOptions = options;
    co_await enter(QStringLiteral("listen"));
    m_onResults.push_back(std::move(onResult));
    if (m_listenError)
        later([this, error = *m_listenError] { sendError(error); });
    else if (m_reportsListening)
        later([this] { sendStatus(kSpeechStatusListening); });
}

QCoro::Task<void> FakeSpeechRecognizer::stop() {
    co_await enter(QStringLiteral("stop"));
    if (m_finalOnStop)
        later([this, words = *m_finalOnStop] { sendResult(words, true); });
    else if (m_errorOnStop)
        later([this, error = *m_errorOnStop] { sendError(error); });
}

QCoro::Task<void> FakeSpeechRecognizer::cancel() {
    co_await enter(QStringLiteral("cancel"));
}

QCoro::Task<void> FakeSpeechRecognizer::enter(QString operation) {
    m_calls.append(operation);
    if (m_holding.contains(operation)) {
        Completer<void> held;
        m_held.emplace_back(operation, held);
        co_await held.future();
    }
    if (m_failing.contains(operation))
        throw SpeechRecognizerError("the speech recogniser failed");
}

void FakeSpeechRecognizer::setFailing(const QString& operation, bool failing) {
    if (failing)
        m_failing.insert(operation);
    else
        m_failing.remove(operation);
}

void FakeSpeechRecognizer::setHolding(const QString& operation, bool holding) {
    if (holding)
        m_holding.insert(operation);
    else
        m_holding.remove(operation);
}

void FakeSpeechRecognizer::release(const QString& operation) {
    std::vector<Completer<void>> released;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->first == operation) {
            released.push_back(it->second);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& held : released)
        held.complete();
}

bool FakeSpeechRecognizer::sendResult(const QString& words, bool final) {
    return sendResultTo(static_cast<int>(m_onResults.size()) - 1, words, final);
}

bool FakeSpeechRecognizer::sendResultTo(int listening, const QString& words, bool final) {
    if (listening < 0 || listening >= static_cast<int>(m_onResults.size()))
        return false;
    const ResultCallback callback = m_onResults[static_cast<std::size_t>(listening)]; // the call may add one
    callback(words, final);
    return true;
}

bool FakeSpeechRecognizer::sendError(const QString& error) {
    if (!m_onError)
        return false;
    const auto callback = m_onError; // the call may replace it
    callback(error);
    return true;
}

bool FakeSpeechRecognizer::sendStatus(const QString& status) {
    if (!m_onStatus)
        return false;
    const auto callback = m_onStatus; // the call may replace it
    callback(status);
    return true;
}

void FakeSpeechRecognizer::later(std::function<void()> fn) {
    QTimer::singleShot(0, &m_context, std::move(fn));
}

} // namespace dadav::test
