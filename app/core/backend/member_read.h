// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/session_providers.h"
#include "core/state/provider.h"

#include <QCoroTask>

#include <memory>
#include <utility>

namespace dadav {

// The body of a provider whose data belongs to the signed-in member: it watches the member, so the
// next one loads it again, and asks the repository that `repository` provides.
template <typename R, typename T, typename... Params, typename... Args>
QCoro::Task<T> memberRead(Ref& ref, const Provider<std::shared_ptr<R>>& repository,
                          QCoro::Task<T> (R::*read)(Params...), Args... args) {
    (void)ref.watch(currentUserIdProvider);
    const std::shared_ptr<R> source = ref.watch(repository);
    co_return co_await ((*source).*read)(std::move(args)...);
}

} // namespace dadav
