// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the messages feature.

#include "core/state/provider.h"
#include "features/messages/messages_records.h"
#include "features/messages/messages_repository.h"

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

extern const Provider<std::shared_ptr<MessagesRepository>> messagesRepositoryProvider;

// The member's conversation list; read again for a new member and whenever invalidated.
extern const FutureProvider<std::vector<Conversation>> conversationsProvider;
// One conversation's messages, by id. Follows the signed-in member, so one member's cached thread is
// never shown to the next member on the same computer.
extern const FutureProviderFamily<std::vector<Message>, QString> threadProvider;
// The other member of a conversation, by id; follows the signed-in member like threadProvider.
extern const FutureProviderFamily<std::optional<QString>, QString> conversationPeerProvider;
// A conversation's title and recipients; none while signed out. Dropped once nothing watches it.
extern const FutureProviderFamily<std::optional<ConversationHeader>, QString> conversationHeaderProvider;

// How many listed conversations are unread; none while the list loads, reloads or failed.
extern const Provider<std::optional<int>> unreadConversationCountProvider;

} // namespace dadav
