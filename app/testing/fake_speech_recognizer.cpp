// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_speech_recognizer.h"

#include <QTimer>

namespace dadav::test {

QCoro::Task<bool> FakeSpeechRecognizer::initialize(ErrorCallback onError, StatusCallback onStatus) {
    m_calls.append(QStringLiteral("initialize"));
    if (m_holdInitialize) {
        Completer<void> held;
        m_heldInitialize.push_back(held);
        co_await held.future();
    }
    throwIfFailing(QStringLiteral("initialize"));
    m_onError = std::move(onError);
    m_onStatus = std::move(onStatus);
    co_return m_available;
}

QCoro::Task<void> FakeSpeechRecognizer::listen(ResultCallback onResult, SpeechListenOptions options) {
    m_calls.append(QStringLiteral("listen"));
    m_lastOptions = options;
    throwIfFailing(QStringLiteral("listen"));
    m_onResult = std::move(onResult);
    if (m_listenError)
        later([this, error = *m_listenError] { sendError(error); });
    else if (m_reportsListening)
        later([this] { sendStatus(kSpeechStatusListening); });
    co_return;
}

QCoro::Task<void> FakeSpeechRecognizer::stop() {
    m_calls.append(QStringLiteral("stop"));
    throwIfFailing(QStringLiteral("stop"));
    if (m_finalOnStop)
        later([this, words = *m_finalOnStop] { sendResult(words, true); });
    else if (m_errorOnStop)
        later([this, error = *m_errorOnStop] { sendError(error); });
    co_return;
}

QCoro::Task<void> FakeSpeechRecognizer::cancel() {
    m_calls.append(QStringLiteral("cancel"));
    throwIfFailing(QStringLiteral("cancel"));
    co_return;
}

void FakeSpeechRecognizer::setFailing(const QString& operation, bool failing) {
    if (failing)
        m_failing.insert(operation);
    else
        m_failing.remove(operation);
}

void FakeSpeechRecognizer::releaseInitialize() {
    for (auto& held : std::exchange(m_heldInitialize, {}))
        held.complete();
}

bool FakeSpeechRecognizer::sendResult(const QString& words, bool final) {
    if (!m_onResult)
        return false;
    const auto callback = m_onResult; // the call may replace it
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

void FakeSpeechRecognizer::throwIfFailing(const QString& operation) const {
    if (m_failing.contains(operation))
        throw SpeechRecognizerError("the speech recogniser failed");
}

} // namespace dadav::test
