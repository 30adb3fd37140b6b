// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/deep_link_plugin.h"

#include "engine/method_channel.h"

namespace dadav::plugins {

namespace {

// Links the deep-link method channel to the window's messages. The launch link is captured once
// and given out on request, while later links come in through a top-level window delegate that
// decodes them and calls onLink on the same channel.
constexpr quintptr kLinkCopyDataId = 1026;

} // namespace

void registerDeepLinkPlugin(engine::PluginRegistrar& registrar, std::optional<QString> initialLink) {
    engine::MethodChannel channel(registrar.messenger(), kDeepLinkChannel);
    channel.setMethodCallHandler(
        [initialLink](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method != QLatin1String("getInitialLink")) {
                result->notImplemented();
                return;
            }
            result->success(initialLink ? engine::EncodableValue(*initialLink) : engine::EncodableValue());
        });
    registrar.addTopLevelWindowDelegate(
        [channel](engine::WindowMessageId message, engine::WParam,
                  engine::LParam lParam) mutable -> std::optional<engine::MessageResult> {
            const auto* data = reinterpret_cast<const engine::CopyData*>(lParam);
            // The message id is tested first because lParam points to copy-data only for that
            // message. At least one byte is required since the NUL is subtracted below: cbData 1
            // gives an empty link, cbData 0 would give length -1.
            if (message != engine::kCopyDataMessage || !data || data->dwData != kLinkCopyDataId ||
                !data->lpData || data->cbData < 1)
                return std::nullopt;
            // The window has checked the link; the bytes end with their NUL.
            const QString link = QString::fromUtf8(static_cast<const char*>(data->lpData), data->cbData - 1);
            channel.invokeMethod(QStringLiteral("onLink"), engine::EncodableValue(link));
            return 1;
        });
}

} // namespace dadav::plugins
