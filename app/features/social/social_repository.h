// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/social/social_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// Everything between two members that is not a conversation: friendships, the search over public
// profiles, one profile by handle and a member's showcase. Keeps no state.
class SocialRepository final {
public:
    // `pageRows`: the rows one friendships read asks for; the read pages until a shorter answer.
    SocialRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                     int pageRows = kDefaultFriendshipPageRows);

    static constexpr int kDefaultFriendshipPageRows = 1000;

    // Newest friendship first, each joined with the other member's profile. Only rows in which the
    // member is requester or addressee are asked for. Fails with StateError when signed out.
    [[nodiscard]] QCoro::Task<std::vector<Friend>> friends();
    // Deletes one of the member's friendships: removing a friend or cancelling an own request.
    [[nodiscard]] QCoro::Task<void> remove(QString friendshipId);
    [[nodiscard]] QCoro::Task<void> request(QString otherMemberId);
    [[nodiscard]] QCoro::Task<void> respond(QString friendshipId, bool accept);
    // Empty without asking the backend when the normalised query is empty.
    [[nodiscard]] QCoro::Task<std::vector<PublicProfile>> search(QString query);
    // The handle is sent as given.
    [[nodiscard]] QCoro::Task<std::optional<PublicProfile>> byHandle(QString handle);
    // None when the member has no showcase (404). A handle holding "/" or ".." is refused with
    // ArgumentError before anything is sent.
    [[nodiscard]] QCoro::Task<std::optional<Showcase>> showcase(QString handle);

private:
    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    int m_pageRows;
};

// Trimmed, without leading "@"s, inner blanks folded to one, lower case.
[[nodiscard]] QString normalizePeopleQuery(const QString& text);

} // namespace dadav
