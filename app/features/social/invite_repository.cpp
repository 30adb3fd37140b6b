// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/invite_repository.h"

#include "core/api/api_client.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace dadav {

namespace {

// The link of a create answer: "url", else "invite_url"; "" when neither is text.
QString answeredInviteLink(const Json& answer) {
    if (!answer.is_object())
        return {};
    // The first key present decides: if "url" is there but is not text, the result is "" and
    // "invite_url" is not looked at.
    for (const char* key : {"url", "invite_url"}) {
        const auto it = answer.find(key);
        if (it == answer.end())
            continue;
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    }
    return {};
}

} // namespace

InviteRepository::InviteRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<InviteCreateResult> InviteRepository::createInviteResult(std::optional<QString> email,
                                                                     QString expectedUserId,
                                                                     std::optional<QString> message) {
    // Refused before any request is sent. A note of exactly the maximum length passes.
    if (message && message->size() > kInviteNoteMaxLength)
        throw ApiException(400, QStringLiteral("invite_message_too_long"), kInviteNoteTooLong);
    Json body = Json::object();
    // A missing e-mail or note leaves its key out of the body instead of sending null.
    if (email)
        body["email"] = email->toStdString();
    if (message)
        body["message"] = message->toStdString();
    // The coroutine keeps its own hold on the client, so the repository may go away while the call
    // is under way.
    const std::shared_ptr<ApiClient> api = m_api;
    const Json answer = co_await ApiCall::json(*api, ApiClient::request(QByteArrayLiteral("POST"),
                                                                        QStringLiteral("/api/invites"),
                                                                        std::move(body), expectedUserId));
    const QString url = answeredInviteLink(answer);
    // An answer without a link is treated as a failure, since there would be nothing to share.
    if (url.trimmed().isEmpty())
        throw ApiException(502, QStringLiteral("invite_unconfirmed"), kInviteUnconfirmed);
    // Any value but null counts as a warning, whatever it says.
    const auto warning = answer.find("warning");
    co_return InviteCreateResult{url, warning != answer.end() && !warning->is_null()};
}

// The body of the answer is not used: returning normally means success, and a failure reaches the
// caller as an exception.
QCoro::Task<void> InviteRepository::acceptInvite(QString token, QString userId) {
    Json body = Json::object();
    body["token"] = token.toStdString();
    const std::shared_ptr<ApiClient> api = m_api;
    (void)co_await ApiCall::body(*api, ApiClient::request(QByteArrayLiteral("POST"),
                                                          QStringLiteral("/api/invites/accept"),
                                                          std::move(body), userId));
}

// Turns each way the call can end into an outcome with a text to show. `currentMember` is called
// before and after the request, so it must not be empty.
QCoro::Task<AcceptInviteOutcome> acceptInviteLink(std::shared_ptr<InviteRepository> repository, QString token,
                                                  std::function<std::optional<QString>()> currentMember) {
    const std::optional<QString> member = currentMember();
    if (!member)
        co_return AcceptInviteOutcome{false, kInviteSignInFirst};
    try {
        co_await repository->acceptInvite(token, *member);
    } catch (const ApiException& error) {
        co_return AcceptInviteOutcome{false, error.message()};
    } catch (const std::exception&) {
        co_return AcceptInviteOutcome{false, kInviteNotAccepted};
    }
    // The member signed out or switched during the wait, so the success is not reported to whoever
    // is there now.
    if (currentMember() != member)
        co_return AcceptInviteOutcome{false, kInviteAccountChanged};
    co_return AcceptInviteOutcome{true, {}};
}

QString normalizeInviteEmail(const QString& text) {
    return text.trimmed().toLower();
}

bool isValidInviteEmail(const QString& email) {
    static const QRegularExpression rule(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return rule.match(email).hasMatch();
}

} // namespace dadav
