// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/reduce_motion.h"

#include "core/platform/portal_reduce_motion.h"

#include <QtGlobal>

namespace dadav {

std::optional<bool> reduceMotionOverride() {
    const QByteArray value = qgetenv(kReduceMotionVariable.toUtf8().constData());
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}

std::shared_ptr<ReduceMotion> makeReduceMotion() {
    if (const std::optional<bool> forced = reduceMotionOverride())
        return std::make_shared<FixedReduceMotion>(*forced);
    return std::make_shared<PortalReduceMotion>();
}

const Provider<std::shared_ptr<ReduceMotion>> reduceMotionProvider([](Ref&) { return makeReduceMotion(); },
                                                                   {.name = "reduceMotionProvider"});

const Provider<bool> disableAnimationsProvider(
    [](Ref& ref) {
        const auto service = ref.watch(reduceMotionProvider);
        const auto connection =
            QObject::connect(service.get(), &ReduceMotion::disableAnimationsChanged, service.get(), [ref] {
                if (ref.isAlive())
                    ref.invalidateSelf();
            });
        ref.onDispose([connection] { QObject::disconnect(connection); });
        return service->disableAnimations();
    },
    {.name = "disableAnimationsProvider"});

} // namespace dadav
