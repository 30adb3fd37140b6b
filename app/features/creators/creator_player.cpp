// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/creator_player.h"

#include "core/async/detached.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVariantMap>

#include <cmath>

namespace dadav {

namespace {

// Plays a creator video in a page of the site, tells that page whether it may play, and passes its
// watch reports on to the repository. attach() loads the page with a random token in its address,
// and a report counts only if it brings the same token back. Changes of lifecycle, window and
// route go into m_flags and then through syncPlaybackActivity(), which flushes when playback is
// not active and sends the flags to the page. The newest accepted report waits in m_pending until
// it is final, playback stops being active or the controller is destroyed.
const char* flagText(bool value) {
    return value ? "true" : "false";
}

} // namespace

// The controller keeps the result in m_valid, and flushPlayback() sends nothing for an id that
// fails here.
bool isCreatorVideoId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return pattern.match(id).hasMatch();
}

// Four 32-bit words from the system generator make 16 bytes, written as 32 hex digits that can go
// into a query as they are.
QString creatorPageToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // The size is passed along because the random bytes may contain a zero, where a plain C string
    // would end.
    QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

// Expects the page token, a report map and a final flag, in that order. The size is checked first
// so that at() stays in range, and any mismatch returns nullopt without reading further.
std::optional<CreatorPlaybackCall> acceptedCreatorReport(const QVariantList& arguments,
                                                         const QString& pageToken) {
    if (arguments.size() != 3 || arguments.at(0).typeId() != QMetaType::QString ||
        arguments.at(0).toString() != pageToken)
        return std::nullopt;
    if (arguments.at(1).typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap report = arguments.at(1).toMap();
    // Length and alphabet of a UUID in text form.
    static const QRegularExpression session(QStringLiteral("^[0-9a-fA-F-]{36}$"));
    const QVariant id = report.value(QStringLiteral("session_id"));
    if (id.typeId() != QMetaType::QString || !session.match(id.toString()).hasMatch())
        return std::nullopt;
    const QVariant seconds = report.value(QStringLiteral("total_seconds"));
    if (seconds.typeId() != QMetaType::Double && seconds.typeId() != QMetaType::Int &&
        seconds.typeId() != QMetaType::LongLong)
        return std::nullopt;
    const double value = seconds.toDouble();
    // Only whole seconds from 1 to 86400, one day, pass: 30.0 is taken, while 0, 30.5 and 86401
    // are refused. NaN fails the first comparison, as it equals nothing, and the range makes the
    // cast to int fit.
    if (value != std::floor(value) || value < 1 || value > 86400)
        return std::nullopt;
    // A last argument that is not a bool counts as "not final"; the report itself is still
    // accepted.
    const QVariant last = arguments.at(2);
    return CreatorPlaybackCall{
        .report = {.sessionId = id.toString(), .totalSeconds = static_cast<int>(value)},
        .final = last.typeId() == QMetaType::Bool && last.toBool(),
    };
}

// The flags travel in the address, so the page has its starting state before any script reaches
// it.
QUrl creatorPlayerUrl(const QUrl& site, const QString& videoId, const QString& pageToken, bool active,
                      bool visible) {
    QUrl url = site;
    url.setPath(QStringLiteral("/creator-embed.html"));
    // The id passed the id rule and the token and flags are plain: nothing here needs escaping.
    url.setQuery(QStringLiteral("v=") + videoId + QStringLiteral("&t=") + pageToken +
                 QStringLiteral("&active=") + QLatin1String(flagText(active)) + QStringLiteral("&visible=") +
                 QLatin1String(flagText(visible)));
    return url;
}

// For (true, false) this sets the two globals to true and false and calls setActive(true,false).
// The globals are set first and the call uses "?.", so a page whose player object does not exist
// yet keeps the values and raises no error.
QString creatorPlaybackScript(bool active, bool visible) {
    const QString a = QLatin1String(flagText(active));
    const QString v = QLatin1String(flagText(visible));
    return QStringLiteral("window.dadavPlaybackActive=") + a +
           QStringLiteral(";window.dadavPlaybackVisible=") + v +
           QStringLiteral(";window.dadavPlayback?.setActive(") + a + u',' + v + u')';
}

// Frames inside the page may go anywhere; the main frame has to keep the site's scheme, host and
// port. Default ports are filled in, so an https address with and without :443 counts as the same
// place.
bool creatorNavigationStaysInPlayer(const WebNavigation& navigation, const QUrl& site) {
    if (!navigation.mainFrame)
        return true;
    const QUrl& url = navigation.url;
    return url.scheme() == site.scheme() && url.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == u"https" ? 443 : 80) == site.port(site.scheme() == u"https" ? 443 : 80);
}

