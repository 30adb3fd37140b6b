// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/platform/speech_recognizer.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav::test {

// A speech recogniser the test drives. What it reports by itself is scripted: availability, what
// follows a listen ("listening" by default, an error, or nothing) and what follows a stop (a final
// result, an error, or nothing), each delivered on a later turn of the event loop as a platform's
// would be. The test plays partial and final results, errors and statuses at any time, makes
// operations fail, or holds any of them until it releases it. Every call is recorded.
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    QCoro::Task<void> listen(ResultCallback onResult, SpeechListenOptions options) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> cancel() override;

    void setAvailable(bool available) { m_available = available; }
    // The named operation ("initialize", "listen", "stop" or "cancel") throws SpeechRecognizerError.
    void setFailing(const QString& operation, bool failing = true);
    // The named operation waits until `release` (then fails if it is failing).
    void setHolding(const QString& operation, bool holding = true);
    void release(const QString& operation);

    // After a listen: the error it reports instead of "listening"; with reportsListening false and
    // no error, nothing follows.
    void setReportsListening(bool reports) { m_reportsListening = reports; }
    void setListenError(std::optional<QString> error) { m_listenError = std::move(error); }
    // After a stop: the final words it delivers, or the error it reports (none: nothing follows).
    void setFinalOnStop(std::optional<QString> words) { m_finalOnStop = std::move(words); }
    void setErrorOnStop(std::optional<QString> error) { m_errorOnStop = std::move(error); }

    // Played at once through the latest callbacks; false when there is none to call.
    bool sendResult(const QString& words, bool final);
    // Through the result callback of the listening numbered `listening` (0: the first), as a late
    // result of an earlier listening would arrive.
    bool sendResultTo(int listening, const QString& words, bool final);
    bool sendError(const QString& error);
    bool sendStatus(const QString& status);

    // The operations called, oldest first ("initialize", "listen", "stop", "cancel").
    [[nodiscard]] const QStringList& calls() const { return m_calls; }
    [[nodiscard]] int count(const QString& operation) const {
        return static_cast<int>(m_calls.count(operation));
    }
    [[nodiscard]] const std::optional<SpeechListenOptions>& lastOptions() const { return m_lastOptions; }

private:
    void later(std::function<void()> fn);
    QCoro::Task<void> enter(QString operation);

    QObject m_context; // posted reports die with the fake
    bool m_available = true;
    QSet<QString> m_failing;
    QSet<QString> m_holding;
    std::vector<std::pair<QString, Completer<void>>> m_held;
    bool m_reportsListening = true;
    std::optional<QString> m_listenError;
    std::optional<QString> m_finalOnStop;
    std::optional<QString> m_errorOnStop;
    ErrorCallback m_onError;
    StatusCallback m_onStatus;
    std::vector<ResultCallback> m_onResults; // one per listening
    QStringList m_calls;
    std::optional<SpeechListenOptions> m_lastOptions;
};

} // namespace dadav::test
