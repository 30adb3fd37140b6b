// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/platform/speech_recognizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QIODevice;
class QThread;

namespace dadav {

class PocketsphinxListener;

// Where the recogniser's sound comes from: 16 kHz mono signed 16-bit samples. `isPresent` is asked on
// the UI thread; `open` and `close` run on the recogniser's worker thread.
class SpeechAudioInput {
public:
    virtual ~SpeechAudioInput() = default;
    [[nodiscard]] virtual bool isPresent() const = 0;
    // The device that signals readyRead as samples arrive, or null when the input cannot open.
    // `failed` is called on the worker thread when the input fails later.
    virtual QIODevice* open(std::function<void()> failed) = 0;
    virtual void close() = 0;

    // The system's default microphone, through QAudioSource.
    [[nodiscard]] static std::shared_ptr<SpeechAudioInput> microphone();
};

// The device's recogniser on this system: pocketsphinx with its English model, fed 16 kHz mono from
// the default microphone (or the given input). Audio and decoding run on a worker thread of its own; results,
// statuses and errors come back to the UI event loop. The pause and listening limits run on `clock`. Without
// a microphone or without the model, or when the model does not load, recognition is not available.
class PocketsphinxSpeechRecognizer final : public QObject, public SpeechRecognizer {
public:
    explicit PocketsphinxSpeechRecognizer(
        Clock& clock, QString modelDir = defaultModelDir(),
        std::shared_ptr<SpeechAudioInput> input = SpeechAudioInput::microphone());
    ~PocketsphinxSpeechRecognizer() override;

    // Where the English model's package puts it.
    [[nodiscard]] static QString defaultModelDir();
    // Whether `modelDir` holds the acoustic model, the language model and the dictionary.
    [[nodiscard]] static bool hasModel(const QString& modelDir);

    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    QCoro::Task<void> listen(ResultCallback onResult, SpeechListenOptions options) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> cancel() override;

private:
    friend class PocketsphinxListener;
    struct Session;

    void ensureWorker();
    void shutDownWorker();
    // What the worker reports, on the UI event loop.
    void listenerPrepared(int ticket, bool ready);
    void listenerStarted(int session);
    void listenerHeardSpeech(int session);
    void listenerHypothesis(int session, const QString& words);
    void listenerFinished(int session, const QString& words);
    void listenerFailed(int session, const QString& error);
    // Asks the worker for the final words of the running session.
    void finishSession(int session);
    void endSession();
    QCoro::Task<void> watchLimits(int session);

    Clock& m_clock;
    QString m_modelDir;
    std::shared_ptr<SpeechAudioInput> m_input;
    ErrorCallback m_onError;
    StatusCallback m_onStatus;
    QThread* m_thread = nullptr;
    PocketsphinxListener* m_listener = nullptr; // lives on m_thread
    int m_tickets = 0;
    std::map<int, Completer<bool>> m_preparing; // initialisations awaiting the model
    int m_sessions = 0;
    std::shared_ptr<Session> m_session; // the running listening, or none
};

} // namespace dadav
