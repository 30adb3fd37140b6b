// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/admin/newsletter/newsletter_body.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Clock;
class FileDialogs;
class ProviderContainer;

// One audience of a dispatch: its value, its label, the help under the selector and the extra line
// of the send confirmation.
struct NewsletterAudience {
    QString value;
    QString label;
    QString help;
    QString scheduledExtra;   // when a schedule applies
    QString unscheduledExtra; // when it does not
};
[[nodiscard]] const std::vector<NewsletterAudience>& newsletterAudiences();
[[nodiscard]] const NewsletterAudience& newsletterAudience(const QString& value);
inline const QString kNewsletterOperational = QStringLiteral("operational");

namespace newsletter_text {
inline const QString kLimits = QStringLiteral("Add a subject (up to 150 characters) and body content.");
inline const QString kFuture = QStringLiteral("Choose a future date and time.");
inline const QString kUncertain =
    QStringLiteral("Delivery could not be confirmed. Check Send history before starting another dispatch; "
                   "it may already have been sent.");
inline const QString kFindImageBounds =
    QStringLiteral("Enter an image description of 2\u2013200 characters in the AI prompt.");
inline const QString kNoImage = QStringLiteral("No image found. Try a more specific description.");
inline const QString kHttpsOnly = QStringLiteral("Use an HTTPS image URL.");
inline const QString kNoAiContent =
    QStringLiteral("No usable AI content returned. Your draft was kept; try again.");
} // namespace newsletter_text

// Typing caps, in user-perceived characters.
inline constexpr int kNewsletterSubjectCap = 150;
inline constexpr int kNewsletterPreheaderCap = 300;
inline constexpr int kNewsletterImageAltCap = 300;
inline constexpr int kNewsletterPromptCap = 600;
// `text` cut after `cap` user-perceived characters (a letter with its marks, an emoji sequence).
[[nodiscard]] QString newsletterCapped(const QString& text, int cap);

// The status after a send or test, from the server's answer.
[[nodiscard]] QString newsletterSendResultText(const QString& action, const Json& answer);
// The AI text of an answer for "topics", "draft" or "news"; FormatError (kNoAiContent) for any other
// shape, one bad entry included.
[[nodiscard]] QString newsletterAiText(const QString& mode, const Json& answer);

// The send confirmation's title and lines, one item a line.
struct NewsletterConfirmation {
    QString title;
    QStringList lines;
};

// Stores image bytes and answers their public address ("newsletter" folder of the studio images,
// after the staff check).
using NewsletterUpload = std::function<QCoro::Task<QString>(QByteArray bytes)>;
extern const Provider<NewsletterUpload> newsletterUploadProvider;

// What the composer asks the person; each answers after the choice, false or none when dismissed.
struct NewsletterComposerPorts {
    std::function<QCoro::Task<bool>(NewsletterConfirmation)> confirmSend;
    std::function<QCoro::Task<bool>()> confirmPlainText;
    std::function<QCoro::Task<bool>()> confirmReset;
    std::function<QCoro::Task<std::optional<QDate>>(QDate first, QDate initial, QDate last)> pickDay;
    std::function<QCoro::Task<std::optional<QTime>>(QTime initial)> pickTime;
    std::shared_ptr<FileDialogs> fileDialogs;
};

// The newsletter composer's draft, flags and lock, driven without a window. Every server-bound task
// runs one at a time under the busy flag and reports into the status line; a real send locks the
// draft until "Start new dispatch" unless the server refused it outright. Work that completes after
// the controller is gone is dropped.
class NewsletterComposerController final : public QObject {
    Q_OBJECT
public:
    NewsletterComposerController(ProviderContainer& container, Clock& clock, NewsletterComposerPorts ports,
                                 QObject* parent = nullptr);

    // The six text inputs; typing caps apply.
    [[nodiscard]] const QString& subject() const { return m_subject; }
    [[nodiscard]] const QString& preheader() const { return m_preheader; }
    [[nodiscard]] const QString& content() const { return m_content; }
    [[nodiscard]] const QString& prompt() const { return m_prompt; }
    [[nodiscard]] const QString& imageUrl() const { return m_imageUrl; }
    [[nodiscard]] const QString& imageAlt() const { return m_imageAlt; }
    void setSubject(const QString& text);
    void setPreheader(const QString& text);
    void setContent(const QString& text);
    void setPrompt(const QString& text);
    void setImageUrl(const QString& text);
    void setImageAlt(const QString& text);

    [[nodiscard]] const std::vector<NewsletterImage>& images() const { return m_images; }
    void removeImage(std::size_t index);
    [[nodiscard]] bool htmlMode() const { return m_htmlMode; }
    [[nodiscard]] const QString& audience() const { return m_audience; }
    // Choosing "operational" clears the scheduled time.
    void setAudience(const QString& value);
    // Local time, seconds zero.
    [[nodiscard]] const std::optional<QDateTime>& scheduled() const { return m_scheduled; }
    void clearSchedule();
    [[nodiscard]] const std::optional<QString>& status() const { return m_status; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool confirming() const { return m_confirming; }
    [[nodiscard]] bool locked() const { return m_locked; }
    [[nodiscard]] bool editing() const { return !m_busy && !m_confirming && !m_locked; }
    // "Scheduled 2025-03-01 15:30", or "Schedule (optional)".
    [[nodiscard]] QString scheduleLabel() const;

    // The body sent and previewed.
    [[nodiscard]] QString bodyHtml() const;

    // "send" or "test".
    QCoro::Task<void> send(QString action);
    QCoro::Task<void> schedule();
    QCoro::Task<void> findImage();
    // "Add image URL": the image URL input.
    QCoro::Task<void> addImageUrl();
    QCoro::Task<void> ai(QString mode);
    QCoro::Task<void> upload(QByteArray bytes);
    QCoro::Task<void> pick();
    QCoro::Task<void> toggleHtml(bool on);
    QCoro::Task<void> reset();

Q_SIGNALS:
    void changed();

private:
    using Task = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> run(const Task& task);
    // Adds `url` (or the image URL input) with the image description as its `alt`.
    void addUrl(std::optional<QString> url);
    void report(const std::exception& failure);
    void setStatus(std::optional<QString> text);
    void touch() { Q_EMIT changed(); }
    [[nodiscard]] QDateTime nowLocal() const;

    ProviderContainer& m_container;
    Clock& m_clock;
    NewsletterComposerPorts m_ports;
    QString m_subject;
    QString m_preheader;
    QString m_content;
    QString m_prompt;
    QString m_imageUrl;
    QString m_imageAlt;
    std::vector<NewsletterImage> m_images;
    bool m_htmlMode = false;
    QString m_audience = QStringLiteral("subscribers");
    std::optional<QDateTime> m_scheduled;
    std::optional<QString> m_status;
    bool m_busy = false;
    bool m_confirming = false;
    bool m_locked = false;
};

} // namespace dadav
