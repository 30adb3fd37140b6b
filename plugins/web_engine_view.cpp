// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/web_engine_view.h"

#include "core/platform/deferred_module.h"

#include <unistd.h>

namespace dadav {

WebEngineViewFactory::WebEngineViewFactory() {
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

std::unique_ptr<WebView> WebEngineViewFactory::create(QWidget* parent) {
    // The module is loaded with the first view (plugins/web_engine_module.cpp).
    static auto* const createView =
        deferredModuleFunction<WebView*(QWidget*)>("dadav_web_view", "dadavCreateWebEngineView");
    return std::unique_ptr<WebView>(createView(parent));
}

const Provider<std::shared_ptr<WebViewFactory>> webViewFactoryProvider(
    [](Ref&) -> std::shared_ptr<WebViewFactory> { return std::make_shared<WebEngineViewFactory>(); },
    {.name = "webViewFactoryProvider"});

} // namespace dadav
