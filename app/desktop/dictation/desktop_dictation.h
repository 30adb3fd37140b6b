// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/platform/desktop_edition.h"
#include "core/platform/speech_recognizer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class DesktopDictation;

// The sentences a dictation shows under its button.
inline const QString kDictationInUse =
    QStringLiteral("Dictation is already in use. Stop it in the other window first.");
inline const QString kDictationUnavailable = onDesktop(
    {.windows =
         u"Dictation unavailable. Check microphone and speech permissions, or keep typing. Windows speech "
         u"support depends on your system configuration.",
     .linuxDesktop =
         u"Dictation unavailable. Check the microphone and its input settings, or keep typing. Speech "
         u"is recognized on this computer with its installed English speech model."});
inline const QString kDictationNoSpeech =
    QStringLiteral("No speech was recognized. Try again or keep typing.");

// The longest text handed to a field, in UTF-16 code units.
inline constexpr int kDictationMaxText = 2000;

// The field's text for recognised `words`: `baseText` (trailing white space already removed) and the
// words without their surrounding white space, joined by one space where both are present, cut to
// kDictationMaxText code units at a whole character.
[[nodiscard]] QString dictationText(const QString& baseText, const QString& words);

// The speech recogniser as one resource: every dictation of the process goes through one hub, its
// serial queue keeps requests to the recogniser from overlapping, and at most one dictation holds it.
class SpeechHub final {
public:
    SpeechHub(std::unique_ptr<SpeechRecognizer> recognizer, Clock& clock);
    ~SpeechHub();
    SpeechHub(const SpeechHub&) = delete;
    SpeechHub& operator=(const SpeechHub&) = delete;

    // The process's hub over the device's recogniser, made at first use.
    [[nodiscard]] static SpeechHub& system();

    [[nodiscard]] SpeechRecognizer& recognizer() { return *m_recognizer; }
    [[nodiscard]] Clock& clock() { return m_clock; }
    // The dictation that holds the recogniser, or none.
    [[nodiscard]] DesktopDictation* user() const { return m_user; }

private:
    friend class DesktopDictation;

    // Runs `request` after every earlier request has ended, whether it succeeded or failed; its own
    // result or failure goes to the caller.
    QCoro::Task<void> queue(std::function<QCoro::Task<void>()> request);
    // Prepares the recogniser for a listening: its errors go to whichever dictation holds the hub
    // when they arrive, and "listening" or an error settles the next `listening` result.
    QCoro::Task<bool> initialize();
    // Asks the recogniser to listen and answers whether it reports that it listens within 3 seconds.
    QCoro::Task<bool> listen(SpeechRecognizer::ResultCallback onResult);

    std::unique_ptr<SpeechRecognizer> m_recognizer;
    Clock& m_clock;
    DesktopDictation* m_user = nullptr;
    SerialQueue<int> m_queue;
    std::optional<Completer<bool>> m_listening; // open while a listen awaits its report
};

// Dictation into one text field: while it runs, each recognised result becomes the field's new text
// (the text it had at the start, one space, the words). Listeners hear of every change of the flags
// and the error through `changed`, until the dictation is disposed.
class DesktopDictation final : public QObject {
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString& text)>;

    // On the process's hub.
    explicit DesktopDictation(QObject* parent = nullptr);
    explicit DesktopDictation(SpeechHub& hub, QObject* parent = nullptr);
    ~DesktopDictation() override;

    [[nodiscard]] bool isStarting() const { return m_isStarting; }
    [[nodiscard]] bool isListening() const { return m_isListening; }
    [[nodiscard]] bool isStopping() const { return m_isStopping; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool isDisposed() const { return m_disposed; }

    // Starts dictating into a field whose text is `currentText`; `onText` receives each new full
    // text. Does nothing while disposed, starting, listening or stopping. Completes when the start
    // has ended, listening or not.
    QCoro::Task<void> start(QString currentText, TextCallback onText);
    // Asks the recogniser for its final words; without them dictation ends after 3 seconds.
    QCoro::Task<void> stop();
    // Ends dictation at once, without further text.
    QCoro::Task<void> cancel();
    // Cancels, frees the recogniser for the next dictation and drops every listener.
    void dispose();

    static constexpr std::chrono::seconds kStartLimit{30};
    static constexpr std::chrono::seconds kListeningReportLimit{3};
    static constexpr std::chrono::seconds kFinalResultLimit{3};

Q_SIGNALS:
    void changed();

private:
    friend class SpeechHub;

    // Step 4 of a start, run by the hub's queue; every wait may outlive the dictation or its session.
    static QCoro::Task<void> startRequest(SpeechHub* hub, QPointer<DesktopDictation> self, int session);
    // Cancels after the final result's time, unless the stop that armed `timer` has ended.
    static QCoro::Task<void> stopTimer(Clock& clock, QPointer<DesktopDictation> self, int timer);
    // Not disposed, still in `session` and holding the hub.
    [[nodiscard]] bool isCurrent(int session) const;
    void onResult(int session, const QString& words, bool final);
    void speechError(const QString& error);
    [[nodiscard]] QCoro::Task<void> failed();
    void finish();
    void notify();

    SpeechHub& m_hub;
    int m_session = 0;
    bool m_disposed = false;
    bool m_isStarting = false;
    bool m_isListening = false;
    bool m_isStopping = false;
    std::optional<QString> m_error;
    QString m_baseText;
    TextCallback m_onText;
    int m_stopTimer = 0; // the running stop timer's number; 0: none
    int m_stopTimers = 0;
};

} // namespace dadav
