// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/identify_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/http/http_errors.h"
#include "core/time/timestamp.h"

namespace dadav {

namespace {

// Builds the repository, makes its two web API calls for saved items, and turns failures into
// sentences for the screens. Both calls go through a client check that throws StateError when
// there is none. syncCoverContribution also tests the reply field by field and accepts only an
// exact confirmation. identifyErrorMessage asks isIdentifyTransportError first, so a lost
// connection gets one common sentence whatever type of error carried it.
ApiClient& requireIdentifyApi(const std::shared_ptr<ApiClient>& api) {
    if (!api)
        throw StateError(QStringLiteral("The web API is not configured."));
    return *api;
}

// Parsing serves only as a test and its result is dropped. A failure becomes false, so the caller
// can report a bad date like any other unconfirmed answer.
bool readsAsDateTime(const Json& value) {
    if (!value.is_string())
        return false;
    try {
        (void)Timestamp::parse(value.get<std::string>());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A missing key or a non-boolean value matches neither true nor false, so expecting false takes an
// explicit false in the answer.
bool flagEquals(const Json& answer, const char* key, bool expected) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_boolean() && it->get<bool>() == expected;
}

} // namespace

// Either pointer may be null here; the calls that need one test it when they run.
IdentifyRepository::IdentifyRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<BackendClient> backend)
    : m_api(std::move(api))
    , m_backend(std::move(backend)) {}

QCoro::Task<void> IdentifyRepository::submitSpecVotes(QString knifeId) {
    ApiClient& api = requireIdentifyApi(m_api);
    Json body = Json::object();
    body["knife_id"] = knifeId.toStdString();
    (void)co_await ApiCall::json(
        api, ApiClient::request("POST", QStringLiteral("/api/catalog/spec-votes"), std::move(body)));
}

QCoro::Task<Json> IdentifyRepository::syncCoverContribution(QString knifeId, bool consent,
                                                            QString expectedUpdatedAt) {
    ApiClient& api = requireIdentifyApi(m_api);
    Json body = Json::object();
    body["knife_id"] = knifeId.toStdString();
    body["consent"] = consent;
    body["expected_updated_at"] = expectedUpdatedAt.toStdString();
    const Json answer = co_await ApiCall::json(
        api, ApiClient::request("POST", QStringLiteral("/api/vault/contribute-image"), std::move(body)));
    // The object test comes first and contains() guards at(), so the order matters. Withdrawing
    // consent needs "ok" true with "consent" and "contributed" both false; a "contributed" still
    // true leads to the 503 below.
    const bool confirmed = answer.is_object() && flagEquals(answer, "ok", true) &&
                           flagEquals(answer, "consent", consent) &&
                           flagEquals(answer, "contributed", consent) && answer.contains("updated_at") &&
                           readsAsDateTime(answer.at("updated_at"));
    if (!confirmed)
        throw ApiException(503, QStringLiteral("invalid_confirmation"),
                           QStringLiteral("Photo permission could not be confirmed."));
    co_return answer;
}

const Provider<std::shared_ptr<IdentifyRepository>> identifyRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<IdentifyRepository>(ref.watch(apiClientProvider),
                                                    ref.watch(supabaseProvider));
    },
    {.name = "identifyRepositoryProvider"});

const Provider<std::optional<QString>>
    identifyMemberProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                           {.name = "identifyMemberProvider"});

bool isIdentifyTransportError(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        // Rethrowing is how the type behind an exception_ptr is found; the handlers are tried from
        // top to bottom.
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.status() == 0;
    } catch (const HttpStatusException&) {
        // An HTTP status means a server did answer. This handler has to stay ahead of the general
        // HttpException one.
        return false;
    } catch (const HttpException&) {
        return true; // socket, time-out and other client failures
    } catch (const StorageException& e) {
        // A storage failure carries its cause as a text code, matched exactly and with regard to
        // case.
        return e.code() == QStringLiteral("SocketException") ||
               e.code() == QStringLiteral("ClientException") ||
               e.code() == QStringLiteral("TimeoutException");
    } catch (...) {
        return false;
    }
}

QString identifyErrorMessage(const std::exception_ptr& error, const QString& fallback) {
    // Comes before the message lookup, so an ApiException with status 0 shows this sentence and
    // not its own message.
    if (isIdentifyTransportError(error))
        return QStringLiteral("Couldn't connect. Check your connection and try again.");
    // Rethrowing a null exception_ptr is undefined, so it has to be ruled out first.
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const StorageException& e) {
        return e.message();
    } catch (const QString& text) {
        // A thrown QString is itself the sentence to show.
        return text;
    } catch (...) {
        return fallback;
    }
}

} // namespace dadav
