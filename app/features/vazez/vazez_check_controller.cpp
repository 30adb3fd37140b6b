// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/vazez_check_controller.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "desktop/files/desktop_file.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace dadav {

// Turns a screenshot, a shared link or a typed name into a price quote, holding the progress in
// one m_state that listeners read again on changed(). Images go through reviewImage, which
// transcodes them and asks for consent, then runImage, which identifies and prices; names go
// straight to runQuery. Links pass through resolveShared, which ends in a filled field or an image
// review. Coroutines that touch the controller after an await hold a QPointer to it and test that
// first, since it may be destroyed while they are suspended. busy() keeps checks from overlapping,
// so it is tested again after dialogs.
Q_LOGGING_CATEGORY(lcVazez, "dadav.vazez")

namespace {

// The sites the link rules know; only the matching rules (contains, ends with) are fixed.
const QString kWhatnotDomain = QStringLiteral("whatnot.com");
const QString kEbayDomain = QStringLiteral("ebay.com");
const QString kRetailerDomain = QStringLiteral("bladehq.com");

// Tests only the very start of the text, so callers pass it already trimmed by nonBlank.
bool isWebLink(const QString& text) {
    return text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://"));
}

// Folds missing, empty and whitespace-only text into none, so callers test one case; "  a b "
// comes back as "a b".
std::optional<QString> nonBlank(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

} // namespace

// A hint, image or capture of another type is ignored rather than converted, leaving its optional
// empty. A missing "picker" reads as false.
VazezScreenValues VazezScreenValues::fromArguments(const QVariantMap& arguments) {
    VazezScreenValues values;
    const QVariant hint = arguments.value(QStringLiteral("hint"));
    if (hint.typeId() == QMetaType::QString)
        values.query = hint.toString();
    const QVariant image = arguments.value(QStringLiteral("image"));
    if (image.typeId() == QMetaType::QByteArray)
        values.image = image.toByteArray();
    values.autoPick = arguments.value(QStringLiteral("picker")).toBool();
    const QVariant capture = arguments.value(QStringLiteral("capture"));
    if (capture.typeId() == QMetaType::QString)
        values.capture = capture.toString();
    return values;
}

QString vazezWatchLocation(const QString& link) {
    // Encoding the whole link keeps its own query from mixing with this location's: "?a=1&b=2"
    // becomes "%3Fa%3D1%26b%3D2". The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
    return QStringLiteral("/market/vazez-live?url=") + QString::fromLatin1(QUrl::toPercentEncoding(link));
}

bool isVazezLiveShowLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString path = url.path();
    // The host is lower-cased before the comparison, but the path is matched as written. The
    // closing slash matters: "/s/abc" counts, "/shop/abc" does not.
    return url.host().toLower().contains(kWhatnotDomain) &&
           (path.startsWith(QStringLiteral("/s/")) || path.startsWith(QStringLiteral("/live/")));
}

std::optional<QString> vazezTitleFromSlug(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Skipping empty parts drops the one before the leading slash, so first() is the first real
    // segment. A bare host leaves no segments and must return before first() is called.
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    QString name;
    if (host.endsWith(kRetailerDomain)) {
        // "item--foo-bar-2--00123" captures "foo-bar-2", which becomes "foo bar 2" below. The
        // pattern is anchored at both ends, so a segment without the trailing number gives none.
        static const QRegularExpression item(QStringLiteral("^item--(.+?)--\\d+$"));
        const QRegularExpressionMatch match = item.match(segments.first());
        if (!match.hasMatch())
            return std::nullopt;
        name = match.captured(1);
    } else if (host.endsWith(kEbayDomain)) {
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        // "/itm/foo-bar/123" gives "foo-bar", while "/itm/123" carries no name and gives none. The
        // size test has to come before segments[1] is read.
        if (segments.first() != QStringLiteral("itm") || segments.size() < 2 ||
            digits.match(segments[1]).hasMatch())
            return std::nullopt;
        name = segments[1];
    } else {
        return std::nullopt;
    }
    // A run of separators becomes a single space, so "foo--bar_+baz" reads "foo bar baz".
    static const QRegularExpression separators(QStringLiteral("[-_+]+"));
    name = name.replace(separators, QStringLiteral(" ")).trimmed();
    if (name.size() < 2)
        return std::nullopt;
    return name;
}

