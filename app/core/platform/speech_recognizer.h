// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace dadav {

// The error texts a recogniser reports through its error callback. The first three mean that
// nothing was recognised; any other text is a failure of the recogniser or the microphone.
inline const QString kSpeechErrorNoMatch = QStringLiteral("error_no_match");
inline const QString kSpeechErrorSpeechTimeout = QStringLiteral("error_speech_timeout");
inline const QString kSpeechErrorNoSpeech = QStringLiteral("error_no_speech");
inline const QString kSpeechErrorAudio = QStringLiteral("error_audio");
inline const QString kSpeechErrorClient = QStringLiteral("error_client");

// The status texts of the status callback: "listening" once the microphone is open and words are
// being recognised, "notListening" when that ends, "done" when the recogniser has settled.
inline const QString kSpeechStatusListening = QStringLiteral("listening");
inline const QString kSpeechStatusNotListening = QStringLiteral("notListening");
inline const QString kSpeechStatusDone = QStringLiteral("done");

// How one listening is run. Recognition stays on the device; the pause and listening limits end it
// after that much silence and that much time in all.
struct SpeechListenOptions {
    bool partialResults = true;
    bool onDevice = true;
    bool dictationMode = true;
    // None: the recogniser's own rate.
    std::optional<int> sampleRate;
    bool autoPunctuation = false;
    bool hapticFeedback = false;
    bool cancelOnError = true;
    std::chrono::milliseconds pauseFor{std::chrono::seconds(5)};
    std::chrono::milliseconds listenFor{std::chrono::seconds(45)};
};

// A failure of a recogniser's operation itself (as opposed to an error it reports while listening).
class SpeechRecognizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device's speech recogniser. Callbacks arrive on the UI event loop, never inside the call that
// registered them.
class SpeechRecognizer {
public:
    using ErrorCallback = std::function<void(const QString& error)>;
    using StatusCallback = std::function<void(const QString& status)>;
    // The words recognised so far in this listening, and whether they are the last of it.
    using ResultCallback = std::function<void(const QString& words, bool final)>;

    virtual ~SpeechRecognizer() = default;

    // Prepares the recogniser with the callbacks every later listening reports to (replacing earlier
    // ones) and answers whether recognition is available on this device.
    [[nodiscard]] virtual QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) = 0;
    // Starts listening; completes once the request was taken. "listening" or an error follows.
    [[nodiscard]] virtual QCoro::Task<void> listen(ResultCallback onResult, SpeechListenOptions options) = 0;
    // Ends listening and delivers the final result.
    [[nodiscard]] virtual QCoro::Task<void> stop() = 0;
    // Abandons listening without a further result.
    [[nodiscard]] virtual QCoro::Task<void> cancel() = 0;
};

} // namespace dadav
