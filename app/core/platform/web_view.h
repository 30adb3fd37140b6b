// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stdexcept>

class QWidget;

namespace dadav {

// Why the page asks to go somewhere; a server's redirect comes as Redirect.
enum class WebNavigationType { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

struct WebNavigation {
    QUrl url;
    WebNavigationType type = WebNavigationType::Other;
    bool mainFrame = true;
};

enum class WebNavigationDecision { Allow, Cancel };

using WebHeaders = QList<QPair<QByteArray, QByteArray>>;

// A script failed, or the page is gone; the text says why (never the page's address).
class WebViewError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the view tells its owner. Every handler runs on the UI thread; an unset one is skipped, and
// with no navigation handler every navigation is allowed. Every navigation, of the main frame and
// of sub-frames alike (`WebNavigation::mainFrame` tells them apart), is asked about before it starts.
struct WebViewHandlers {
    std::function<void(int percent)> progress;                  // 0 to 100
    std::function<void(const QUrl& url, bool ok)> loadFinished; // a page has finished loading
    std::function<void(const QUrl& url)> visited;               // an address added to the history
    std::function<void(const QString& title)> titleChanged;
    std::function<WebNavigationDecision(const WebNavigation&)> navigation;
    // The page asks for a new window (a link with a target, `window.open`) at `url`, which may be
    // empty. The view never opens a window of its own: Allow loads the address in this view, Cancel
    // (also with no handler) drops the request.
    std::function<WebNavigationDecision(const QUrl& url)> newWindow;
};

// A named handler the page calls with `window.dadavHandlers.<name>(...)`. It exists in the top
// frame only: no sub-frame (an embedded video's frame) can reach it. The arguments arrive as JSON
// values: texts as QString, booleans as bool, every number as double, objects as QVariantMap,
// arrays as QVariantList, null as an invalid QVariant.
using WebScriptHandler = std::function<void(const QVariantList& arguments)>;

// An embedded web page of the app's own. Its browsing data lives as long as the view: every view
// has an off-the-record profile of its own, so nothing one member signed in to serves the next.
class WebView {
public:
    virtual ~WebView() = default;

    // The view's widget, for a layout. The WebView deletes it when it goes, unless its parent has.
    [[nodiscard]] virtual QWidget* widget() = 0;
    virtual void setHandlers(WebViewHandlers handlers) = 0;
    // Loads `url` with `headers` on this one request only: a server's redirect of it is asked about
    // like any navigation and, when allowed, loaded afresh without them.
    virtual void load(const QUrl& url, const WebHeaders& headers = {}) = 0;
    [[nodiscard]] virtual QUrl url() const = 0;
    [[nodiscard]] virtual QString title() const = 0;
    [[nodiscard]] virtual bool canGoBack() const = 0;
    virtual void back() = 0;
    virtual void reload() = 0;
    virtual void setUserAgent(const QString& userAgent) = 0;
    // Stops the page's loading, if any.
    virtual void stop() = 0;
    // Lets the page's audio and video start without a click (a live stream plays as it opens).
    virtual void setMediaPlaybackWithoutGesture(bool allowed) = 0;
    // Accepts the page's full-screen requests (an embedded player's full-screen button): the element
    // then fills the view.
    virtual void setFullScreenAllowed(bool allowed) = 0;
    // Draws the page over the view's parent where the page paints no background of its own.
    virtual void setTransparentBackground(bool transparent) = 0;
    // Installs `name` for the documents loaded from now on (register before the first load); the
    // handler runs on the UI thread for every call of the page's top frame, until the view goes.
    virtual void addScriptHandler(const QString& name, WebScriptHandler handler) = 0;
    // The visible page as PNG bytes.
    [[nodiscard]] virtual QCoro::Task<QByteArray> screenshotPng() = 0;
    // The visible page as JPEG bytes at `quality` (0 to 100), after the view has painted; empty when
    // there is nothing to grab.
    [[nodiscard]] virtual QCoro::Task<QByteArray> screenshotJpeg(int quality) = 0;
    // The script's value; throws WebViewError when it cannot run.
    [[nodiscard]] virtual QCoro::Task<QVariant> evaluateScript(QString script) = 0;
};

// Makes the views of one window (the QtWebEngine plug-in; tests give a fake).
class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<WebView> create(QWidget* parent) = 0;
};

} // namespace dadav
