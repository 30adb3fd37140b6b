// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/presentation_windows.h"

#include "core/errors/errors.h"
#include "desktop/channels/host_channels.h"
#include "desktop/presentation/presentation_arguments.h"
#include "engine/encodable_value.h"

#include <algorithm>

namespace dadav {

namespace {

// Checks a request for a presentation window and passes it to the host over one method channel.
// Opening validates first, then packs four texts into a map and suspends until callHost finishes;
// closing all windows sends no arguments and has nothing to check. Both drop the host's answer
// value, so completion is the only sign of success.
const QString kPresentationWindowsChannel = QStringLiteral("app.dadav/presentation_windows");
constexpr qsizetype kMaxTitleUnits = 120;

bool isTitle(const QString& title) {
    // The blank test looks at a trimmed copy, but the length counts outer spaces too: 118 letters
    // with two spaces at each end are 122 units and fail.
    if (title.trimmed().isEmpty() || title.size() > kMaxTitleUnits)
        return false;
    return std::none_of(title.cbegin(), title.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7F;
    });
}

} // namespace

bool isValidPresentationRequest(const QString& kind, const QString& token, const QString& title,
                                const QString& audienceToken) {
    return kPresentationKinds.contains(kind) && isPresentationToken(token) &&
           (audienceToken.isEmpty() || isPresentationToken(audienceToken)) && isTitle(title);
}

// The texts are taken by value because the coroutine keeps them in its frame across the wait. The
// messenger is only referred to and has to outlive the task.
QCoro::Task<void> openDesktopPresentationWindow(engine::BinaryMessenger& messenger, QString kind,
                                                QString token, QString title,
                                                std::optional<QString> audienceToken) {
    // An absent and an empty audience token both become an empty text, so the map below has the
    // same four keys either way.
    const QString audience = audienceToken.value_or(QString());
    if (!isValidPresentationRequest(kind, token, title, audience))
        throw ArgumentError(kInvalidPresentationRequest);
    engine::EncodableMap request{
        {QStringLiteral("kind"), engine::EncodableValue(kind)},
        {QStringLiteral("token"), engine::EncodableValue(token)},
        {QStringLiteral("title"), engine::EncodableValue(title)},
        {QStringLiteral("audienceToken"), engine::EncodableValue(audience)},
    };
    (void)co_await callHost(messenger, kPresentationWindowsChannel, QStringLiteral("open"),
                            engine::EncodableValue(std::move(request)));
}

QCoro::Task<void> closeAllDesktopPresentationWindows(engine::BinaryMessenger& messenger) {
    (void)co_await callHost(messenger, kPresentationWindowsChannel, QStringLiteral("closeAll"), {});
}

} // namespace dadav
