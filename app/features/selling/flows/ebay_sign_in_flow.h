// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/web_view.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Haptics;
class ProviderContainer;

namespace ebay_sign_in_text {
inline const QString kTitle = QStringLiteral("Connect eBay");
inline const QString kCouldNotStart = QStringLiteral("Couldn't start the eBay sign-in.");
} // namespace ebay_sign_in_text

// The sentence shown for the status word a sign-in ended with.
[[nodiscard]] QString ebaySignInSentence(const QString& status);

// The web API's connect page under `apiSiteUrl`, asking to end on "/settings?ebay=connected": the
// "next" value is percent-encoded whole, so that its "?", "=" and any "+" stay part of it.
[[nodiscard]] QUrl ebayConnectUrl(const QString& apiSiteUrl);

// The eBay sign-in inside one web view, without a window: the web API runs the whole exchange with
// eBay; this starts it with the member's bearer, hands the bearer once more to the web API's
// callback and watches for the site's page the flow ends on. Nothing else ever gets the bearer (the
// view keeps a load's headers on that one request, redirects not included).
class EbaySignInFlow final : public QObject {
    Q_OBJECT
public:
    // Which outside addresses may be loaded (the app's web-address check: http or https with a host).
    using AddressCheck = std::function<std::optional<QUrl>(const QString&)>;

    struct Options {
        QUrl connectUrl;
        QUrl siteOrigin;
        std::optional<QString> accessToken; // none when signed out: no header at all
        std::shared_ptr<Haptics> haptics;
        AddressCheck addressCheck;
    };

    EbaySignInFlow(WebView& view, Options options, QObject* parent = nullptr);

    // The window's: the connect address under the web API's site, the site's origin, the current
    // session's access token and the haptics; the address check is the caller's.
    [[nodiscard]] static Options optionsFor(ProviderContainer& container);

    // Takes the view's reports and loads the connect page.
    void start();
    // The sheet is closing: nothing changes any more and no status is given.
    void close();

    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    [[nodiscard]] bool finished() const { return m_finished; }

    // The view's reports, public for tests.
    WebNavigationDecision decide(const WebNavigation& navigation);
    QCoro::Task<void> pageFinished(QUrl url, bool ok);
    void observe(const QUrl& url);

Q_SIGNALS:
    void changed();
    // Once per flow, with the word of the site's end page ("connected", "declined", ...).
    void finishedWith(const QString& status);

private:
    [[nodiscard]] WebHeaders bearer() const;
    void loadWithBearer(const QUrl& url);
    void fail();
    void finish(const QString& status);

    WebView& m_view;
    Options m_options;
    bool m_shown = true;
    double m_progress = 0;
    std::optional<QString> m_message;
    bool m_connectRead = false;
    bool m_callbackReissued = false;
    bool m_finished = false;
};

} // namespace dadav
