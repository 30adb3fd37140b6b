// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/web_engine_view.h"

#include "core/async/future.h"
#include "core/http/log_redaction.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <optional>
#include <utility>

#include <unistd.h>

namespace dadav {

namespace {

Q_LOGGING_CATEGORY(lcWebView, "dadav.webview")

WebNavigationType navigationType(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return WebNavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped:
        return WebNavigationType::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return WebNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return WebNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return WebNavigationType::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
        return WebNavigationType::Redirect;
    default:
        return WebNavigationType::Other;
    }
}

// A page that asks its owner about every navigation, and keeps the headers of a load on that one
// request. A view follows a server's redirect with the headers its load was given, and an
// interceptor that blocks the followed request cannot stop it from going out (the redirect is
// already being followed when it is asked). So the first redirect after a load with headers is
// cancelled here, while it is still only a decision, and its address is loaded afresh, plain, once
// the cancelled load has ended. Only the next load clears the mark, never a load's end: a
// navigation cancelled before the load reports its end after the load has started.
class DecidingPage final : public QWebEnginePage {
public:
    DecidingPage(QWebEngineProfile* profile, const WebViewHandlers* handlers)
        : QWebEnginePage(profile)
        , m_handlers(handlers) {}

    bool headersInFlight = false;    // the last load carried headers and no redirect came since
    std::optional<QUrl> reloadPlain; // its redirect, loaded once that load has ended

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const bool allowed =
            !m_handlers->navigation ||
            m_handlers->navigation({url, navigationType(type), isMainFrame}) == WebNavigationDecision::Allow;
        if (!allowed)
            qCDebug(lcWebView) << "cancelled" << redactPageAddressForLog(url);
        if (isMainFrame && type == NavigationTypeRedirect && std::exchange(headersInFlight, false)) {
            if (allowed) {
                reloadPlain = url;
                qCDebug(lcWebView) << "redirect of a load with headers, loaded afresh"
                                   << redactPageAddressForLog(url);
            }
            return false;
        }
        return allowed;
    }

private:
    const WebViewHandlers* m_handlers;
};

class WebEngineView final : public WebView {
public:
    explicit WebEngineView(QWidget* parent)
        : m_profile(new QWebEngineProfile()) // no storage name: off the record
        , m_page(new DecidingPage(m_profile, &m_handlers))
        , m_view(new QWebEngineView(parent)) {
        m_view->setObjectName(QStringLiteral("webView"));
        m_view->setPage(m_page);
        QObject::connect(m_page, &QWebEnginePage::loadProgress, m_view, [this](int percent) {
            if (m_handlers.progress)
                m_handlers.progress(percent);
        });
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_view, [this](bool ok) {
            if (m_page->reloadPlain) {
                m_page->load(*std::exchange(m_page->reloadPlain, std::nullopt));
                return;
            }
            qCDebug(lcWebView) << "loaded" << redactPageAddressForLog(m_page->url()) << ok;
            if (m_handlers.loadFinished)
                m_handlers.loadFinished(m_page->url(), ok);
        });
        QObject::connect(m_page, &QWebEnginePage::urlChanged, m_view, [this](const QUrl& url) {
            if (m_handlers.visited)
                m_handlers.visited(url);
        });
        QObject::connect(m_page, &QWebEnginePage::titleChanged, m_view, [this](const QString& title) {
            if (m_handlers.titleChanged)
                m_handlers.titleChanged(title);
        });
    }

    ~WebEngineView() override {
        m_handlers = {};
        delete m_view.data();
        delete m_page;    // before its profile
        delete m_profile; // the sheet's cookies and storage go with it
    }

    QWidget* widget() override { return m_view; }
    void setHandlers(WebViewHandlers handlers) override { m_handlers = std::move(handlers); }

    void load(const QUrl& url, const WebHeaders& headers) override {
        qCDebug(lcWebView) << "load" << redactPageAddressForLog(url)
                           << (headers.isEmpty() ? "" : "with headers");
        QWebEngineHttpRequest request(url);
        for (const auto& [name, value] : headers)
            request.setHeader(name, value);
        m_page->headersInFlight = !headers.isEmpty();
        m_page->reloadPlain.reset();
        m_page->load(request);
    }

    QUrl url() const override { return m_page->url(); }
    QString title() const override { return m_page->title(); }
    bool canGoBack() const override { return m_page->action(QWebEnginePage::Back)->isEnabled(); }
    void back() override { m_page->triggerAction(QWebEnginePage::Back); }
    void reload() override { m_page->triggerAction(QWebEnginePage::Reload); }
    void setUserAgent(const QString& userAgent) override { m_profile->setHttpUserAgent(userAgent); }

    void stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    void setMediaPlaybackWithoutGesture(bool allowed) override {
        m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !allowed);
    }

    QCoro::Task<QByteArray> screenshotJpeg(int quality) override {
        // After the screen has updated: the grab then holds the frame the member sees.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        QByteArray bytes;
        if (m_view) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            m_view->grab().toImage().save(&buffer, "JPEG", quality);
        }
        co_return bytes;
    }

    QCoro::Task<QByteArray> screenshotPng() override {
        QByteArray bytes;
        if (m_view) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            m_view->grab().save(&buffer, "PNG");
        }
        co_return bytes;
    }

    QCoro::Task<QVariant> evaluateScript(QString script) override {
        Completer<QVariant> answer;
        m_page->runJavaScript(script, [answer](const QVariant& value) mutable { answer.complete(value); });
        // A page that goes before answering never calls back: its destruction fails the wait.
        QObject::connect(m_page, &QObject::destroyed, [answer]() mutable {
            answer.fail(std::make_exception_ptr(WebViewError("the page went before the script answered")));
        });
        co_return co_await answer.future();
    }

private:
    WebViewHandlers m_handlers;
    QWebEngineProfile* m_profile;
    DecidingPage* m_page;
    QPointer<QWebEngineView> m_view;
};

} // namespace

WebEngineViewFactory::WebEngineViewFactory() {
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

std::unique_ptr<WebView> WebEngineViewFactory::create(QWidget* parent) {
    return std::make_unique<WebEngineView>(parent);
}

const Provider<std::shared_ptr<WebViewFactory>> webViewFactoryProvider(
    [](Ref&) -> std::shared_ptr<WebViewFactory> { return std::make_shared<WebEngineViewFactory>(); },
    {.name = "webViewFactoryProvider"});

} // namespace dadav
