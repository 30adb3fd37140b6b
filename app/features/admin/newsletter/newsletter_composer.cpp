// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/newsletter_composer.h"

#include "core/api/api_exception.h"
#include "core/async/clock.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "desktop/files/desktop_file.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_date.h"
#include "features/admin/admin_image_files.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/newsletter/admin_email_text.h"
#include "features/live/studio_image.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace dadav {

namespace {

// Holds the state of a newsletter being written and carries out its jobs: AI text, images,
// scheduling and sending. Server work goes through run(), which allows one job at a time and turns
// a thrown exception into the status text. Typed, found and uploaded images all end in addUrl(). A
// real send is checked, confirmed and then locked; the lock outlives success or an unclear outcome
// until reset(). Coroutines test a QPointer after waiting, because the controller may be destroyed
// meanwhile.
constexpr qsizetype kSubjectMax = 150;
// Compared with the finished HTML, so escaping, paragraph tags and images count towards it as well
// as the typed text.
constexpr qsizetype kBodyMax = 500000;
constexpr qsizetype kQueryMin = 2;
constexpr qsizetype kQueryMax = 200;
// 365 days of 86400 seconds; it sets the last day offered by schedule().
constexpr qint64 kScheduleHorizonSeconds = 31536000;

QString numberText(const Json& value) {
    return jsonValueText(value, QStringLiteral(", "));
}

// A key that holds null counts as present, so callers still have to cope with a null value.
bool has(const Json& answer, const char* key) {
    return answer.is_object() && answer.contains(key);
}

// A text that is not blank, trimmed; none otherwise.
std::optional<QString> filledText(const Json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(found->get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Joins a list of titled entries into plain text: titles A and C with texts b and d give
// "A\nb\n\nC\nd". The blank line lets newsletterPlainHtml() start a new paragraph at each entry.
QString entriesText(const Json& answer, const char* list, const char* second) {
    const Json* entries = has(answer, list) ? &answer.at(list) : nullptr;
    if (!entries || !entries->is_array() || entries->empty())
        throw FormatError(newsletter_text::kNoAiContent);
    QStringList parts;
    for (const Json& entry : *entries) {
        const std::optional<QString> title = filledText(entry, "title");
        const std::optional<QString> body = filledText(entry, second);
        // One incomplete entry rejects the whole answer, so a partial result never reaches the
        // content.
        if (!title || !body)
            throw FormatError(newsletter_text::kNoAiContent);
        parts << *title + u'\n' + *body;
    }
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

// The first entry doubles as the fallback of newsletterAudience(), so its position matters. The
// list is static, which keeps references to its entries valid.
const std::vector<NewsletterAudience>& newsletterAudiences() {
    static const std::vector<NewsletterAudience> audiences{
        {QStringLiteral("subscribers"), QStringLiteral("Mailing list"),
         QStringLiteral("Explicit newsletter opt-ins only."), QString(), QString()},
        {QStringLiteral("users"), QStringLiteral("All users \u2014 announcement"),
         QStringLiteral(
             "Respects email unsubscribes and SMS STOP. Immediate sends include a text pointer for "
             "phone-only members."),
         QStringLiteral("Scheduled announcements send email only. Phone-only members will not receive a text "
                        "pointer."),
         QString()},
        {kNewsletterOperational, QStringLiteral("All users \u2014 operational"),
         QStringLiteral("For service, downtime or security notices. Email reaches every confirmed address "
                        "without marketing opt-out. Phone-only members receive an immediate text pointer, "
                        "respecting SMS STOP."),
         QString(),
         QStringLiteral("Service notices reach every confirmed email address without marketing opt-out. "
                        "Phone-only members also receive an immediate text pointer, respecting SMS STOP.")},
    };
    return audiences;
}

// An unknown value gives the mailing list rather than one of the wider audiences.
const NewsletterAudience& newsletterAudience(const QString& value) {
    for (const NewsletterAudience& audience : newsletterAudiences())
        if (audience.value == value)
            return audience;
    return newsletterAudiences().front();
}

// Counts user-perceived characters, so an emoji made of several code units counts once and is
// never cut in half. With cap 3, "abcd" reaches its third boundary at position 3 and becomes
// "abc". The cap must be at least 1 for the count to meet it.
QString newsletterCapped(const QString& text, int cap) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == cap)
            return text.left(finder.position());
    }
    return text;
}

// Builds the status line from whichever fields the answer has. 10 recipients, 1 failed and sms
// with 2 sent and 0 failed give "Dispatch submitted · 10 email recipients · 1 failed. Text
// pointers: 2 sent, 0 failed."
QString newsletterSendResultText(const QString& action, const Json& answer) {
    if (action == u"test") {
        QString text = QStringLiteral("Test email sent");
        if (has(answer, "testedTo"))
            text += QStringLiteral(" to ") + numberText(answer.at("testedTo"));
        return text + u'.';
    }
    // Only a JSON true counts; a missing key or another type reads as an immediate dispatch.
    const bool scheduled = has(answer, "scheduled") && answer.at("scheduled") == true;
    QString text = scheduled ? QStringLiteral("Dispatch scheduled") : QStringLiteral("Dispatch submitted");
    if (has(answer, "recipients"))
        text += QStringLiteral(" \u00b7 ") + numberText(answer.at("recipients")) +
                QStringLiteral(" email recipients");
    if (has(answer, "failed"))
        text += QStringLiteral(" \u00b7 ") + numberText(answer.at("failed")) + QStringLiteral(" failed");
    text += u'.';
    if (has(answer, "sms") && answer.at("sms").is_object()) {
        const Json& sms = answer.at("sms");
        if (sms.contains("skipped"))
            text += QStringLiteral(" Text pointers skipped: ") + numberText(sms.at("skipped"));
        else
            text += QStringLiteral(" Text pointers: ") + numberText(sms.value("sent", Json())) +
                    QStringLiteral(" sent, ") + numberText(sms.value("failed", Json())) +
                    QStringLiteral(" failed.");
    }
    return text;
}

// The mode decides which fields are read: body for a draft, title and angle for topics, title and
// body for news. An unknown mode is treated like an answer without content.
QString newsletterAiText(const QString& mode, const Json& answer) {
    if (mode == u"draft") {
        if (const std::optional<QString> body = filledText(answer, "body"))
            return *body;
        throw FormatError(newsletter_text::kNoAiContent);
    }
    if (mode == u"topics")
        return entriesText(answer, "topics", "angle");
    if (mode == u"news")
        return entriesText(answer, "sections", "body");
    throw FormatError(newsletter_text::kNoAiContent);
}

const Provider<NewsletterUpload> newsletterUploadProvider(
    [](Ref& ref) -> NewsletterUpload {
        std::shared_ptr<BackendClient> backend = ref.watch(supabaseProvider);
        // The coroutine takes the bytes by value, so they live in its own frame while the upload
        // is waiting.
        return [backend](QByteArray bytes) -> QCoro::Task<QString> {
            co_return co_await uploadStudioImage(std::move(bytes), backend, QStringLiteral("newsletter"));
        };
    },
    {.name = "newsletterUploadProvider"});

NewsletterComposerController::NewsletterComposerController(ProviderContainer& container, Clock& clock,
                                                           NewsletterComposerPorts ports, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock)
    , m_ports(std::move(ports)) {}

// The cap here counts graphemes, whereas send() measures the trimmed subject in UTF-16 units.
void NewsletterComposerController::setSubject(const QString& text) {
    m_subject = newsletterCapped(text, kNewsletterSubjectCap);
    touch();
}
void NewsletterComposerController::setPreheader(const QString& text) {
    m_preheader = newsletterCapped(text, kNewsletterPreheaderCap);
    touch();
}
// Not shortened here; send() checks the length of the body built from it.
void NewsletterComposerController::setContent(const QString& text) {
    m_content = text;
    touch();
}
void NewsletterComposerController::setPrompt(const QString& text) {
    m_prompt = newsletterCapped(text, kNewsletterPromptCap);
    touch();
}
// Kept as typed, even when incomplete; addUrl() does the checking when the image is added.
void NewsletterComposerController::setImageUrl(const QString& text) {
    m_imageUrl = text;
    touch();
}
void NewsletterComposerController::setImageAlt(const QString& text) {
    m_imageAlt = newsletterCapped(text, kNewsletterImageAltCap);
    touch();
}

void NewsletterComposerController::removeImage(std::size_t index) {
    if (!editing() || index >= m_images.size())
        return;
    m_images.erase(m_images.begin() + static_cast<std::ptrdiff_t>(index));
    touch();
}

// Goes through newsletterAudience(), so m_audience always becomes a listed value here. The
// operational audience cannot be scheduled, hence the chosen time is dropped.
void NewsletterComposerController::setAudience(const QString& value) {
    if (!editing())
        return;
    m_audience = newsletterAudience(value).value;
    if (m_audience == kNewsletterOperational)
        m_scheduled.reset();
    touch();
}

void NewsletterComposerController::clearSchedule() {
    if (!editing())
        return;
    m_scheduled.reset();
    touch();
}

// The time goes through an ISO string because adminDate() takes JSON; the confirmation in send()
// formats it the same way.
QString NewsletterComposerController::scheduleLabel() const {
    if (!m_scheduled)
        return QStringLiteral("Schedule (optional)");
    return QStringLiteral("Scheduled ") + adminDate(Json(Timestamp::fromQDateTime(*m_scheduled).toIso()));
}

QString NewsletterComposerController::bodyHtml() const {
    return newsletterBodyHtml(m_content, m_htmlMode, m_images);
}

// Reads m_clock instead of the system clock, so scheduling follows whatever clock was passed in.
QDateTime NewsletterComposerController::nowLocal() const {
    return m_clock.nowUtc().toQDateTime().toLocalTime();
}

void NewsletterComposerController::setStatus(std::optional<QString> text) {
    m_status = std::move(text);
    touch();
}

// An ApiException shows its own message; other failures are worded by failureText(). The reference
// keeps the real type, which the cast depends on.
void NewsletterComposerController::report(const std::exception& failure) {
    if (const auto* api = dynamic_cast<const ApiException*>(&failure))
        setStatus(api->message());
    else
        setStatus(failureText(failure));
}

// Runs one task under the busy flag. A call made while another task runs returns at once without a
// status. The task is taken by reference, so the caller must keep it alive until this coroutine
// ends, as the callers here do by awaiting it from the frame that holds it.
QCoro::Task<void> NewsletterComposerController::run(const Task& task) {
    if (m_busy)
        co_return;
    QPointer<NewsletterComposerController> self(this);
    m_busy = true;
    m_status.reset();
    touch();
    try {
        // Inside the try, so a missing admin right ends up in the status like other failures.
        requireNativeAdmin(m_container);
        co_await task();
    } catch (const std::exception& e) {
        if (self)
            report(e);
    }
    // The flag is released after success and failure alike; otherwise no later task could start.
    if (self) {
        m_busy = false;
        touch();
    }
}

// Sends a test, or for the action "send" a real dispatch after confirmation. Subject, body,
// preheader, time and audience are copied before the dialog opens, so what was confirmed is what
// goes out even if the fields change meanwhile.
QCoro::Task<void> NewsletterComposerController::send(QString action) {
    if (m_busy || m_locked || m_confirming)
        co_return;
    QPointer<NewsletterComposerController> self(this);
    const bool real = action == u"send";
    const QString subject = m_subject.trimmed();
    const QString body = bodyHtml();
    const QString preheader = m_preheader.trimmed();
    // A test ignores the schedule, and so does the operational audience.
    const std::optional<QDateTime> when =
        real && m_audience != kNewsletterOperational ? m_scheduled : std::nullopt;
    // Images alone are enough for a body, but blank content without images is refused.
    if (subject.isEmpty() || subject.size() > kSubjectMax ||
        (m_content.trimmed().isEmpty() && m_images.empty()) || body.size() > kBodyMax) {
        setStatus(newsletter_text::kLimits);
        co_return;
    }
    // A time equal to the present is refused too; the schedule has to lie ahead.
    if (when && *when <= nowLocal()) {
        setStatus(newsletter_text::kFuture);
        co_return;
    }
    // Checked before the dialog so that nobody is asked to confirm a send they may not make; run()
    // and the task check again afterwards.
    try {
        requireNativeAdmin(m_container);
    } catch (const std::exception& e) {
        report(e);
        co_return;
    }
    const QString audience = m_audience;
    if (real) {
        const NewsletterAudience& chosen = newsletterAudience(audience);
        NewsletterConfirmation confirmation;
        confirmation.title = when ? QStringLiteral("Schedule dispatch?") : QStringLiteral("Send dispatch?");
        confirmation.lines << subject << chosen.label;
        confirmation.lines << (when ? QStringLiteral("Send at ") +
                                          adminDate(Json(Timestamp::fromQDateTime(*when).toIso())) +
                                          QStringLiteral(" (local time).")
                                    : QStringLiteral("Send now."));
        const QString extra = when ? chosen.scheduledExtra : chosen.unscheduledExtra;
        if (!extra.isEmpty())
            confirmation.lines << extra;
        // Blocks a second send() while the dialog is open, as m_busy is not set until run()
        // starts.
        m_confirming = true;
        touch();
        // Without a confirmation port the answer counts as no, so nothing is sent unconfirmed.
        const bool yes = m_ports.confirmSend ? co_await m_ports.confirmSend(std::move(confirmation)) : false;
        if (!self)
            co_return;
        m_confirming = false;
        touch();
        if (!yes)
            co_return;
    }
    // Another task may have started while the dialog was open, so the flags from the top are
    // tested again.
    if (m_busy || m_locked)
        co_return;
    const Task task = [this, self, real, action, audience, body, preheader, when,
                       subject]() -> QCoro::Task<void> {
        requireNativeAdmin(m_container);
        if (real) {
            // Locked before the request leaves, so that a dispatch whose outcome is unknown cannot
            // be sent twice.
            m_locked = true;
            touch();
        }
        const std::shared_ptr<AdminRepository> repository = m_container.read(adminRepositoryProvider);
        const std::optional<Timestamp> at =
            when ? std::optional<Timestamp>(Timestamp::fromQDateTime(*when)) : std::nullopt;
        Json answer;
        try {
            answer = co_await repository->newsletterSend(action, audience, body, preheader, at, subject);
        } catch (const ApiException& e) {
            const int status = e.status();
            // These statuses mean that the server turned the request down, so unlocking is fine:
            // 422 allows another try. 408, 409 and 5xx leave it open whether the dispatch went
            // through, so for a real send the lock stays.
            const bool refused = (status >= 400 && status <= 407) || (status >= 410 && status <= 499);
            if (!real || refused) {
                if (self) {
                    m_locked = false;
                    touch();
                }
                throw;
            }
            throw StateError(newsletter_text::kUncertain);
        } catch (const std::exception&) {
            // A failed test can simply be repeated. For a real send, a failure such as a lost
            // connection does not tell whether the server accepted it, so the lock is kept.
            if (!real)
                throw;
            throw StateError(newsletter_text::kUncertain);
        }
        if (!self)
            co_return;
        // A real send stays locked after success as well, which prevents the same newsletter from
        // going out again before reset().
        setStatus(newsletterSendResultText(action, answer));
    };
    co_await run(task);
}

// Asks for a day and then a time, and stores them only when both are given; cancelling either
// keeps the earlier schedule. The chosen moment is compared with the clock in send().
QCoro::Task<void> NewsletterComposerController::schedule() {
    if (!editing())
        co_return;
    QPointer<NewsletterComposerController> self(this);
    const QDateTime now = nowLocal();
    const QDate first = now.date();
    const QDate last = now.addSecs(kScheduleHorizonSeconds).date();
    // A schedule that has already passed is not offered again as the starting day; today is used
    // instead.
    const QDate initial = m_scheduled && *m_scheduled > now ? m_scheduled->date() : now.date();
    if (!m_ports.pickDay || !m_ports.pickTime)
        co_return;
    const std::optional<QDate> day = co_await m_ports.pickDay(first, initial, last);
    if (!day || !self)
        co_return;
    // Without an earlier schedule the picker starts an hour from now with the seconds dropped:
    // 14:20:45 gives 15:20.
    const QTime base = m_scheduled ? m_scheduled->time() : now.addSecs(3600).time();
    const std::optional<QTime> time = co_await m_ports.pickTime(QTime(base.hour(), base.minute()));
    if (!time || !self)
        co_return;
    m_scheduled = QDateTime(*day, QTime(time->hour(), time->minute()), Qt::LocalTime);
    touch();
}

// Adds an image from the given address, or from the typed one when none is given. It throws on a
// bad address, so it has to be called from a task inside run(), which shows the message.
void NewsletterComposerController::addUrl(std::optional<QString> given) {
    const QString url = given.value_or(m_imageUrl).trimmed();
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != u"https" || parsed.host().isEmpty())
        throw FormatError(newsletter_text::kHttpsOnly);
    requireNativeAdmin(m_container);
    // Found and uploaded images also take the alternative text typed in the form. Both fields are
    // then cleared for the next image.
    m_images.push_back({.alt = m_imageAlt.trimmed(), .url = url});
    m_imageUrl.clear();
    m_imageAlt.clear();
    touch();
}

