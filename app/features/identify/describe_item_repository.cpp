// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/describe_item_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/errors/errors.h"

namespace dadav {

namespace {

// Sends a free description to the web API and reduces the reply to either a draft or a reason.
// draftFromText makes the call and checks only that the reply is an object;
// describeItemResultFromReply then judges its fields, falling back to this sentence when they give
// nothing usable. Errors of the call itself pass through to the caller.
const QString kCouldNotDraft = QStringLiteral("Couldn't turn that into an item.");

} // namespace

DescribeItemResult describeItemResultFromReply(const Json& reply) {
    const auto drafted = reply.find("drafted");
    // Only a JSON true counts; 1 or "true" is read as a refusal instead of making get<bool> throw.
    if (drafted != reply.end() && drafted->is_boolean() && drafted->get<bool>()) {
        const auto draft = reply.find("draft");
        if (draft != reply.end() && draft->is_object())
            return {.draft = *draft, .reason = std::nullopt};
        return {.draft = std::nullopt, .reason = kCouldNotDraft};
    }
    const auto reason = reply.find("reason");
    if (reason == reply.end() || reason->is_null())
        return {.draft = std::nullopt, .reason = kCouldNotDraft};
    // A reason that is no string is shown as its JSON text, so 42 becomes "42".
    const std::string text = reason->is_string() ? reason->get<std::string>() : reason->dump();
    return {.draft = std::nullopt, .reason = QString::fromStdString(text)};
}

DescribeItemRepository::DescribeItemRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<DescribeItemResult> DescribeItemRepository::draftFromText(QString transcript,
                                                                      std::optional<QString> userId) {
    if (!m_api)
        throw StateError(QStringLiteral("The web API is not configured."));
    Json body = Json::object();
    body["transcript"] = toStdString(transcript);
    const Json reply = co_await ApiCall::json(
        *m_api,
        ApiClient::request("POST", QStringLiteral("/api/vault/draft-from-text"), std::move(body), userId));
    // find on an array returns end(), so without this check a reply of [] would pass for an
    // ordinary refusal.
    if (!reply.is_object())
        throw FormatError(QStringLiteral("The draft reply is not an object."));
    co_return describeItemResultFromReply(reply);
}

const Provider<std::shared_ptr<DescribeItemRepository>> describeItemRepositoryProvider(
    [](Ref& ref) { return std::make_shared<DescribeItemRepository>(ref.watch(apiClientProvider)); },
    {.name = "describeItemRepositoryProvider"});

} // namespace dadav
