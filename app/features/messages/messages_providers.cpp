// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/messages_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"

#include <algorithm>

namespace dadav {

// Wires the messages repository into the provider graph, with the feature's reads built on top of
// it. The list, thread and peer reads hand memberRead a pointer to the repository method to run,
// while the header read makes its own signed-in check. The unread count sends no request of its
// own: it is derived from the conversation list and follows it.
const Provider<std::shared_ptr<MessagesRepository>> messagesRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<MessagesRepository>(ref.watch(supabaseProvider),
                                                    ref.watch(apiClientProvider));
    },
    {.name = "messagesRepositoryProvider"});

const FutureProvider<std::vector<Conversation>> conversationsProvider(
    [](Ref& ref) { return memberRead(ref, messagesRepositoryProvider, &MessagesRepository::conversations); },
    {.name = "conversationsProvider"});

const FutureProviderFamily<std::vector<Message>, QString> threadProvider(
    [](Ref& ref, const QString& id) {
        return memberRead(ref, messagesRepositoryProvider, &MessagesRepository::thread, id);
    },
    {.name = "threadProvider"});

const FutureProviderFamily<std::optional<QString>, QString> conversationPeerProvider(
    [](Ref& ref, const QString& id) {
        return memberRead(ref, messagesRepositoryProvider, &MessagesRepository::peerId, id);
    },
    {.name = "conversationPeerProvider"});

const FutureProviderFamily<std::optional<ConversationHeader>, QString> conversationHeaderProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<std::optional<ConversationHeader>> {
        // Answers none while signed out instead of letting conversationHeader fail on its own
        // sign-in requirement.
        if (!ref.watch(currentUserIdProvider))
            co_return std::nullopt;
        // The local shared pointer keeps the repository alive while the coroutine is suspended in
        // the call below.
        const std::shared_ptr<MessagesRepository> repository = ref.watch(messagesRepositoryProvider);
        co_return co_await repository->conversationHeader(id);
    },
    {.name = "conversationHeaderProvider", .autoDispose = true});

const Provider<std::optional<int>> unreadConversationCountProvider(
    [](Ref& ref) -> std::optional<int> {
        const AsyncValue<std::vector<Conversation>> list = ref.watch(conversationsProvider);
        // None means "not known", which is different from 0: a loaded list with nothing unread
        // gives 0.
        if (!list.isData())
            return std::nullopt;
        const auto& rows = list.value();
        return static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [](const Conversation& c) { return c.unread; }));
    },
    {.name = "unreadConversationCountProvider"});

} // namespace dadav