QCoro::Task<void> NewsletterComposerController::addImageUrl() {
    const Task task = [this]() -> QCoro::Task<void> {
        addUrl(std::nullopt);
        co_return;
    };
    co_await run(task);
}

// Uses the prompt field as the search text and adds the image whose address comes back.
QCoro::Task<void> NewsletterComposerController::findImage() {
    QPointer<NewsletterComposerController> self(this);
    const Task task = [this, self]() -> QCoro::Task<void> {
        const QString query = m_prompt.trimmed();
        // Checked inside the task so that the message reaches the status through run(). The length
        // is that of the trimmed text, with both bounds allowed.
        if (query.size() < kQueryMin || query.size() > kQueryMax)
            throw FormatError(newsletter_text::kFindImageBounds);
        const std::shared_ptr<AdminRepository> repository = m_container.read(adminRepositoryProvider);
        const Json answer = co_await repository->newsletterImage(query);
        if (answer.is_object() && answer.contains("url") && answer.at("url").is_string()) {
            if (self)
                addUrl(QString::fromStdString(answer.at("url").get<std::string>()));
            co_return;
        }
        // A message from the server explains the missing image better than the fixed text, so it
        // is preferred.
        if (answer.is_object() && answer.contains("message") && !answer.at("message").is_null())
            throw FormatError(numberText(answer.at("message")));
        throw FormatError(newsletter_text::kNoImage);
    };
    co_await run(task);
}

