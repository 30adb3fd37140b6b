// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/dictation/pocketsphinx_speech_recognizer.h"

#include "core/async/detached.h"
#include "core/async/future.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>

namespace dadav {

namespace {

// Turns microphone sound into text with pocketsphinx, keeping audio and decoding on a worker
// thread and callbacks and time limits on the UI side. listen() posts begin() to the worker;
// arriving samples pass through readAudio() into the decoder, and what it hears comes back as
// queued reports. A session ends through finish() with its final words, through abandon() without
// them, or through a failure. Both sides compare session numbers, so a late message from a
// replaced session has no effect on the new one. The worker starts on first need and must be gone
// before the recognizer is.
constexpr int kSampleRate = 16000; // what the English model was trained on

// The folder name repeats: the default directory gives /usr/share/pocketsphinx/model/en-us/en-us,
// which hasModel() expects to be a folder, unlike the other two paths.
QString acousticModel(const QString& modelDir) {
    return modelDir + QStringLiteral("/en-us");
}
QString languageModel(const QString& modelDir) {
    return modelDir + QStringLiteral("/en-us.lm.bin");
}
QString dictionary(const QString& modelDir) {
    return modelDir + QStringLiteral("/cmudict-en-us.dict");
}

// The default microphone at the model's rate. QAudioSource belongs to the thread that opens it.
class MicrophoneInput final : public SpeechAudioInput {
public:
    [[nodiscard]] bool isPresent() const override { return !QMediaDevices::audioInputs().isEmpty(); }

    QIODevice* open(std::function<void()> failed) override {
        close();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        QAudioFormat format;
        format.setSampleRate(kSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // There is no conversion here, so a device that cannot deliver exactly this format counts
        // as one that cannot open.
        if (device.isNull() || !device.isFormatSupported(format))
            return nullptr;
        m_source = std::make_unique<QAudioSource>(device, format);
        QAudioSource* source = m_source.get();
        // State changes without an error are passed over. The source is also the context object,
        // so the connection ends with it.
        QObject::connect(source, &QAudioSource::stateChanged, source, [source, failed = std::move(failed)] {
            if (source->error() != QAudio::NoError)
                failed();
        });
        QIODevice* samples = source->start();
        if (!samples || source->error() != QAudio::NoError) {
            close();
            return nullptr;
        }
        return samples;
    }

    void close() override {
        if (m_source) {
            // Disconnected first, so that the state change caused by stop() is not taken for a
            // failure. The device that open() returned belongs to the source, so callers must let
            // go of it before closing.
            m_source->disconnect();
            m_source->stop();
        }
        m_source.reset();
    }

private:
    std::unique_ptr<QAudioSource> m_source;
};

} // namespace

std::shared_ptr<SpeechAudioInput> SpeechAudioInput::microphone() {
    return std::make_shared<MicrophoneInput>();
}

// The microphone and the decoder, on the worker thread. Every report names the session it belongs
// to, so that the UI side drops what a newer session superseded.
class PocketsphinxListener final : public QObject {
public:
    PocketsphinxListener(PocketsphinxSpeechRecognizer* owner, QString modelDir,
                         std::shared_ptr<SpeechAudioInput> input)
        : m_owner(owner)
        , m_modelDir(std::move(modelDir))
        , m_input(std::move(input)) {}

    // Runs on the worker thread, where shutDownWorker() deletes the listener. The decoder is freed
    // before the configuration it was built from.
    ~PocketsphinxListener() override {
        closeAudio();
        if (m_decoder)
            ps_free(m_decoder);
        if (m_config)
            cmd_ln_free_r(m_config);
    }

    // Loads the model ahead of listening, so that the microphone's start is all that listening waits for.
    void prepare(int ticket) {
        const bool ready = ensureDecoder();
        report([ticket, ready](PocketsphinxSpeechRecognizer& r) { r.listenerPrepared(ticket, ready); });
    }

    void begin(int session) {
        // On the first call m_session is 0, a number no session has because they start at 1, and
        // there is no utterance to end.
        abandon(m_session);
        m_session = session;
        if (!ensureDecoder()) {
            reportFailed(session, kSpeechErrorClient);
            return;
        }
        // Queued: the input is not closed inside its own signal.
        m_audio = m_input->open([this, session] {
            QMetaObject::invokeMethod(
                this,
                [this, session] {
                    // The session may have been replaced or closed by now. A null m_audio also
                    // covers an input that failed while opening, which begin() reports itself, and
                    // a repeated failure signal, so a session gets at most one failure report.
                    if (session != m_session || !m_audio)
                        return;
                    abandon(session);
                    reportFailed(session, kSpeechErrorAudio);
                },
                Qt::QueuedConnection);
        });
        if (!m_audio || ps_start_utt(m_decoder) < 0) {
            closeAudio();
            reportFailed(session, kSpeechErrorAudio);
            return;
        }
        m_inUtterance = true;
        m_words.clear();
        // Half a sample left from an earlier session would shift the 16-bit samples of this one by
        // a byte.
        m_pending.clear();
        QObject::connect(m_audio, &QIODevice::readyRead, this, [this] { readAudio(); });
        report([session](PocketsphinxSpeechRecognizer& r) { r.listenerStarted(session); });
    }

