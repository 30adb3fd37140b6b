// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/ebay_sign_in_flow.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/ui_error_log.h"
#include "core/http/log_redaction.h"
#include "core/json/json.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <QHash>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace dadav {

namespace {

// Takes a member through eBay's sign-in inside a web view. start() installs the handlers and loads
// the connect page with the bearer; pageFinished() reads the JSON shown there and loads the
// consent address without it. When eBay returns to the callback, decide() cancels that load and
// repeats it once with the bearer. The journey ends at the settings page, where observe() takes
// the status from the query and finish() signals it a single time. After close() the flow shows
// and signals nothing more.
const QString kConnectPath = QStringLiteral("/api/ebay/connect");
const QString kCallbackPath = QStringLiteral("/api/ebay/callback");
const QString kEndPath = QStringLiteral("/settings");
const QString kNext = QStringLiteral("/settings?ebay=connected");

Q_LOGGING_CATEGORY(lcEbaySignIn, "dadav.ebay.signin")

bool sameServer(const QUrl& a, const QUrl& b) {
    // A port that is not written counts as -1, so an address with an explicit default port does
    // not equal one without.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// The site's host or one below it ("www.<host>"), never a host that merely ends in the same letters.
bool onSite(const QUrl& url, const QUrl& siteOrigin) {
    const QString host = url.host().toLower();
    const QString site = siteOrigin.host().toLower();
    // With an empty site host, an address without a host would pass the comparison below.
    if (site.isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return false;
    return host == site || host.endsWith(u'.' + site);
}

} // namespace

QString ebaySignInSentence(const QString& status) {
    static const QHash<QString, QString> kSentences{
        {QStringLiteral("connected"), QStringLiteral("eBay account connected.")},
        {QStringLiteral("declined"),
         QStringLiteral("You declined the permission request \u2014 nothing was connected.")},
        {QStringLiteral("denied"),
         QStringLiteral("You declined the permission request \u2014 nothing was connected.")},
        {QStringLiteral("bad_state"),
         QStringLiteral("That sign-in didn't match the request it started from. Try connecting again.")},
        {QStringLiteral("exchange_failed"), QStringLiteral("eBay rejected the sign-in. Try again, and if it "
                                                           "keeps failing the app keys may need attention.")},
        {QStringLiteral("save_failed"),
         QStringLiteral("Connected to eBay, but saving it here failed. Try again.")},
        {QStringLiteral("not_configured"),
         QStringLiteral("eBay listing isn't switched on for this deployment yet.")},
        {QStringLiteral("unauthorized"), QStringLiteral("You need to be signed in to connect eBay.")},
    };
    // The keys match exactly; an empty or unlisted status gets this general sentence.
    return kSentences.value(status, QStringLiteral("eBay sign-in did not finish."));
}

QUrl ebayConnectUrl(const QString& apiSiteUrl) {
    QUrl url(normalizeApiBaseUrl(apiSiteUrl));
    QString path = url.path();
    // A base path of "/" becomes empty, giving /api/ebay/connect. With a doubled slash in front,
    // pageFinished() would not recognise the page.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + kConnectPath);
    // kNext has a "?" and "=" of its own, so it is encoded to stay one value:
    // next=%2Fsettings%3Febay%3Dconnected.
    url.setQuery(QStringLiteral("next=") + QString::fromLatin1(QUrl::toPercentEncoding(kNext)),
                 QUrl::StrictMode);
    return url;
}

// Without a session the token stays unset and the pages load without an Authorization header.
// addressCheck is left empty, and pageFinished() refuses the consent address then, so the caller
// has to supply one.
EbaySignInFlow::Options EbaySignInFlow::optionsFor(ProviderContainer& container) {
    const QString site = container.read(apiSiteUrlProvider);
    const auto session = container.read(supabaseProvider)->auth().currentSession();
    return {.connectUrl = ebayConnectUrl(site),
            .siteOrigin = QUrl(site.trimmed()),
            .accessToken = session ? std::optional<QString>(session->accessToken) : std::nullopt,
            .haptics = container.read(hapticsProvider),
            .addressCheck = {}};
}

EbaySignInFlow::EbaySignInFlow(WebView& view, Options options, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_options(std::move(options)) {}

void EbaySignInFlow::start() {
    // The view keeps these handlers and may outlive the flow, hence the guarded pointer in each.
    // They are installed before the first load so that none of its events is missed.
    QPointer<EbaySignInFlow> self(this);
    m_view.setHandlers({
        .progress =
            [self](int percent) {
                if (!self || !self->m_shown)
                    return;
                // Turns percent into a fraction from 0 to 1: 45 gives 0.45, and 150 is held at 1.
                self->m_progress = std::clamp(percent, 0, 100) / 100.0;
                Q_EMIT self->changed();
            },
        .loadFinished =
            [self](const QUrl& url, bool ok) {
                if (self)
                    runDetached(self->pageFinished(url, ok), QStringLiteral("Read eBay connect page failed"));
            },
        .visited =
            [self](const QUrl& url) {
                if (self)
                    self->observe(url);
            },
        .titleChanged = {},
        .navigation =
            [self](const WebNavigation& navigation) {
                // With the flow gone nobody could handle the callback, so the navigation is
                // cancelled.
                return self ? self->decide(navigation) : WebNavigationDecision::Cancel;
            },
    });
    qCDebug(lcEbaySignIn) << "start" << redactPageAddressForLog(m_options.connectUrl);
    loadWithBearer(m_options.connectUrl);
}

// Used for the connect page and the callback only, both on the app's own server; the token must
// not go along to any other site.
void EbaySignInFlow::loadWithBearer(const QUrl& url) {
    m_view.load(url, bearer());
}

// Nothing is unloaded or cancelled. Handlers and a pending page read may still run, but they test
// m_shown before they change or signal anything.
void EbaySignInFlow::close() {
    m_shown = false;
}

WebHeaders EbaySignInFlow::bearer() const {
    if (!m_options.accessToken || m_options.accessToken->isEmpty())
        return {};
    return {{QByteArrayLiteral("Authorization"), "Bearer " + m_options.accessToken->toUtf8()}};
}

WebNavigationDecision EbaySignInFlow::decide(const WebNavigation& navigation) {
    const QUrl& target = navigation.url;
    // The server is compared as well as the path, because the reload carries the member's token.
    // The flag is set before reloading: the repeated callback passes through here again and must
    // be allowed, or it would be cancelled without end.
    if (!m_callbackReissued && target.isValid() && sameServer(target, m_options.connectUrl) &&
        target.path() == kCallbackPath) {
        // The web API checks the member on its callback too: load it again, this once, with the bearer.
        m_callbackReissued = true;
        qCDebug(lcEbaySignIn) << "callback" << redactPageAddressForLog(target);
        // Loaded once the page has taken this decision: a view may not start a load inside one.
        QMetaObject::invokeMethod(
            this, [this, target] { loadWithBearer(target); }, Qt::QueuedConnection);
        return WebNavigationDecision::Cancel;
    }
    return WebNavigationDecision::Allow;
}

// The address is taken by value so that it lives in the coroutine frame across the wait for the
// script.
QCoro::Task<void> EbaySignInFlow::pageFinished(QUrl url, bool ok) {
    // Only the first finish of the connect page is read; eBay's own pages and repeated reports are
    // passed over.
    if (m_connectRead || url.path() != kConnectPath)
        co_return;
    m_connectRead = true;
    QPointer<EbaySignInFlow> self(this);
    try {
        // Thrown inside the try so that a failed load ends like an unreadable reply: logged, then
        // shown by fail().
        if (!ok)
            throw WebViewError("the connect page did not load");
        const QVariant text = co_await m_view.evaluateScript(QStringLiteral("document.body.innerText"));
        // The flow may have been closed or destroyed while the script ran; from here on members
        // are reached through self.
        if (!self || !self->m_shown)
            co_return;
        const Json reply = parseJson(text.toString().toStdString());
        if (!reply.is_object())
            throw JsonFormatError("", "the connect page is no JSON object");
        const auto urlIt = reply.find("url");
        // A missing or null url becomes empty; a value that is no string is taken as its JSON
        // text, so 5 becomes "5" and is left to the address check.
        const QString consent =
            urlIt == reply.end() || urlIt->is_null()
                ? QString()
                : (urlIt->is_string() ? toQString(urlIt->get<std::string>()) : toQString(urlIt->dump()));
        // No address is an answer and not an error: the reply's own message is shown if there is
        // one, and nothing is logged.
        if (consent.isEmpty()) {
            const auto messageIt = reply.find("message");
            self->m_message = messageIt == reply.end() || messageIt->is_null()
                                  ? ebay_sign_in_text::kCouldNotStart
                                  : (messageIt->is_string() ? toQString(messageIt->get<std::string>())
                                                            : toQString(messageIt->dump()));
            Q_EMIT self->changed();
            co_return;
        }
        const std::optional<QUrl> address =
            self->m_options.addressCheck ? self->m_options.addressCheck(consent) : std::nullopt;
        if (!address)
            throw FormatError("the consent address is no web address");
        if (self->m_options.haptics)
            self->m_options.haptics->selectionClick();
        qCDebug(lcEbaySignIn) << "consent" << redactPageAddressForLog(*address);
        // Loaded with empty headers, since the consent page is not the app's own server and must
        // not receive the bearer.
        self->m_view.load(*address, {});
    } catch (...) {
        // Logged even when the flow is gone. The exception stops here, so the detached caller does
        // not see it.
        logUiError(QStringLiteral("Read eBay connect page failed"), std::current_exception());
        if (self)
            self->fail();
    }
}

void EbaySignInFlow::fail() {
    if (!m_shown)
        return;
    m_message = ebay_sign_in_text::kCouldNotStart;
    Q_EMIT changed();
}

// Fires for an address such as /settings?ebay=declined on the site or a host below it, and passes
// on "declined". The settings page without that key is ignored.
void EbaySignInFlow::observe(const QUrl& url) {
    if (!url.isValid() || url.path() != kEndPath || !onSite(url, m_options.siteOrigin))
        return;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("ebay")))
        return;
    finish(query.queryItemValue(QStringLiteral("ebay"), QUrl::FullyDecoded));
}

void EbaySignInFlow::finish(const QString& status) {
    if (m_finished || !m_shown)
        return;
    // Set before the signal, so a slot that leads back here, or a second report of the same page,
    // cannot signal twice.
    m_finished = true;
    Q_EMIT finishedWith(status);
}

} // namespace dadav