// Requests text in the given mode and appends it to the content. A blank prompt is passed as no
// prompt at all instead of an empty string.
QCoro::Task<void> NewsletterComposerController::ai(QString mode) {
    QPointer<NewsletterComposerController> self(this);
    const Task task = [this, self, mode]() -> QCoro::Task<void> {
        const QString trimmed = m_prompt.trimmed();
        std::optional<QString> prompt;
        if (!trimmed.isEmpty())
            prompt = trimmed;
        const std::shared_ptr<AdminRepository> repository = m_container.read(adminRepositoryProvider);
        const Json answer = co_await repository->newsletterAi(mode, prompt);
        // Uses no member, so it can run before the check that the controller still exists; what it
        // throws is handled by run().
        QString text = newsletterAiText(mode, answer);
        if (!self)
            co_return;
        // The answer is plain text and has to become escaped paragraphs before it joins HTML
        // content.
        if (m_htmlMode)
            text = newsletterPlainHtml(text);
        // The content is read after the wait, so edits made during the request are kept. Blank
        // parts are skipped, which avoids leading blank lines: "Hi " and "Bye" give "Hi\n\nBye",
        // while empty content gives just "Bye".
        QStringList parts;
        for (const QString& part : {m_content.trimmed(), text})
            if (!part.isEmpty())
                parts << part;
        m_content = parts.join(QStringLiteral("\n\n"));
        touch();
    };
    co_await run(task);
}

