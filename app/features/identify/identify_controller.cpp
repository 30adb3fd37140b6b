// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/identify_controller.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "features/identify/identify_repository.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <array>

namespace dadav {

namespace {

// Carries a photo through upload, identification and the member's verdict to an item draft, which
// opens the editor or goes back to the opener. Outside effects go through the Services callbacks;
// useIdentifyRepository binds the three that reach the repository. Both photo entry points end in
// identify, which moves the status and error that the view reads, while a detached ticker rotates
// these lines. The controller may be destroyed or the account changed during any wait, so each
// co_await in identify is followed by a check of the QPointer and then of the account.
const std::array<QString, 20> kQuips = {
    QStringLiteral("Counting the dorves\u2026"),
    QStringLiteral("Arguing about whether that's a wharncliffe\u2026"),
    QStringLiteral("Checking if it's actually MagnaCut\u2026"),
    QStringLiteral("Looking for the maker's mark\u2026"),
    QStringLiteral("Assessing blade centering. Diplomatically\u2026"),
    QStringLiteral("Deciding whether that counts as a slicer\u2026"),
    QStringLiteral("Consulting the drop point authorities\u2026"),
    QStringLiteral("Measuring dir ozeda by eye\u2026"),
    QStringLiteral("Is that micarta or G10? Discuss\u2026"),
    QStringLiteral("Weighing it against a Bugout\u2026"),
    QStringLiteral("Squinting at the pivot\u2026"),
    QStringLiteral("Reading a maker's mark the size of a grain of rice\u2026"),
    QStringLiteral("Politely ignoring the pocket lint\u2026"),
    QStringLiteral("Checking the detent. Ballpark\u2026"),
    QStringLiteral("Trying to remember if that was a dealer exclusive\u2026"),
    QStringLiteral("Cross-referencing 26,000 knives\u2026"),
    QStringLiteral("Asking whether that patina was earned or forced\u2026"),
    QStringLiteral("Considering the possibility of a clone\u2026"),
    QStringLiteral("Not judging the thumb studs\u2026"),
    QStringLiteral("Working out if this is a folder having a big day\u2026"),
};

// Gives text only for a string that is not blank; numbers, null and mere spaces count as absent.
// Trimming serves the test alone, and the text returned keeps its spaces.
std::optional<QString> draftText(const Json& draft, const char* key) {
    if (!draft.is_object())
        return std::nullopt;
    const auto it = draft.find(key);
    if (it == draft.end() || !it->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(it->get<std::string>());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// Takes the shared_ptr by value, as the next two do, so the coroutine frame keeps the repository
// alive while suspended. A coroutine lambda would reach its captures through the closure, which
// may be gone when it resumes.
QCoro::Task<QString> uploadWith(std::shared_ptr<IdentifyRepository> repository, QByteArray bytes, QString ext,
                                std::optional<QString> userId) {
    co_return co_await repository->uploadPhoto(std::move(bytes), std::move(ext), std::move(userId));
}

QCoro::Task<IdentifyResult> identifyWith(std::shared_ptr<IdentifyRepository> repository, QString url,
                                         std::optional<QString> userId) {
    co_return co_await repository->identify(std::move(url), std::move(userId));
}

QCoro::Task<bool> feedbackWith(std::shared_ptr<IdentifyRepository> repository, bool confirmed,
                               std::optional<QString> brand, std::optional<QString> model,
                               std::optional<QString> userId, QString url, IdentifyResult result) {
    co_return co_await repository->reportIdentificationFeedback(
        confirmed, std::move(brand), std::move(model), std::move(userId), std::move(url), std::move(result));
}

// Ticks every interval until `stop` settles or the controller is gone.
QCoro::Task<void> runQuips(QPointer<QObject> owner, Clock* clock, Clock::Duration interval,
                           SharedFuture<void> stop, std::function<void()> tick) {
    while (owner) {
        const bool elapsed = co_await clock->sleepUnless(interval, stop);
        // The owner can be destroyed during the sleep, so it is checked again before the tick.
        if (!elapsed || !owner)
            co_return;
        tick();
    }
}

} // namespace

void useIdentifyRepository(IdentifyController::Services& services,
                           std::shared_ptr<IdentifyRepository> repository) {
    // Each callback captures its own shared_ptr, so the repository lives as long as the services
    // that use it.
    services.upload = [repository](QByteArray bytes, QString ext, std::optional<QString> userId) {
        return uploadWith(repository, std::move(bytes), std::move(ext), std::move(userId));
    };
    services.identify = [repository](QString url, std::optional<QString> userId) {
        return identifyWith(repository, std::move(url), std::move(userId));
    };
    services.reportFeedback = [repository](bool confirmed, std::optional<QString> brand,
                                           std::optional<QString> model, std::optional<QString> userId,
                                           QString url, IdentifyResult result) {
        return feedbackWith(repository, confirmed, std::move(brand), std::move(model), std::move(userId),
                            std::move(url), std::move(result));
    };
}

// Negative counts are allowed. For the smallest qint64, n + 1 negates to 9223372036854775807, and
// the final 1 is added unsigned, giving 9223372036854775808.
QString identifyQuip(qint64 n) {
    // |n| in unsigned arithmetic, so that the smallest value does not overflow
    const quint64 magnitude = n < 0 ? static_cast<quint64>(-(n + 1)) + 1 : static_cast<quint64>(n);
    // With 20 lines, 19 is the last, 20 wraps to the first, and -3 gives the same line as 3.
    return kQuips[static_cast<std::size_t>(magnitude % kQuips.size())];
}

QString identifyHeadline(const Json& draft) {
    QStringList parts;
    // Absent parts are skipped before joining, so a brand and model without a variant give
    // "Spyderco · Para 3" with no trailing separator.
    for (const char* key : {"brand", "model", "variant"}) {
        if (const auto text = draftText(draft, key))
            parts.push_back(*text);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool identifyShowsHardness(const Json& draft) {
    if (!draft.is_object())
        return true;
    const auto it = draft.find("category");
    // A missing or null category counts as a knife. Any other string, or a value that is no
    // string, hides the hardness.
    return it == draft.end() || it->is_null() || (it->is_string() && it->get<std::string>() == "knife");
}

QVariantMap identifyDraftVariant(const Json& draft) {
    if (!draft.is_object())
        return {};
    // The two JSON libraries share no types, so the draft crosses as text; nested objects and
    // lists become nested maps and lists.
    return QJsonDocument::fromJson(QByteArray::fromStdString(draft.dump())).object().toVariantMap();
}

IdentifyController::IdentifyController(Services services, Options options, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_options(std::move(options)) {
    // Filled in here because startQuips passes the pointer on without a null check.
    if (!m_services.clock)
        m_services.clock = &Clock::system();
}

IdentifyController::~IdentifyController() {
    // Settling the stop future ends the ticker's wait at once, rather than at the end of its
    // interval.
    stopQuips();
}

bool IdentifyController::online() const {
    // Without an isOnline service the controller counts as online.
    return !m_services.isOnline || m_services.isOnline();
}

QString IdentifyController::statusLine() const {
    // Being offline wins over a status still in progress.
    if (!online())
        return identify_text::kOffline;
    if (m_status == QStringLiteral("uploading"))
        return identify_text::kUploading;
    if (m_status == QStringLiteral("thinking"))
        return identifyQuip(m_quipCounter);
    return identify_text::kIdle;
}

QString IdentifyController::editorLocation() const {
    if (m_options.wishlistId)
        return QStringLiteral("/wishlist/new?list=") + *m_options.wishlistId;
    return QStringLiteral("/vault/new");
}

QString IdentifyController::closeFallback() const {
    return m_options.wishlistId ? QStringLiteral("/wishlist") : QStringLiteral("/vault");
}

void IdentifyController::setStatus(QString status) {
    // Assigning the same status again emits nothing, so changed() stands for a real change.
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT changed();
}

void IdentifyController::setError(std::optional<QString> text) {
    if (m_error == text)
        return;
    m_error = std::move(text);
    Q_EMIT changed();
}

void IdentifyController::startQuips() {
    // Ends an earlier ticker first; two of them would advance the same counter at double speed.
    stopQuips();
    m_quipCounter = 0;
    Completer<void> stop;
    // Kept so that stopQuips can settle the very future the ticker waits on.
    m_quipStop = stop;
    // The detached ticker may outlive the controller, so the callback holds a guarded pointer
    // instead of this.
    QPointer<IdentifyController> self(this);
    runDetached(runQuips(QPointer<QObject>(this), m_services.clock, kQuipInterval, stop.future(),
                         [self] {
                             if (!self)
                                 return;
                             ++self->m_quipCounter;
                             Q_EMIT self->changed();
                         }),
                QStringLiteral("identify quips"));
    // setStatus has already signalled with the counter of an earlier run; this second signal shows
    // the line for 0.
    Q_EMIT changed();
}

void IdentifyController::stopQuips() {
    // Resetting after completion makes a repeated call do nothing, which matters as the
    // destructor, startQuips and the failure path all come here.
    if (m_quipStop) {
        m_quipStop->complete();
        m_quipStop.reset();
    }
}

void IdentifyController::playError() {
    if (m_services.haptics)
        runDetached(m_services.haptics->error(), QStringLiteral("identify haptics"));
}

void IdentifyController::checkAccount(const std::optional<QString>& userId) const {
    // Signing out counts as a change too, since none differs from an id. Without a currentUserId
    // service both sides are none and the check passes.
    const std::optional<QString> now = m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
    if (now != userId)
        throw ApiAccountGuardException::accountChanged(identify_text::kAccountChanged);
}

QCoro::Task<void> IdentifyController::pick(IdentifySource source) {
    if (!online())
        co_return;
    QPointer<IdentifyController> self(this);
    setError(std::nullopt);
    const std::optional<QString> userId =
        m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
    std::optional<QByteArray> bytes;
    std::optional<QString> failure;
    try {
        if (source == IdentifySource::Camera) {
            if (m_services.takePhoto)
                bytes = co_await m_services.takePhoto();
        } else if (m_services.choosePhotoFile) {
            bytes = co_await m_services.choosePhotoFile();
        }
        // No photo and no exception, as when the service is unset, ends the pick without an error
        // text.
        if (!self || !bytes)
            co_return;
        checkAccount(userId);
    } catch (const ApiAccountGuardException& e) {
        // Account and format errors bring a sentence that is shown as it is; whatever else is
        // thrown gets the general one.
        failure = e.message();
    } catch (const FormatError& e) {
        failure = QString::fromStdString(e.what());
    } catch (...) {
        failure = identify_text::kCouldNotOpen;
    }
    // An exception from the wait jumps over the check inside the try, so the controller is checked
    // again before setError touches it.
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
        co_return;
    }
    co_await identify(std::move(*bytes), QStringLiteral("jpg"));
}

QCoro::Task<void> IdentifyController::identifyGivenPhoto() {
    if (!m_options.photo)
        co_return;
    // The photo is copied, not moved, out of the options, so the call can be repeated after a
    // failure.
    co_await identify(*m_options.photo, QStringLiteral("jpg"));
}

void IdentifyController::enterManually() {
    if (m_services.go)
        m_services.go(editorLocation(), QVariant());
}

void IdentifyController::startFeedback(bool confirmed, Names names, std::optional<QString> userId,
                                       QString url, IdentifyResult result) {
    if (!m_services.reportFeedback)
        return;
    QPointer<IdentifyController> self(this);
    auto report = m_services.reportFeedback;
    auto refresh = m_services.refreshCredits;
    // The lambda captures nothing, because its closure ends with startFeedback while the coroutine
    // may still run. All it needs is passed by value into the coroutine frame.
    auto run = [](QPointer<IdentifyController> self, decltype(report) report, decltype(refresh) refresh,
                  bool confirmed, Names names, std::optional<QString> userId, QString url,
                  IdentifyResult result) -> QCoro::Task<void> {
        try {
            const bool refunded = co_await report(confirmed, names.brand, names.model, userId, url, result);
            // Only a refund changes the balance here, so only then is it read again. The refresh
            // runs even if the controller is gone; the message needs it alive.
            if (!refunded)
                co_return;
            if (refresh)
                co_await refresh();
            if (self)
                Q_EMIT self->snackBar(identify_text::kRefunded);
        } catch (...) { // the verdict is a courtesy; the flow has moved on
        }
    };
    runDetached(run(self, std::move(report), std::move(refresh), confirmed, std::move(names),
                    std::move(userId), std::move(url), std::move(result)),
                QStringLiteral("identify feedback"));
}

QCoro::Task<void> IdentifyController::identify(QByteArray bytes, QString extension) {
    // A call made while another is in progress is dropped without a signal or an error.
    if (busy() || !online())
        co_return;
    QPointer<IdentifyController> self(this);
    // Taken once at the start and passed to both calls. Each later check compares against it, so
    // one member's photo does not end up as another member's draft.
    const std::optional<QString> userId =
        m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
    setError(std::nullopt);
    setStatus(QStringLiteral("uploading"));
    std::exception_ptr failure;
    try {
        // Only the exact "png" is kept; "PNG" or "jpeg" is sent as "jpg".
        const QString ext =
            extension == QStringLiteral("png") ? QStringLiteral("png") : QStringLiteral("jpg");
        const QString url = co_await m_services.upload(std::move(bytes), ext, userId);
        if (!self)
            co_return;
        checkAccount(userId);
        setStatus(QStringLiteral("thinking"));
        startQuips();
        IdentifyResult result = co_await m_services.identify(url, userId);
        if (!self)
            co_return;
        checkAccount(userId);
        // Detached, so the balance read does not hold up the answer. It runs whether or not the
        // photo was recognised.
        if (m_services.refreshCredits)
            runDetached(m_services.refreshCredits(), QStringLiteral("identify credits"));
        // It takes both to be missing for a dead end: a draft that came without the flag still
        // goes to the member for a verdict. No feedback is reported from here.
        if (!result.identified && !result.draft) {
            playError();
            setStatus(QStringLiteral("idle"));
            stopQuips();
            setError(result.reason && !result.reason->isEmpty() ? *result.reason : identify_text::kNoMatch);
            co_return;
        }
        // Without a confirmResult service the answer counts as not confirmed, which leads on to
        // the question below.
        const bool confirmed = m_services.confirmResult ? co_await m_services.confirmResult(result) : false;
        if (!self)
            co_return;
        checkAccount(userId);
        Names names;
        if (!confirmed && m_services.askWhatItWas) {
            names = co_await m_services.askWhatItWas();
            if (!self)
                co_return;
            checkAccount(userId);
        }
        // Started before leaving the screen and not awaited, so reporting cannot delay or fail the
        // draft.
        startFeedback(confirmed, names, userId, url, result);
        if (m_services.haptics) {
            if (confirmed)
                m_services.haptics->heavyImpact();
            else
                m_services.haptics->mediumImpact();
        }
        // A draft that is no object is replaced by an empty one; setting a key on a JSON string or
        // number would throw.
        const Json returned = result.draft && result.draft->is_object() ? *result.draft : Json::object();
        Json draft;
        if (confirmed) {
            draft = returned;
            // The uploaded photo becomes the cover. The other branch hands the same url to
            // manualIdentificationDraft.
            draft["cover_image_url"] = url.toStdString();
        } else {
            draft = manualIdentificationDraft(returned, url, names.brand, names.model);
        }
        const QVariantMap extra = identifyDraftVariant(draft);
        // In pick mode the draft goes back to the opener. If closeWithResult is unset nothing is
        // called, and the editor does not open in its place.
        if (m_options.pickMode) {
            if (m_services.closeWithResult)
                m_services.closeWithResult(extra);
        } else if (m_services.go) {
            m_services.go(editorLocation(), extra);
        }
        co_return;
    } catch (...) {
        // Only stored here, so that the clean-up below runs outside the handler and after one
        // check that the controller still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    playError();
    setStatus(QStringLiteral("idle"));
    stopQuips();
    QString text;
    try {
        // Rethrown to sort it by type and to make it the current exception again, which
        // identifyErrorMessage is given. A 404 gets the "not reachable" text; other failures pass
        // through that function with kFailed as its second argument.
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        text = e.status() == 404 ? identify_text::kNotReachable
                                 : identifyErrorMessage(std::current_exception(), identify_text::kFailed);
    } catch (...) {
        text = identifyErrorMessage(std::current_exception(), identify_text::kFailed);
    }
    setError(text);
}

} // namespace dadav
