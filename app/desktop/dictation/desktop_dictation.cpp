// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/dictation/desktop_dictation.h"

#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/platform/deferred_module.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>

#include <stdexcept>

namespace dadav {

namespace {

Q_LOGGING_CATEGORY(lcDictation, "dadav.dictation")

const QString kDictationArea = QStringLiteral("Dictation");

QString withoutTrailingSpace(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

bool isNoSpeech(const QString& error) {
    return error == kSpeechErrorNoMatch || error == kSpeechErrorSpeechTimeout ||
           error == kSpeechErrorNoSpeech;
}

// The pocketsphinx recogniser of the dictation module (desktop/dictation/dictation_module.cpp), made
// on the first request, so that neither the module nor Qt Multimedia loads before the member
// dictates. Without the module recognition is not available.
class ModuleSpeechRecognizer final : public SpeechRecognizer {
public:
    explicit ModuleSpeechRecognizer(Clock& clock)
        : m_clock(clock) {}

    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override {
        SpeechRecognizer* recognizer = loaded();
        if (!recognizer)
            co_return false;
        co_return co_await recognizer->initialize(std::move(onError), std::move(onStatus));
    }
    QCoro::Task<void> listen(ResultCallback onResult, SpeechListenOptions options) override {
        if (SpeechRecognizer* recognizer = loaded())
            co_await recognizer->listen(std::move(onResult), options);
    }
    QCoro::Task<void> stop() override {
        if (m_recognizer)
            co_await m_recognizer->stop();
    }
    QCoro::Task<void> cancel() override {
        if (m_recognizer)
            co_await m_recognizer->cancel();
    }

private:
    SpeechRecognizer* loaded() {
        if (!m_recognizer && !m_failed) {
            try {
                auto* const create = deferredModuleFunction<SpeechRecognizer*(Clock&)>(
                    "dadav_dictation", "dadavCreatePocketsphinxRecognizer");
                m_recognizer.reset(create(m_clock));
            } catch (const DeferredModuleError& error) {
                qCWarning(lcDictation).noquote() << "Dictation is not available:" << error.what();
                m_failed = true;
            }
        }
        return m_recognizer.get();
    }

    Clock& m_clock;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    bool m_failed = false;
};

QCoro::Task<bool> awaitListening(SharedFuture<bool> listening) {
    co_return co_await listening;
}

} // namespace

QString dictationText(const QString& baseText, const QString& words) {
    const QString spoken = words.trimmed();
    QString text = baseText.isEmpty() ? spoken : spoken.isEmpty() ? baseText : baseText + u' ' + spoken;
    if (text.size() > kDictationMaxText) {
        text.truncate(kDictationMaxText);
        // A cut between the halves of a surrogate pair would leave half a character.
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// --- SpeechHub ----------------------------------------------------------------------------------

SpeechHub::SpeechHub(std::unique_ptr<SpeechRecognizer> recognizer, Clock& clock)
    : m_recognizer(std::move(recognizer))
    , m_clock(clock) {}

SpeechHub::~SpeechHub() = default;

SpeechHub& SpeechHub::system() {
    // Never destroyed: dictations of every window may still reach it while the process ends.
    static SpeechHub* hub =
        new SpeechHub(std::make_unique<ModuleSpeechRecognizer>(Clock::system()), Clock::system());
    return *hub;
}

QCoro::Task<void> SpeechHub::queue(std::function<QCoro::Task<void>()> request) {
    return m_queue.run(0, std::move(request));
}

QCoro::Task<bool> SpeechHub::initialize() {
    SpeechRecognizer::ErrorCallback onError = [this](const QString& error) {
        if (m_listening)
            m_listening->complete(false);
        if (m_user)
            m_user->speechError(error);
    };
    SpeechRecognizer::StatusCallback onStatus = [this](const QString& status) {
        if (status == kSpeechStatusListening && m_listening)
            m_listening->complete(true);
    };
    auto task = m_recognizer->initialize(std::move(onError), std::move(onStatus));
    co_return co_await std::move(task);
}

QCoro::Task<bool> SpeechHub::listen(SpeechRecognizer::ResultCallback onResult) {
    Completer<bool> listening;
    m_listening = listening;
    const SpeechListenOptions options;
    auto request = m_recognizer->listen(std::move(onResult), options);
    co_await std::move(request);
    bool reported = false;
    try {
        auto wait = awaitListening(listening.future());
        const Clock::Duration limit = DesktopDictation::kListeningReportLimit;
        auto bounded = withTimeout(m_clock, std::move(wait), limit);
        reported = co_await std::move(bounded);
    } catch (const TimeoutError&) {
        reported = false;
    }
    co_return reported;
}

// --- DesktopDictation ---------------------------------------------------------------------------

namespace {

QCoro::Task<void> nothingToStart() {
    co_return;
}

} // namespace

QCoro::Task<void> DesktopDictation::startRequest(SpeechHub* hub, QPointer<DesktopDictation> self,
                                                 int session) {
    auto initializing = hub->initialize();
    const bool available = co_await std::move(initializing);
    if (!self || !self->isCurrent(session))
        co_return;
    if (!available)
        throw SpeechRecognizerError("Speech unavailable");
    SpeechRecognizer::ResultCallback onResult = [self, session](const QString& words, bool final) {
        if (self)
            self->onResult(session, words, final);
    };
    auto listening = hub->listen(std::move(onResult));
    const bool started = co_await std::move(listening);
    if (!started)
        throw SpeechRecognizerError("System recognition did not start");
    if (!self || !self->isCurrent(session))
        co_return;
    self->m_isStarting = false;
    self->m_isListening = true;
    self->notify();
}

QCoro::Task<void> DesktopDictation::stopTimer(Clock& clock, QPointer<DesktopDictation> self, int timer) {
    const Clock::Duration limit = kFinalResultLimit;
    co_await clock.sleep(limit);
    if (self && self->m_stopTimer == timer) {
        auto cancelling = self->cancel();
        co_await std::move(cancelling);
    }
}

DesktopDictation::DesktopDictation(QObject* parent)
    : DesktopDictation(SpeechHub::system(), parent) {}

DesktopDictation::DesktopDictation(SpeechHub& hub, QObject* parent)
    : QObject(parent)
    , m_hub(hub) {}

DesktopDictation::~DesktopDictation() {
    dispose();
}

bool DesktopDictation::isCurrent(int session) const {
    return !m_disposed && m_session == session && m_hub.user() == this;
}

QCoro::Task<void> DesktopDictation::start(QString currentText, TextCallback onText) {
    if (m_disposed || m_isStarting || m_isListening || m_isStopping)
        co_return;
    if (m_hub.user() && m_hub.user() != this) {
        m_error = kDictationInUse;
        notify();
        co_return;
    }
    const int session = ++m_session;
    m_hub.m_user = this;
    m_baseText = withoutTrailingSpace(currentText);
    m_onText = std::move(onText);
    m_isStarting = true;
    m_error.reset();
    notify();

    const QPointer<DesktopDictation> self(this);
    SpeechHub* hub = &m_hub;
    bool startFailed = false;
    try {
        auto request = hub->queue([hub, self, session]() -> QCoro::Task<void> {
            return self ? startRequest(hub, self, session) : nothingToStart();
        });
        const Clock::Duration limit = kStartLimit;
        auto bounded = withTimeout(hub->clock(), std::move(request), limit);
        co_await std::move(bounded);
    } catch (...) {
        startFailed = true;
    }
    // Not awaited: the recogniser's cancel waits behind a start that may never end.
    if (startFailed && self && !self->m_disposed && self->m_session == session)
        runDetached(self->failed(), kDictationArea);
}

void DesktopDictation::onResult(int session, const QString& words, bool final) {
    if (!isCurrent(session))
        return;
    const QString text = dictationText(m_baseText, words);
    const QPointer<DesktopDictation> self(this);
    if (m_onText) {
        const TextCallback onText = m_onText; // the field may start another dictation from it
        onText(text);
    }
    if (final && self && isCurrent(session))
        runDetached(cancel(), kDictationArea);
}

QCoro::Task<void> DesktopDictation::stop() {
    if (!m_isListening || m_isStopping)
        co_return;
    const int session = m_session;
    m_isListening = false;
    m_isStopping = true;
    notify();

    const QPointer<DesktopDictation> self(this);
    const int timer = ++m_stopTimers;
    m_stopTimer = timer;
    runDetached(stopTimer(m_hub.clock(), self, timer), kDictationArea);

    SpeechHub* hub = &m_hub;
    bool stopFailed = false;
    try {
        auto request = hub->queue([hub] { return hub->recognizer().stop(); });
        co_await std::move(request);
    } catch (...) {
        stopFailed = true;
    }
    // Only the session this stop belonged to: a newer one may have started meanwhile.
    if (stopFailed && self && self->m_session == session) {
        auto cancelling = self->cancel();
        co_await std::move(cancelling);
    }
}

QCoro::Task<void> DesktopDictation::cancel() {
    SpeechHub* hub = &m_hub;
    const bool heldHub = hub->user() == this;
    finish();
    // From here on `this` may be gone.
    if (!heldHub)
        co_return;
    try {
        auto request = hub->queue([hub] { return hub->recognizer().cancel(); });
        co_await std::move(request);
    } catch (...) {
        // Abandoning what already ended may fail; nothing is left to undo.
    }
}

void DesktopDictation::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    runDetached(cancel(), kDictationArea);
    disconnect(this, &DesktopDictation::changed, nullptr, nullptr);
}

void DesktopDictation::speechError(const QString& error) {
    if (isNoSpeech(error)) {
        // After the member pressed stop, silence is an ordinary end.
        if (m_isStopping)
            m_error.reset();
        else
            m_error = kDictationNoSpeech;
        runDetached(cancel(), kDictationArea);
        return;
    }
    runDetached(failed(), kDictationArea);
}

QCoro::Task<void> DesktopDictation::failed() {
    m_error = kDictationUnavailable;
    return cancel();
}

void DesktopDictation::finish() {
    m_stopTimer = 0;
    m_isStarting = false;
    m_isListening = false;
    m_isStopping = false;
    ++m_session;
    if (m_hub.user() == this)
        m_hub.m_user = nullptr;
    notify();
}

void DesktopDictation::notify() {
    if (!m_disposed)
        Q_EMIT changed();
}

} // namespace dadav