QCoro::Task<void> NewsletterComposerController::upload(QByteArray bytes) {
    QPointer<NewsletterComposerController> self(this);
    const Task task = [this, self, bytes = std::move(bytes)]() -> QCoro::Task<void> {
        // Kept in a local because the upload coroutine reads its backend from the closure stored
        // in it, which must outlive the wait.
        const NewsletterUpload store = m_container.read(newsletterUploadProvider);
        const QString url = co_await store(bytes);
        if (self)
            addUrl(url);
    };
    co_await run(task);
}

// Works outside run() until the file is read, so choosing a file does not set the busy flag, and
// failures up to that point need the catch below.
QCoro::Task<void> NewsletterComposerController::pick() {
    if (!editing())
        co_return;
    QPointer<NewsletterComposerController> self(this);
    try {
        const std::vector<DesktopFile> files =
            co_await pickDesktopFiles(m_ports.fileDialogs, kAdminImageExtensions);
        if (!self || files.empty())
            co_return;
        // The size on disk is checked first, so an oversized file is refused without being read;
        // the read gets the same limit.
        if (QFileInfo(files.front().path).size() > kAdminImageMaxBytes)
            throw FormatError(kAdminImageLimitError);
        QByteArray bytes = co_await readDesktopBytes(files.front(), kAdminImageMaxBytes);
        if (!self)
            co_return;
        // Enters run(), which does nothing if another task became busy while the file was being
        // chosen.
        co_await upload(std::move(bytes));
    } catch (const std::exception& e) {
        if (self)
            report(e);
    }
}

