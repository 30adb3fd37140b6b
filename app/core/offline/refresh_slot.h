// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <functional>

namespace dadav {

class ProviderContainer;

// A refresh that a screen asks for through a provider of its own feature ("refresh this item",
// "refresh my lists"); the window's container binds it to the session's refresh coordination.
// It answers true when every part of the refresh succeeded.
template <typename... Args>
using RefreshSlot = std::function<QCoro::Task<bool>(ProviderContainer&, Args...)>;

// A refresh that nothing bound: it fails, and the log names the provider.
[[nodiscard]] QCoro::Task<bool> unboundRefresh(const char* provider);

// The value of a refresh provider until the window's container binds it.
template <typename... Args>
[[nodiscard]] RefreshSlot<Args...> unboundRefreshSlot(const char* provider) {
    return [provider](ProviderContainer&, Args...) { return unboundRefresh(provider); };
}

} // namespace dadav
