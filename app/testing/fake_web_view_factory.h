// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testing/fake_web_view.h"

#include <QLabel>
#include <QPointer>

#include <memory>

namespace dadav::test {

// Makes FakeWebViews shown as a plain label (key "webView") and keeps the last one for the test.
class FakeWebViewFactory final : public WebViewFactory {
public:
    std::unique_ptr<WebView> create(QWidget* parent) override {
        auto* label = new QLabel(QStringLiteral("eBay sign-in page"), parent);
        label->setObjectName(QStringLiteral("webView"));
        label->setAlignment(Qt::AlignCenter);
        QPointer<QLabel> guard(label);
        auto view = std::make_unique<FakeWebView>(label, [guard] { delete guard.data(); });
        last = view.get();
        ++created;
        return view;
    }
    FakeWebView* last = nullptr;
    int created = 0;
};

} // namespace dadav::test
