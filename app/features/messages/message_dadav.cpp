// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/message_dadav.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/messages/messages_providers.h"

#include <exception>

namespace dadav {

// Starts a conversation through the repository's startStaff and returns its in-app path,
// "/messages/" followed by the id as a path segment. A click haptic plays before the request. On
// failure the error haptic is started and the exception rethrown, so callers must handle it.
QCoro::Task<QString> openDadavConversation(ProviderContainer& container) {
    const std::shared_ptr<Haptics> haptics = container.read(hapticsProvider);
    haptics->selectionClick();
    const std::shared_ptr<MessagesRepository> repository = container.read(messagesRepositoryProvider);
    QString id;
    std::exception_ptr failure;
    try {
        id = co_await repository->startStaff();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        runDetached(haptics->error(), QStringLiteral("error haptic failed"));
        std::rethrow_exception(failure);
    }
    co_return QStringLiteral("/messages/") + conversationPathSegment(id);
}

} // namespace dadav