CreatorPlayerController::CreatorPlayerController(std::shared_ptr<CreatorsRepository> repository,
                                                 QString videoId, QUrl site, AppLifecycleState lifecycle)
    : m_repository(std::move(repository))
    , m_videoId(std::move(videoId))
    , m_site(std::move(site))
    , m_token(creatorPageToken())
    , m_valid(isCreatorVideoId(m_videoId)) {
    // Set before attach(), which writes the flags into the address.
    m_flags.setLifecycle(lifecycle);
}

// Sends the last report even if the page never marked one as final.
CreatorPlayerController::~CreatorPlayerController() {
    flushPlayback();
}

void CreatorPlayerController::attach(WebView& view, std::function<void(const QUrl&)> openOutside) {
    m_view = &view;
    view.setMediaPlaybackWithoutGesture(true);
    view.setFullScreenAllowed(true);
    view.setTransparentBackground(true);
    // The view can outlive the controller, so its callbacks check this pointer before they use it.
    QPointer<CreatorPlayerController> self(this);
    view.addScriptHandler(kCreatorPlaybackHandler, [self](const QVariantList& arguments) {
        if (self)
            self->handleReport(arguments);
    });
    // Copied so that the navigation callback works without the controller.
    const QUrl site = m_site;
    view.setHandlers({
        .loadFinished =
            [self](const QUrl&, bool) {
                // Flags that changed while the page was loading may not have reached it, so they
                // are sent again.
                if (self)
                    runDetached(self->syncPlaybackActivity(), QStringLiteral("Creator player"));
            },
        .navigation =
            [site, openOutside](const WebNavigation& navigation) {
                if (creatorNavigationStaysInPlayer(navigation, site))
                    return WebNavigationDecision::Allow;
                if (openOutside)
                    openOutside(navigation.url);
                return WebNavigationDecision::Cancel;
            },
        .newWindow =
            [openOutside](const QUrl& url) {
                if (!url.isEmpty() && openOutside)
                    openOutside(url);
                return WebNavigationDecision::Cancel;
            },
    });
    // Comes last, so that the report handler and the navigation rules are in place before the page
    // starts.
    view.load(creatorPlayerUrl(m_site, m_videoId, m_token, m_flags.active(), m_flags.visible()));
    runDetached(m_repository->recordOpen(m_videoId), QStringLiteral("Creator video open"));
}

void CreatorPlayerController::setLifecycle(AppLifecycleState state) {
    m_flags.setLifecycle(state);
    runDetached(syncPlaybackActivity(), QStringLiteral("Creator player"));
}

void CreatorPlayerController::setWindowVisible(bool visible) {
    m_flags.windowVisible = visible;
    runDetached(syncPlaybackActivity(), QStringLiteral("Creator player"));
}

void CreatorPlayerController::setRouteCurrent(bool current) {
    // An unchanged value returns early, which spares the page a script and the repository a flush.
    if (m_flags.routeCurrent == current)
        return;
    m_flags.routeCurrent = current;
    runDetached(syncPlaybackActivity(), QStringLiteral("Creator player"));
}

void CreatorPlayerController::setCapturing(bool capturing) {
    // Only stores the flag: nothing is flushed or sent to the page at this point.
    m_flags.capturing = capturing;
}

QCoro::Task<void> CreatorPlayerController::syncPlaybackActivity() {
    // Done before the view is checked, so a waiting report goes out even without a view. Nothing
    // of the controller is used after the wait below.
    if (!m_flags.active())
        flushPlayback();
    if (!m_view)
        co_return;
    try {
        (void)co_await m_view->evaluateScript(creatorPlaybackScript(m_flags.active(), m_flags.visible()));
    } catch (const std::exception&) {
        // A page that cannot hear it now is told again at its next load.
    }
}

void CreatorPlayerController::flushPlayback() {
    // The report stays in m_pending after it is sent, so a further flush sends it again.
    if (m_pending && m_valid)
        runDetached(m_repository->recordPlayback(m_videoId, *m_pending),
                    QStringLiteral("Creator watch report"));
}

void CreatorPlayerController::handleReport(const QVariantList& arguments) {
    // Reports that arrive while playback is not active are dropped; the one accepted before that
    // was flushed by syncPlaybackActivity().
    if (!m_flags.active())
        return;
    const std::optional<CreatorPlaybackCall> call = acceptedCreatorReport(arguments, m_token);
    if (!call)
        return;
    // Replaces the report before it, so only the newest is kept.
    m_pending = call->report;
    if (call->final)
        flushPlayback();
}

} // namespace dadav