    // Ends the utterance and reports its final words (empty when it was no longer running).
    void finish(int session) {
        QString words;
        if (session == m_session && m_inUtterance) {
            // Samples that have arrived are decoded before the input closes, or the last words
            // could be lost. The utterance ends before the hypothesis is taken, so that the text
            // is the decoder's final one.
            readAudio();
            closeAudio();
            ps_end_utt(m_decoder);
            m_inUtterance = false;
            words = hypothesis();
        }
        // Sent in either case, because the UI side keeps a finishing session until it hears back.
        report([session, words](PocketsphinxSpeechRecognizer& r) { r.listenerFinished(session, words); });
    }

    // Ends the utterance and reports nothing. Another session's number is ignored, so a late call
    // cannot stop a newer session, and a second call finds m_inUtterance false and does not end
    // the utterance twice.
    void abandon(int session) {
        if (session != m_session)
            return;
        closeAudio();
        if (m_inUtterance)
            ps_end_utt(m_decoder);
        m_inUtterance = false;
    }

private:
    // Loads the model once and keeps it for later sessions. After a failure both pointers are null
    // again, so the next call starts afresh.
    bool ensureDecoder() {
        if (m_decoder)
            return true;
        // The decoder's own log would go to the terminal of every run.
        err_set_logfp(nullptr);
        // These are named variables because cmd_ln_init() receives bare pointers into them, which
        // must stay valid during the call.
        const QByteArray hmm = QFile::encodeName(acousticModel(m_modelDir));
        const QByteArray lm = QFile::encodeName(languageModel(m_modelDir));
        const QByteArray dict = QFile::encodeName(dictionary(m_modelDir));
        const QByteArray rate = QByteArray::number(kSampleRate);
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                               "-dict", dict.constData(), "-samprate", rate.constData(), nullptr);
        if (!m_config)
            return false;
        m_decoder = ps_init(m_config);
        if (!m_decoder) {
            cmd_ln_free_r(m_config);
            m_config = nullptr;
        }
        return m_decoder != nullptr;
    }

    void readAudio() {
        if (!m_audio || !m_inUtterance)
            return;
        m_pending.append(m_audio->readAll());
        // A read can end in the middle of a sample. With 5 bytes pending, samples is 2, so 4 bytes
        // are decoded and removed and the fifth waits for the next read.
        const qsizetype samples = m_pending.size() / 2;
        if (samples == 0)
            return;
        // The two flags ask the decoder to search right away and tell it that this block is not
        // the whole utterance, so partial words are available after each block.
        ps_process_raw(m_decoder, reinterpret_cast<const int16*>(m_pending.constData()),
                       static_cast<size_t>(samples), FALSE, FALSE);
        m_pending.remove(0, samples * 2);
        const int session = m_session;
        // Repeated for each block in which speech is heard, because each report pushes the pause
        // limit back.
        if (ps_get_in_speech(m_decoder))
            report([session](PocketsphinxSpeechRecognizer& r) { r.listenerHeardSpeech(session); });
        QString words = hypothesis();
        if (words != m_words) {
            m_words = words;
            report(
                [session, words](PocketsphinxSpeechRecognizer& r) { r.listenerHypothesis(session, words); });
        }
    }

    [[nodiscard]] QString hypothesis() const {
        int32 score = 0;
        // Null means there is no hypothesis. The text belongs to the decoder, so it is copied into
        // the QString.
        const char* hyp = ps_get_hyp(m_decoder, &score);
        return hyp ? QString::fromUtf8(hyp) : QString();
    }

    void closeAudio() {
        // The signal is cut and the pointer cleared before closing, since closing ends the device
        // that m_audio points to.
        if (m_audio)
            m_audio->disconnect(this);
        m_audio = nullptr;
        m_input->close();
    }

    void reportFailed(int session, const QString& error) {
        report([session, error](PocketsphinxSpeechRecognizer& r) { r.listenerFailed(session, error); });
    }