// Needs a non-null pointer, as rethrowing a null one is undefined. Handlers are tried in order, so
// the specific one stands before the general ones; statuses other than 402 and 429 show the
// exception's own message.
QString vazezFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        if (e.status() == 402)
            return vazez_text::kOutOfCredits;
        if (e.status() == 429)
            return vazez_text::kSlowDown;
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Check failed.");
    }
}

VazezCheckController::VazezCheckController(Services services, VazezScreenValues values, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_values(std::move(values)) {
    // The field is filled at once; what follows from it waits for the first frame (start).
    if (m_values.image) {
        // Written straight into m_state without changed(), because nothing can be connected to the
        // object during construction.
        if (const auto query = nonBlank(m_values.query))
            m_state.query = *query;
    } else if (const auto query = nonBlank(m_values.query)) {
        m_state.query = *query;
    }
}

VazezCheckController::~VazezCheckController() = default;

// Callers copy m_state, edit the copy and hand it over, so a transition with several fields
// reaches listeners as one change. Directly connected slots run before this returns.
void VazezCheckController::setState(VazezCheckState next) {
    m_state = std::move(next);
    Q_EMIT changed();
}

// Emits nothing, since the text comes from the field that would be updated.
void VazezCheckController::setQuery(const QString& text) {
    m_state.query = text;
}

void VazezCheckController::playError() {
    // Detached, so the error state that follows does not wait for the vibration to end.
    if (m_services.haptics)
        runDetached(m_services.haptics->error(), QStringLiteral("vazez haptics"));
}

// For use while the controller is alive; the check coroutines copy the function instead, to call
// it after the controller has gone.
void VazezCheckController::refreshCreditsNow() {
    if (m_services.refreshCredits)
        runDetached(m_services.refreshCredits(), QStringLiteral("vazez credits"));
}

// An image wins over a query, and a query over the automatic capture. A plain name only fills the
// field and is not priced here. The capture value is not acted on; it is what receive compares the
// next one with.
QCoro::Task<void> VazezCheckController::start() {
    if (m_values.image) {
        auto review = reviewImage(*m_values.image);
        co_await std::move(review);
    } else if (const auto query = nonBlank(m_values.query)) {
        if (isWebLink(*query)) {
            auto resolve = resolveShared(*query);
            co_await std::move(resolve);
        }
    } else if (m_values.autoPick) {
        co_await captureDesktop();
    }
}

QCoro::Task<void> VazezCheckController::receive(VazezScreenValues values) {
    // A capture value works as a token: the same one arriving twice starts one capture, a
    // different one starts another.
    const bool captureAgain = values.capture && values.capture != m_values.capture;
    const bool newImage = values.image && (!m_values.image || *values.image != *m_values.image);
    std::optional<QString> link;
    if (!newImage) {
        // Compared with the last values received, not with the field, so a repeated query does not
        // overwrite what was typed since.
        if (values.query && values.query != m_values.query) {
            if (const auto query = nonBlank(values.query)) {
                m_state.query = *query;
                if (isWebLink(*query))
                    link = *query;
                Q_EMIT changed();
            }
        }
    } else if (const auto query = nonBlank(values.query)) {
        m_state.query = *query;
        Q_EMIT changed();
    }
    // Replaces the whole set, so a value absent this time is forgotten and counts as new if it
    // comes again. The comparisons above must therefore run first.
    m_values = values;
    // With a link or image also to handle, the capture is detached so that the work below need not
    // wait for it.
    if (captureAgain && (link || newImage))
        runDetached(captureDesktop(), QStringLiteral("vazez capture"));
    else if (captureAgain)
        co_await captureDesktop();
    if (link) {
        auto resolve = resolveShared(*link);
        co_await std::move(resolve);
    } else if (newImage) {
        auto review = reviewImage(*values.image);
        co_await std::move(review);
    }
}

QCoro::Task<void> VazezCheckController::captureDesktop() {
    if (m_state.busy() || m_state.capturing || !m_services.captureRegion)
        co_return;
    QPointer<VazezCheckController> self(this);
    if (m_services.clearSnackBars)
        m_services.clearSnackBars();
    // Stays set through the review and the check awaited below, which refuses another capture or
    // pick until they end. reviewImage tests only busy(), so this flag does not block the review
    // started from here.
    m_state.capturing = true;
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        const std::optional<QByteArray> captured = co_await m_services.captureRegion();
        if (self) {
            if (!captured || captured->isEmpty()) {
                Q_EMIT snackBar(vazez_text::kNoScreenshot);
            } else {
                auto review = reviewImage(*captured);
                co_await std::move(review);
            }
        }
    } catch (const FormatError& e) {
        // A FormatError carries a sentence fit to show; other exceptions are logged and replaced
        // by a fixed text.
        failure = QString::fromUtf8(e.what());
        qCDebug(lcVazez).noquote() << QStringLiteral("Desktop screen capture failed: ") + *failure;
    } catch (const std::exception& e) {
        qCDebug(lcVazez).noquote() << QStringLiteral("Desktop screen capture failed: ") +
                                          QString::fromUtf8(e.what());
        failure = vazez_text::kCaptureFailed;
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT snackBar(*failure);
    // Reached after a failure, an empty capture, a declined review and a finished check alike, so
    // the capture button is freed in each case.
    m_state.capturing = false;
    Q_EMIT changed();
}

QCoro::Task<void> VazezCheckController::pick() {
    if (m_state.busy() || m_state.capturing || !m_services.pickScreenshot)
        co_return;
    QPointer<VazezCheckController> self(this);
    std::optional<DesktopFile> file;
    std::optional<QString> failure;
    try {
        file = co_await m_services.pickScreenshot();
    } catch (const FormatError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception&) {
        failure = vazez_text::kPickFailed;
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snackBar(*failure);
        co_return;
    }
    // No file and no failure means nothing was chosen, so it ends without a message.
    if (!file)
        co_return;
    QByteArray bytes;
    // Reading has its own try so that its failure gets a different sentence from a picker failure.
    // failure is still empty here, because a set one has already returned.
    try {
        auto read = m_services.readScreenshot(*file);
        bytes = co_await std::move(read);
    } catch (const FormatError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception&) {
        failure = vazez_text::kReadFailed;
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snackBar(*failure);
        co_return;
    }
    auto review = reviewImage(std::move(bytes));
    co_await std::move(review);
}

QCoro::Task<void> VazezCheckController::dropped(QByteArray bytes) {
    auto review = reviewImage(std::move(bytes));
    co_await std::move(review);
}

QCoro::Task<void> VazezCheckController::reviewImage(QByteArray bytes) {
    if (m_state.busy())
        co_return;
    QPointer<VazezCheckController> self(this);
    auto transcoding = m_services.transcode(std::move(bytes));
    const std::optional<QByteArray> jpeg = co_await std::move(transcoding);
    // Asked after transcoding, because the page may have been left meanwhile; the image is then
    // dropped without a message. With no canReview given, the review is allowed.
    if (!self || (m_services.canReview && !m_services.canReview()))
        co_return;
    if (!jpeg || jpeg->isEmpty()) {
        Q_EMIT snackBar(vazez_text::kUnreadable);
        co_return;
    }
    auto asking = m_services.confirmReview(*jpeg);
    const bool send = co_await std::move(asking);
    // Another check may have started while the dialog was open, so busy() is tested a second time.
    if (!self || !send || m_state.busy())
        co_return;
    // Read after the dialog closes, so the field's latest text is sent. Blank text goes as none,
    // not as an empty hint.
    const QString hint = m_state.query.trimmed();
    std::optional<QString> sentHint;
    if (!hint.isEmpty())
        sentHint = hint;
    auto check = runImage(*jpeg, std::move(sentHint));
    co_await std::move(check);
}

// Expects that no check is running; reviewImage tests this just before the call.
QCoro::Task<void> VazezCheckController::runImage(QByteArray jpeg, std::optional<QString> hint) {
    QPointer<VazezCheckController> self(this);
    // A copy, because m_services is destroyed with the controller while this coroutine may still
    // have to refresh the credits.
    const auto refresh = m_services.refreshCredits;
    const auto refreshDetached = [refresh] {
        if (refresh)
            runDetached(refresh(), QStringLiteral("vazez credits"));
    };
    // Clears the previous result but keeps the new image in frame, where it remains through
    // pricing, success or failure until reset or the next image.
    VazezCheckState next = m_state;
    next.stage = VazezStage::Identifying;
    next.message.reset();
    next.identity.reset();
    next.quote.reset();
    next.frame = jpeg;
    setState(std::move(next));
    std::exception_ptr failure;
    try {
        auto identifying = m_services.identify(jpeg, std::move(hint));
        const VazezIdentity identity = co_await std::move(identifying);
        // Comes before the self test so the balance is read again even if the screen closed during
        // the call.
        refreshDetached();
        if (!self)
            co_return;
        if (!identity.identified) {
            playError();
            // An unnamed image is an ordinary answer, not an exception. Its identity is kept in
            // the state so that unidentified() holds and valueSuggestion has a name to offer. The
            // server's reason takes precedence over the fixed texts.
            VazezCheckState failed = m_state;
            failed.stage = VazezStage::Error;
            failed.identity = identity;
            failed.message =
                identity.reason.value_or(identity.isEdc ? vazez_text::kEdcUnpinned : vazez_text::kNoKnife);
            setState(std::move(failed));
            co_return;
        }
        // Publishes the identity before the price is known. The stage moves directly from
        // Identifying to Pricing, so busy() holds throughout.
        VazezCheckState pricing = m_state;
        pricing.stage = VazezStage::Pricing;
        pricing.identity = identity;
        setState(std::move(pricing));
        auto priceCall = m_services.price(identity.title());
        const VazezQuote quote = co_await std::move(priceCall);
        refreshDetached();
        if (!self)
            co_return;
        showQuote(quote);
    } catch (...) {
        failure = std::current_exception();
    }
    // If pricing failed, the identity found earlier is still in the state; if identification
    // failed, there is none.
    if (failure && self)
        failWith(failure);
}

QCoro::Task<void> VazezCheckController::runQuery() {
    const QString text = m_state.query.trimmed();
    // Counts trimmed characters: "M" returns silently, "M4" is priced.
    if (m_state.busy() || text.size() < 2)
        co_return;
    QPointer<VazezCheckController> self(this);
    const auto refresh = m_services.refreshCredits;
    Q_EMIT queryFocusOff();
    // frame is left alone, so a screenshot stays in the state when its name is corrected and
    // priced.
    VazezCheckState next = m_state;
    next.stage = VazezStage::Pricing;
    next.message.reset();
    next.identity.reset();
    next.quote.reset();
    setState(std::move(next));
    std::exception_ptr failure;
    try {
        auto pricing = m_services.price(text);
        const VazezQuote quote = co_await std::move(pricing);
        if (refresh)
            runDetached(refresh(), QStringLiteral("vazez credits"));
        if (self)
            showQuote(quote);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        failWith(failure);
}

void VazezCheckController::showQuote(const VazezQuote& quote) {
    if (m_services.haptics)
        m_services.haptics->heavyImpact();
    VazezCheckState done = m_state;
    done.quote = quote;
    done.stage = VazezStage::Done;
    setState(std::move(done));
}

void VazezCheckController::failWith(const std::exception_ptr& error) {
    playError();
    // A call that throws skips the refresh placed after it, so the balance is read again here.
    refreshCreditsNow();
    VazezCheckState failed = m_state;
    failed.stage = VazezStage::Error;
    failed.message = vazezFailureText(error);
    setState(std::move(failed));
}

QCoro::Task<void> VazezCheckController::correctName(QString initial) {
    if (!m_services.askName)
        co_return;
    QPointer<VazezCheckController> self(this);
    auto asking = m_services.askName(std::move(initial));
    const std::optional<QString> name = co_await std::move(asking);
    // The dialog may outlive the controller or overlap a new check, so both are tested before the
    // field is changed.
    if (!self || !name || m_state.busy())
        co_return;
    m_state.query = *name;
    Q_EMIT changed();
    co_await runQuery();
}

QCoro::Task<void> VazezCheckController::valueSuggestion() {
    // Nothing is awaited before runQuery, so one busy() test is enough and no QPointer is needed.
    if (!m_state.identity || m_state.busy())
        co_return;
    const QString suggested = m_state.identity->suggestedTitle();
    if (suggested.isEmpty())
        co_return;
    m_state.query = suggested;
    Q_EMIT changed();
    co_await runQuery();
}

QCoro::Task<void> VazezCheckController::resolveShared(QString link) {
    if (isVazezLiveShowLink(link)) {
        // A show's link carries only its cover art; the live frame is checked in the watch.
        m_state.watchLink = link;
        Q_EMIT changed();
        co_return;
    }
    QPointer<VazezCheckController> self(this);
    m_state.resolving = true;
    Q_EMIT changed();
    try {
        // The link's own path is tried first; a name found there skips the resolve call, and with
        // it the picture, so the field is filled without a review.
        std::optional<QString> name = vazezTitleFromSlug(link);
        std::optional<QByteArray> image;
        if (!name || name->trimmed().size() < 2) {
            auto resolving = m_services.resolveUrl(link);
            const std::optional<VazezResolved> resolved = co_await std::move(resolving);
            if (!name && resolved)
                name = resolved->title;
            if (resolved && resolved->imageUrl && !resolved->imageUrl->isEmpty() &&
                m_services.downloadImage) {
                // An inner try, so a failed download does not reach the outer handler and lose the
                // resolved name.
                try {
                    auto downloading = m_services.downloadImage(*resolved->imageUrl);
                    QByteArray bytes = co_await std::move(downloading);
                    if (!bytes.isEmpty())
                        image = std::move(bytes);
                } catch (...) { // a picture that cannot be fetched only leaves the name
                }
            }
        }
        if (!self)
            co_return;
        const QString text = name ? name->trimmed() : QString();
        if (image) {
            // The field may still hold the link, which reviewImage would send as the hint; without
            // a usable name it is emptied instead.
            m_state.query = text.size() >= 2 ? text : QString();
            Q_EMIT changed();
            auto review = reviewImage(*image);
            co_await std::move(review);
        } else if (text.size() >= 2) {
            m_state.query = text;
            Q_EMIT changed();
        }
    } catch (...) { // a link that leads nowhere leaves the field as it is
    }
    if (!self)
        co_return;
    // Reached after swallowed errors too, so the reading notice ends either way. With an image it
    // stays up until the review and its check are over.
    m_state.resolving = false;
    Q_EMIT changed();
}

// Keeps the query text, the watch link and the capturing and resolving flags; only the check's
// stage, results and image are cleared.
void VazezCheckController::reset() {
    VazezCheckState next = m_state;
    next.stage = VazezStage::Idle;
    next.message.reset();
    next.identity.reset();
    next.quote.reset();
    next.frame.reset();
    setState(std::move(next));
}

} // namespace dadav
