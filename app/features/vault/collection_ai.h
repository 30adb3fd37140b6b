// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Collection-wide AI actions: which pieces each action takes, what it may cost, and the runner that
// sends the pieces in small chunks inside the outbox's exclusive section of the member's account.

#include "core/http/cancel_token.h"
#include "core/json/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dadav {

class ApiClient;
class VaultOutboxStore;
struct Knife;

// In the order the tools screen lists them.
enum class CollectionAiAction { valueMissing, refreshValues, repairPhotos, replacePhotos, fillSpecs };

inline constexpr CollectionAiAction kCollectionAiActions[] = {
    CollectionAiAction::valueMissing, CollectionAiAction::refreshValues, CollectionAiAction::repairPhotos,
    CollectionAiAction::replacePhotos, CollectionAiAction::fillSpecs};

// "CollectionAiAction.<value>".
[[nodiscard]] QString collectionAiActionName(CollectionAiAction action);
[[nodiscard]] QString collectionAiActionLabel(CollectionAiAction action);
[[nodiscard]] QString collectionAiActionPath(CollectionAiAction action);
[[nodiscard]] int collectionAiChunkSize(CollectionAiAction action);
[[nodiscard]] int collectionAiCreditsPerPiece(CollectionAiAction action, bool highAccuracy);
[[nodiscard]] bool collectionAiStreams(CollectionAiAction action);

// The item fields whose absence makes a knife worth filling, in their order.
extern const std::vector<const char*> kCollectionAiSpecKeys;

// One chunk's request body.
[[nodiscard]] Json collectionAiBody(CollectionAiAction action, bool highAccuracy,
                                    const QStringList& chunkIds);

// The pieces one action will be run on, for one member.
class CollectionAiPlan {
public:
    CollectionAiPlan(CollectionAiAction action, bool highAccuracy, const std::vector<Knife>& items,
                     QString userId);

    // The member's own piece, not archived, not sold, and the action's own rule.
    [[nodiscard]] static bool eligible(const Knife& knife, const QString& userId, CollectionAiAction action);

    [[nodiscard]] const QString& userId() const { return m_userId; }
    [[nodiscard]] CollectionAiAction action() const { return m_action; }
    [[nodiscard]] bool highAccuracy() const { return m_highAccuracy; }
    [[nodiscard]] const QStringList& knifeIds() const { return m_knifeIds; }
    [[nodiscard]] int maximumCredits() const;

private:
    QString m_userId;
    CollectionAiAction m_action;
    bool m_highAccuracy;
    QStringList m_knifeIds;
};

struct CollectionAiProgress {
    int checked = 0;
    int updated = 0;
    int total = 0;
    friend bool operator==(const CollectionAiProgress&, const CollectionAiProgress&) = default;
};

// Ends a job early; the message is the sentence the member reads.
class CollectionAiInterrupted : public std::runtime_error {
public:
    explicit CollectionAiInterrupted(QString message);
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

namespace collection_ai_text {
inline const QString kAlreadyRunning = QStringLiteral("A collection job is already running.");
inline const QString kPendingEdits =
    QStringLiteral("Sync pending edits for these pieces before running AI tools.");
inline const QString kAccountChanged = QStringLiteral(
    "Your account changed. The job stopped. Submitted work may still finish for its original account.");
inline const QString kStopped =
    QStringLiteral("Stopped. Work already submitted may still finish and use credits.");
inline const QString kGuardRefused =
    QStringLiteral("Your account changed before this request was sent. The job stopped.");
inline const QString kSessionChanged = QStringLiteral("Session changed. The job stopped.");
inline const QString kOutOfCredits = QStringLiteral("Out of credits. The job stopped.");
inline const QString kRateLimited =
    QStringLiteral("Rate limit reached. The job stopped with partial results.");
inline const QString kUnavailable = QStringLiteral("AI or credit service is unavailable. The job stopped.");
inline const QString kConnection =
    QStringLiteral("Connection interrupted. Some submitted work may still finish "
                   "and use credits. Refresh before starting a new job.");
inline const QString kServiceError =
    QStringLiteral("The service could not finish every item. Refresh the collection and credit balance "
                   "before starting a new job.");
inline const QString kConflicted =
    QStringLiteral("Some pieces changed while the job was running. The newest "
                   "records were preserved. Refresh to see completed work before "
                   "trying again.");
inline const QString kPartialCredits =
    QStringLiteral("Out of credits. The job stopped with partial results.");
inline const QString kEndedEarly =
    QStringLiteral("Image progress ended early. Some submitted work may still "
                   "finish and use credits. Refresh before starting another job.");
inline const QString kInvalidImageResponse = QStringLiteral("Invalid image response");
inline const QString kInvalidImageProgress = QStringLiteral("Invalid image progress");
inline const QString kTooManyImageRecords = QStringLiteral("Too many image progress records");
inline const QString kInvalidJobResponse = QStringLiteral("Invalid job response");
inline const QString kInvalidJobProgress = QStringLiteral("Invalid job progress");
} // namespace collection_ai_text

// The sentence of a reply's or a progress line's status flags, none when they are all clear.
[[nodiscard]] std::optional<QString> collectionAiStatusStop(const Json& reply);
// The sentence of a failed request or stream; `stopped` when the member pressed stop.
[[nodiscard]] QString collectionAiTransportSentence(const std::exception_ptr& failure, bool stopped);

// Splits a streamed reply into lines as its pieces arrive: a line ends at LF, CR or CRLF, also when
// the ending or a many-byte character is split between pieces; the bytes must be strict UTF-8.
// A line whose unfinished part passes the cap fails at once, so a reply without line ends cannot
// grow the buffer. Failures are FormatError "Invalid image progress".
class CollectionAiLineReader {
public:
    static constexpr qsizetype kMaxLineLength = 16384;

    // The lines the piece finished.
    [[nodiscard]] std::vector<QString> feed(const QByteArray& piece);
    // The stream's end: an unfinished last line, when there is one. A final line end makes no extra line.
    [[nodiscard]] std::optional<QString> finish();

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringConverter::Flag::Stateless};
    // The first bytes of a character the piece split, put before the next piece.
    QByteArray m_carry;
    QString m_partial;
    bool m_afterCr = false;
};

// Runs one plan. Made for one job; `stop` may come at any moment.
class CollectionAiRunner {
public:
    using CurrentUserId = std::function<std::optional<QString>()>;
    using OnProgress = std::function<void(const CollectionAiProgress&)>;

    static constexpr std::chrono::seconds kReceiveTimeout{330};

    CollectionAiRunner(std::shared_ptr<ApiClient> api, CurrentUserId currentUserId,
                       std::shared_ptr<VaultOutboxStore> outbox);

    QCoro::Task<CollectionAiProgress> run(CollectionAiPlan plan, OnProgress onProgress);
    void stop();
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool stopped() const { return m_stopped; }

private:
    void checkpoint(const QString& userId);
    QCoro::Task<CollectionAiProgress> runChunks(const CollectionAiPlan& plan, const OnProgress& onProgress);
    QCoro::Task<int> streamChunk(const CollectionAiPlan& plan, const QStringList& chunk, int checked,
                                 int& updated, const OnProgress& onProgress);
    QCoro::Task<int> jsonChunk(const CollectionAiPlan& plan, const QStringList& chunk);

    std::shared_ptr<ApiClient> m_api;
    CurrentUserId m_currentUserId;
    std::shared_ptr<VaultOutboxStore> m_outbox;
    bool m_running = false;
    bool m_stopped = false;
    std::optional<CancelToken> m_cancel;
};

} // namespace dadav
