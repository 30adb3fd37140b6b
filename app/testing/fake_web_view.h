// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/web_view.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace dadav::test {

// A web view that loads nothing: it records each load with its headers, and the test plays the
// page's side by calling the handlers (`navigate`, `finish`, `visit`, `progress`, `openWindow`,
// `callHandler`).
class FakeWebView final : public WebView {
public:
    struct Load {
        QUrl url;
        WebHeaders headers;
    };

    // Without a widget for controller tests; widget tests give one and how to drop it
    // (fake_web_view_factory.h).
    explicit FakeWebView(QWidget* widget = nullptr, std::function<void()> dropWidget = {})
        : m_widget(widget)
        , m_dropWidget(std::move(dropWidget)) {}
    ~FakeWebView() override {
        if (whenGone)
            whenGone(*this);
        if (m_dropWidget)
            m_dropWidget();
    }

    QWidget* widget() override { return m_widget; }
    void setHandlers(WebViewHandlers h) override { handlers = std::move(h); }
    void load(const QUrl& url, const WebHeaders& headers) override {
        loads.push_back({url, headers});
        m_url = url;
    }
    QUrl url() const override { return m_url; }
    QString title() const override { return pageTitle; }
    bool canGoBack() const override { return loads.size() > 1; }
    void back() override { ++backs; }
    void reload() override { ++reloads; }
    void setUserAgent(const QString& agent) override { userAgent = agent; }
    void stop() override { ++stops; }
    void setMediaPlaybackWithoutGesture(bool allowed) override { mediaWithoutGesture = allowed; }
    void setFullScreenAllowed(bool allowed) override { fullScreenAllowed = allowed; }
    void setTransparentBackground(bool transparent) override { transparentBackground = transparent; }
    void addScriptHandler(const QString& name, WebScriptHandler handler) override {
        scriptHandlers[name] = std::move(handler);
    }
    QCoro::Task<QByteArray> screenshotPng() override { co_return QByteArray("PNG"); }
    QCoro::Task<QByteArray> screenshotJpeg(int quality) override {
        jpegQualities.push_back(quality);
        co_return jpegShot;
    }
    QCoro::Task<QVariant> evaluateScript(QString script) override {
        scripts.push_back(script);
        if (!scriptResult)
            throw WebViewError("script failed");
        co_return *scriptResult;
    }

    // The page's side.
    WebNavigationDecision navigate(const QUrl& url, WebNavigationType type = WebNavigationType::LinkClicked,
                                   bool mainFrame = true) {
        return handlers.navigation ? handlers.navigation({url, type, mainFrame})
                                   : WebNavigationDecision::Allow;
    }
    WebNavigationDecision openWindow(const QUrl& url) {
        return handlers.newWindow ? handlers.newWindow(url) : WebNavigationDecision::Cancel;
    }
    // The top frame calls `name`; false when no such handler was added.
    bool callHandler(const QString& name, const QVariantList& arguments) {
        const auto found = scriptHandlers.find(name);
        if (found == scriptHandlers.end())
            return false;
        const WebScriptHandler handler = found->second;
        handler(arguments);
        return true;
    }
    void finish(const QUrl& url, bool ok = true) {
        m_url = url;
        if (handlers.loadFinished)
            handlers.loadFinished(url, ok);
    }
    void visit(const QUrl& url) {
        if (handlers.visited)
            handlers.visited(url);
    }
    void progress(int percent) {
        if (handlers.progress)
            handlers.progress(percent);
    }

    WebViewHandlers handlers;
    std::vector<Load> loads;
    std::vector<QString> scripts;
    std::optional<QVariant> scriptResult; // none: the script fails
    QString pageTitle;
    QString userAgent;
    int backs = 0;
    int reloads = 0;
    int stops = 0;
    bool mediaWithoutGesture = false;
    bool fullScreenAllowed = false;
    bool transparentBackground = false;
    std::map<QString, WebScriptHandler> scriptHandlers;
    std::vector<int> jpegQualities;
    QByteArray jpegShot = QByteArray("JPEG"); // empty: a view that had nothing to grab
    // Sees the view's last state as its owner drops it.
    std::function<void(const FakeWebView&)> whenGone;

private:
    QWidget* m_widget;
    std::function<void()> m_dropWidget;
    QUrl m_url;
};

} // namespace dadav::test
