// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/web_view.h"
#include "core/state/provider.h"

#include <memory>

namespace dadav {

// Web views over Qt WebEngine. Each view has an off-the-record profile of its own, dropped with the
// view, so cookies and storage never outlive one sheet. Run as root, Chromium's sandbox cannot
// start: the factory switches it off then (QTWEBENGINE_DISABLE_SANDBOX) before the first view.
class WebEngineViewFactory final : public WebViewFactory {
public:
    WebEngineViewFactory();
    [[nodiscard]] std::unique_ptr<WebView> create(QWidget* parent) override;
};

// The window's web views (tests override it with a fake).
extern const Provider<std::shared_ptr<WebViewFactory>> webViewFactoryProvider;

} // namespace dadav