    // Posts fn to the owner's thread. The owner is also the context object, so Qt drops reports
    // still queued when it is destroyed.
    template <typename F>
    void report(F fn) {
        PocketsphinxSpeechRecognizer* owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, fn = std::move(fn)] { fn(*owner); }, Qt::QueuedConnection);
    }

    // Not owned. It stays valid because the recognizer's destructor waits until this object is
    // deleted.
    PocketsphinxSpeechRecognizer* m_owner;
    QString m_modelDir;
    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
    std::shared_ptr<SpeechAudioInput> m_input;
    QIODevice* m_audio = nullptr; // the open input's samples
    int m_session = 0;
    bool m_inUtterance = false;
    QString m_words;
    QByteArray m_pending; // an odd byte left from the last read
};

// One call of listen(), kept on the UI side. It is shared so that a method can go on using it
// after endSession() has cleared m_session.
struct PocketsphinxSpeechRecognizer::Session {
    int id = 0;
    ResultCallback onResult;
    SpeechListenOptions options;
    Clock::Duration startedAt{0};
    Clock::Duration lastActivity{0};
    bool heardSpeech = false;
    // Set once the final words are requested; it ends the limit watch and blocks a second request.
    bool finishing = false;
    std::optional<Completer<void>> stopped;
};

PocketsphinxSpeechRecognizer::PocketsphinxSpeechRecognizer(Clock& clock, QString modelDir,
                                                           std::shared_ptr<SpeechAudioInput> input)
    : m_clock(clock)
    , m_modelDir(std::move(modelDir))
    , m_input(std::move(input)) {}

PocketsphinxSpeechRecognizer::~PocketsphinxSpeechRecognizer() {
    shutDownWorker();
    endSession();
}

QString PocketsphinxSpeechRecognizer::defaultModelDir() {
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

bool PocketsphinxSpeechRecognizer::hasModel(const QString& modelDir) {
    return QFileInfo(acousticModel(modelDir)).isDir() && QFileInfo(languageModel(modelDir)).isFile() &&
           QFileInfo(dictionary(modelDir)).isFile();
}

QCoro::Task<bool> PocketsphinxSpeechRecognizer::initialize(ErrorCallback onError, StatusCallback onStatus) {
    m_onError = std::move(onError);
    m_onStatus = std::move(onStatus);
    if (!hasModel(m_modelDir) || !m_input->isPresent())
        co_return false;
    ensureWorker();
    // Each call has its own ticket, so overlapping initialisations are answered separately.
    const int ticket = ++m_tickets;
    Completer<bool> prepared;
    m_preparing.emplace(ticket, prepared);
    QMetaObject::invokeMethod(m_listener, [l = m_listener, ticket] { l->prepare(ticket); });
    co_return co_await prepared.future();
}

void PocketsphinxSpeechRecognizer::listenerPrepared(int ticket, bool ready) {
    const auto it = m_preparing.find(ticket);
    if (it == m_preparing.end())
        return;
    // Taken out of the map before completing, so the map is already in order if a resumed caller
    // uses it. An unknown ticket was answered by shutDownWorker().
    Completer<bool> prepared = it->second;
    m_preparing.erase(it);
    prepared.complete(ready);
}

QCoro::Task<void> PocketsphinxSpeechRecognizer::listen(ResultCallback onResult, SpeechListenOptions options) {
    // A running session is replaced: its audio is dropped without final words, and endSession()
    // releases a stop() still waiting on it.
    if (m_session) {
        const int previous = m_session->id;
        QMetaObject::invokeMethod(m_listener, [l = m_listener, previous] { l->abandon(previous); });
        endSession();
    }
    ensureWorker();
    auto session = std::make_shared<Session>();
    session->id = ++m_sessions;
    session->onResult = std::move(onResult);
    session->options = options;
    session->startedAt = m_clock.monotonic();
    // Activity starts at the call itself, so the pause limit also applies when nobody speaks.
    session->lastActivity = session->startedAt;
    m_session = session;
    const int id = session->id;
    QMetaObject::invokeMethod(m_listener, [l = m_listener, id] { l->begin(id); });
    runDetached(watchLimits(id), QStringLiteral("Speech recognition"));
    co_return;
}

// Returns when the session ends in whichever way: final words, failure, cancel() or a new
// listen(). Repeated calls share one completer, and finishSession() passes only the first request
// to the worker.
QCoro::Task<void> PocketsphinxSpeechRecognizer::stop() {
    if (!m_session)
        co_return;
    const auto session = m_session;
    if (!session->stopped)
        session->stopped.emplace();
    const SharedFuture<void> done = session->stopped->future();
    finishSession(session->id);
    co_await done;
}

// Ends the session here without waiting for the worker. Reports still on their way no longer match
// a session, so no result, error or status follows.
QCoro::Task<void> PocketsphinxSpeechRecognizer::cancel() {
    if (!m_session)
        co_return;
    const int id = m_session->id;
    QMetaObject::invokeMethod(m_listener, [l = m_listener, id] { l->abandon(id); });
    endSession();
    co_return;
}

void PocketsphinxSpeechRecognizer::ensureWorker() {
    if (m_thread)
        return;
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("speech recognition"));
    // Created without a parent, since Qt does not move an object that has one to another thread.
    m_listener = new PocketsphinxListener(this, m_modelDir, m_input);
    m_listener->moveToThread(m_thread);
    m_thread->start();
    // The worker must end while the application still exists, not among the static destructors.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { shutDownWorker(); });
}