// Switches between plain text and HTML and converts the content to match. "a\nb" becomes
// "<p>a<br>b</p>" on the way in; going back discards markup, so it needs consent unless the
// content is blank.
QCoro::Task<void> NewsletterComposerController::toggleHtml(bool on) {
    if (!editing() || on == m_htmlMode) {
        // touch() is called even though the mode stays the same, as it is after a declined
        // conversion.
        touch();
        co_return;
    }
    if (on) {
        m_content = newsletterPlainHtml(m_content);
        m_htmlMode = true;
        touch();
        co_return;
    }
    if (!m_content.trimmed().isEmpty()) {
        QPointer<NewsletterComposerController> self(this);
        const bool convert = m_ports.confirmPlainText ? co_await m_ports.confirmPlainText() : false;
        if (!self)
            co_return;
        // Editing may have ended while the dialog was open, so consent alone is not enough.
        if (!convert || !editing()) {
            touch();
            co_return;
        }
    }
    m_content = adminEmailText(m_content);
    m_htmlMode = false;
    touch();
}

// Returns the form to its starting values after confirmation; without a reset port nothing is
// cleared.
QCoro::Task<void> NewsletterComposerController::reset() {
    if (m_busy)
        co_return;
    QPointer<NewsletterComposerController> self(this);
    const bool clear = m_ports.confirmReset ? co_await m_ports.confirmReset() : false;
    // A task started during the dialog would go on working with the cleared fields, so a busy
    // controller is left alone.
    if (!self || !clear || m_busy)
        co_return;
    m_subject.clear();
    m_preheader.clear();
    m_content.clear();
    m_prompt.clear();
    m_imageUrl.clear();
    m_imageAlt.clear();
    m_images.clear();
    m_htmlMode = false;
    // Releases the lock left by a real send, so a new newsletter can be written and sent.
    m_locked = false;
    m_scheduled.reset();
    m_status.reset();
    m_audience = QStringLiteral("subscribers");
    touch();
}

} // namespace dadav
