// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/app_environment_providers.h"

#include "core/errors/errors.h"
#include "core/state/provider_container.h"

#include <utility>

namespace dadav {

// Defines the environment providers that a window's container reads. The preferences store and the
// support folder have no usable default and throw until overridden, while the two flags default to
// true. A caller that must wait for the first frame goes through afterFirstFrame, which reads the
// flag and listens only if it is still false.
const Provider<std::shared_ptr<Preferences>> preferencesProvider(
    [](Ref&) -> std::shared_ptr<Preferences> {
        throw StateError(QStringLiteral("preferencesProvider was read before start-up put the preferences "
                                        "store in place"));
    },
    {.name = "preferencesProvider"});

const Provider<std::filesystem::path> appSupportDirProvider(
    [](Ref&) -> std::filesystem::path {
        throw StateError(QStringLiteral("appSupportDirProvider was read before start-up named the "
                                        "application-support folder"));
    },
    {.name = "appSupportDirProvider"});

const Provider<bool> isDesktopProvider([](Ref&) { return true; }, {.name = "isDesktopProvider"});

const StateProvider<bool> firstFrameDrawnProvider([](Ref&) { return true; },
                                                  {.name = "firstFrameDrawnProvider"});

void afterFirstFrame(ProviderContainer& container, QObject* owner, std::function<void()> then) {
    if (container.read(firstFrameDrawnProvider)) {
        then();
        return;
    }
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    container.listen(owner, firstFrameDrawnProvider, [pending](const auto&, bool drawn) {
        // The slot is emptied before the call, so a flag that goes false and true again, or
        // changes during the call, finds nothing left to run.
        if (drawn && *pending)
            std::exchange(*pending, nullptr)();
    });
}

} // namespace dadav
