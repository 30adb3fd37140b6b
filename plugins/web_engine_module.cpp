// SPDX-License-Identifier: GPL-3.0-or-later
// The web view over Qt WebEngine, a module of its own (data/dadav_web_view.so): the browser engine and
// its libraries are mapped only when the first view opens.
#include "core/async/future.h"
#include "core/http/log_redaction.h"
#include "core/platform/deferred_module.h"
#include "core/platform/web_view.h"
#include "plugins/web_script_bridge.h"

#include <QBuffer>
#include <QColor>
#include <QCoroTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <map>
#include <optional>
#include <utility>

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

// A JSON value as the handlers receive it: every number a double, whatever its text looked like.
QVariant scriptValue(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(scriptValue(item));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), scriptValue(it.value()));
        return map;
    }
    default:
        return {};
    }
}

// The page's side of the handlers, in two scripts of the top frame only. The channel lives in an
// isolated world that no page script (and no frame) can reach; the page's world gets plain stubs
// that pass each call as JSON text through a DOM event, which the isolated script forwards.
const QString kHandlerEvent = QStringLiteral("dadav-script-handler");

QString pageStubs(const QStringList& names) {
    const QString list =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(function(){var names=%1;var handlers={};names.forEach(function(name){"
               "handlers[name]=function(){var call;try{call=JSON.stringify({name:name,"
               "args:Array.prototype.slice.call(arguments)});}catch(e){return;}"
               "document.dispatchEvent(new CustomEvent('%2',{detail:call}));};});"
               "Object.defineProperty(window,'dadavHandlers',{value:Object.freeze(handlers)});})();")
        .arg(list, kHandlerEvent);
}

QString isolatedBridge() {
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString source;
        if (file.open(QIODevice::ReadOnly))
            source = QString::fromUtf8(file.readAll());
        else
            qCWarning(lcWebView) << "the web channel's script is missing: page handlers stay silent";
        const QString forward =
            QStringLiteral("\n(function(){var queue=[];var bridge=null;"
                           "document.addEventListener('%1',function(event){"
                           "if(typeof event.detail!=='string')return;"
                           "if(bridge)bridge.call(event.detail);else queue.push(event.detail);});"
                           "new QWebChannel(qt.webChannelTransport,function(channel){"
                           "bridge=channel.objects.dadavBridge;queue.forEach(function(c){bridge.call(c);});"
                           "queue=[];});})();")
                .arg(kHandlerEvent);
        return QString(source + forward);
    }();
    return script;
}

QWebEngineScript documentScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    return script;
}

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
        QObject::connect(
            m_page, &QWebEnginePage::newWindowRequested, m_view, [this](QWebEngineNewWindowRequest& request) {
                const bool allowed = m_handlers.newWindow && m_handlers.newWindow(request.requestedUrl()) ==
                                                                 WebNavigationDecision::Allow;
                qCDebug(lcWebView) << "new window" << redactPageAddressForLog(request.requestedUrl())
                                   << (allowed ? "loaded here" : "refused");
                if (allowed)
                    request.openIn(m_page);
            });
        QObject::connect(m_page, &QWebEnginePage::fullScreenRequested, m_view,
                         [this](QWebEngineFullScreenRequest request) {
                             if (m_fullScreenAllowed || !request.toggleOn())
                                 request.accept();
                             else
                                 request.reject();
                         });
        // The app asks for no device: a page's request for the camera, microphone, screen or
        // location is refused, whatever its origin.
        QObject::connect(m_page, &QWebEnginePage::featurePermissionRequested, m_view,
                         [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                             m_page->setFeaturePermission(origin, feature,
                                                          QWebEnginePage::PermissionDeniedByUser);
                         });
    }

    ~WebEngineView() override {
        m_handlers = {};
        m_scriptHandlers.clear();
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
    void setFullScreenAllowed(bool allowed) override {
        m_fullScreenAllowed = allowed;
        m_page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, allowed);
    }
    void setTransparentBackground(bool transparent) override {
        m_page->setBackgroundColor(transparent ? QColor(Qt::transparent) : QColor(Qt::white));
    }

    void addScriptHandler(const QString& name, WebScriptHandler handler) override {
        static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
        if (!valid.match(name).hasMatch()) {
            qCWarning(lcWebView) << "script handler name refused" << name;
            return;
        }
        if (!m_bridge) {
            m_bridge = new WebScriptBridge(m_view);
            m_bridge->received = [this](const QString& call) { dispatch(call); };
            auto* channel = new QWebChannel(m_view);
            channel->registerObject(QStringLiteral("dadavBridge"), m_bridge);
            m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
            m_page->scripts().insert(documentScript(QStringLiteral("dadav-bridge"), isolatedBridge(),
                                                    QWebEngineScript::ApplicationWorld));
        }
        m_scriptHandlers[name] = std::move(handler);
        for (const QWebEngineScript& old : m_page->scripts().find(QStringLiteral("dadav-handlers")))
            m_page->scripts().remove(old);
        QStringList names;
        for (const auto& entry : m_scriptHandlers)
            names.append(entry.first);
        m_page->scripts().insert(
            documentScript(QStringLiteral("dadav-handlers"), pageStubs(names), QWebEngineScript::MainWorld));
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
    void dispatch(const QString& text) {
        const QJsonObject call = QJsonDocument::fromJson(text.toUtf8()).object();
        const auto found = m_scriptHandlers.find(call.value(QStringLiteral("name")).toString());
        if (found == m_scriptHandlers.end() || !found->second)
            return;
        // A copy: the handler may replace the handlers while it runs.
        const WebScriptHandler handler = found->second;
        handler(scriptValue(call.value(QStringLiteral("args"))).toList());
    }

    WebViewHandlers m_handlers;
    std::map<QString, WebScriptHandler> m_scriptHandlers;
    WebScriptBridge* m_bridge = nullptr;
    bool m_fullScreenAllowed = false;
    QWebEngineProfile* m_profile;
    DecidingPage* m_page;
    QPointer<QWebEngineView> m_view;
};

} // namespace

} // namespace dadav

// Qt WebEngine's own set-up of the GL context its views share with the application (exported, not
// in its public headers). Loaded after the application was made, the engine cannot do it on its own,
// and the host does not share one from the start (Qt::AA_ShareOpenGLContexts would load the GL
// driver before the first window); it does nothing where the application already shares one.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
} // namespace QtWebEngineCore

// The views of Qt WebEngine, made by plugins/web_engine_view.h's factory.
DADAV_MODULE_ENTRY dadav::WebView* dadavCreateWebEngineView(QWidget* parent) {
    static const bool initialized = [] {
        QtWebEngineCore::initialize();
        return true;
    }();
    (void)initialized;
    return new dadav::WebEngineView(parent);
}