// Must not be called on the worker thread, which would then wait for itself. Calls posted earlier
// run before the deletion, so a model load under way delays the return.
void PocketsphinxSpeechRecognizer::shutDownWorker() {
    if (!m_thread)
        return;
    endSession();
    // Without a worker nothing will prepare the model.
    for (auto& [ticket, prepared] : std::exchange(m_preparing, {}))
        prepared.complete(false);
    // The microphone and the decoder belong to the worker: they go on its thread.
    QMetaObject::invokeMethod(
        m_listener, [l = m_listener] { delete l; }, Qt::BlockingQueuedConnection);
    m_listener = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

// Sleeps until the nearer of the two limits, then looks again, because speech may have moved the
// pause limit meanwhile. With a pause of 3 s, a limit of 30 s and speech last heard at 2 s, it
// wakes at 3 s, finds 5 s due and sleeps 2 s more.
QCoro::Task<void> PocketsphinxSpeechRecognizer::watchLimits(int id) {
    const QPointer<PocketsphinxSpeechRecognizer> self(this);
    Clock& clock = m_clock;
    while (true) {
        // Checked after each sleep before a member is touched: the recognizer may be gone, or the
        // session over, by then.
        if (!self || !self->m_session || self->m_session->id != id || self->m_session->finishing)
            co_return;
        const Session& session = *self->m_session;
        const Clock::Duration pauseDue = session.lastActivity + session.options.pauseFor;
        const Clock::Duration limitDue = session.startedAt + session.options.listenFor;
        const Clock::Duration due = std::min(pauseDue, limitDue);
        const Clock::Duration now = clock.monotonic();
        if (now >= due) {
            self->finishSession(id);
            co_return;
        }
        const Clock::Duration wait = due - now;
        co_await clock.sleep(wait);
    }
}

void PocketsphinxSpeechRecognizer::finishSession(int id) {
    if (!m_session || m_session->id != id || m_session->finishing)
        return;
    m_session->finishing = true;
    QMetaObject::invokeMethod(m_listener, [l = m_listener, id] { l->finish(id); });
}

void PocketsphinxSpeechRecognizer::endSession() {
    const auto session = std::exchange(m_session, nullptr);
    if (session && session->stopped)
        session->stopped->complete();
}

void PocketsphinxSpeechRecognizer::listenerStarted(int id) {
    if (!m_session || m_session->id != id)
        return;
    if (const StatusCallback onStatus = m_onStatus)
        onStatus(kSpeechStatusListening);
}

void PocketsphinxSpeechRecognizer::listenerHeardSpeech(int id) {
    if (!m_session || m_session->id != id)
        return;
    m_session->heardSpeech = true;
    m_session->lastActivity = m_clock.monotonic();
}

void PocketsphinxSpeechRecognizer::listenerHypothesis(int id, const QString& words) {
    if (!m_session || m_session->id != id || !m_session->options.partialResults || words.trimmed().isEmpty())
        return;
    // Copied, because the callback may end the session that holds it.
    const ResultCallback onResult = m_session->onResult;
    onResult(words, false);
}

void PocketsphinxSpeechRecognizer::listenerFinished(int id, const QString& words) {
    if (!m_session || m_session->id != id)
        return;
    // The session ends before the callbacks run, so one that calls listen() starts a new session
    // and does not replace this one. The local pointer keeps onResult and heardSpeech alive.
    const auto session = m_session;
    endSession();
    const StatusCallback onStatus = m_onStatus;
    const ErrorCallback onError = m_onError;
    if (onStatus)
        onStatus(kSpeechStatusNotListening);
    // Blank final words become an error: no match when speech was heard, a speech timeout when it
    // was not.
    if (!words.trimmed().isEmpty())
        session->onResult(words, true);
    else if (onError)
        onError(session->heardSpeech ? kSpeechErrorNoMatch : kSpeechErrorSpeechTimeout);
    if (onStatus)
        onStatus(kSpeechStatusDone);
}

void PocketsphinxSpeechRecognizer::listenerFailed(int id, const QString& error) {
    if (!m_session || m_session->id != id)
        return;
    endSession();
    const StatusCallback onStatus = m_onStatus;
    const ErrorCallback onError = m_onError;
    if (onStatus)
        onStatus(kSpeechStatusNotListening);
    if (onError)
        onError(error);
}

} // namespace dadav
