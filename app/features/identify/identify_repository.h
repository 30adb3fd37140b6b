// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/identify/identify_result.h"

#include <QByteArray>

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// The web-API calls of identification and the reference catalogue that go with them. Holds no
// state; failures arrive as ApiException.
class IdentifyRepository final {
public:
    // `backend` gives the signed-in member and the photo storage; without it the calls that need
    // them fail with StateError.
    explicit IdentifyRepository(std::shared_ptr<ApiClient> api,
                                std::shared_ptr<BackendClient> backend = nullptr);

    // Hands the saved item's specifications to the catalogue's votes; the answer is not used.
    QCoro::Task<void> submitSpecVotes(QString knifeId);
    // Asks the web API to record the cover permission. Answers only when the answer confirms
    // exactly what was asked (ok, the same consent and contribution, a readable "updated_at");
    // otherwise ApiException 503 "invalid_confirmation". A refusal keeps its status (409: the item
    // changed since `expectedUpdatedAt`).
    // The answer is the server's whole confirmation (its "updated_at", its "status").
    QCoro::Task<Json> syncCoverContribution(QString knifeId, bool consent, QString expectedUpdatedAt);

    // Quick capture (identify_intake.cpp). Calls given an expected member refuse with
    // ApiAccountGuardException 401 "account_changed" when another member is signed in before or
    // after their await.

    // Stores the photo in the public "knife-covers" bucket under the member's folder; answers its
    // public address. `ext` other than jpg, jpeg, png or webp (any case) is stored as "jpg".
    QCoro::Task<QString> uploadPhoto(QByteArray bytes, QString ext = QStringLiteral("jpg"),
                                     std::optional<QString> expectedUserId = std::nullopt);
    QCoro::Task<IdentifyResult> identify(QString imageUrl, std::optional<QString> userId);
    // Answers whether the web API refunded the credit.
    QCoro::Task<bool> reportIdentificationFeedback(bool confirmed, std::optional<QString> correctedBrand,
                                                   std::optional<QString> correctedModel,
                                                   std::optional<QString> userId, QString imageUrl,
                                                   IdentifyResult result);
    // A draft for a product code; a fallback draft naming the code when the web API has none or
    // gave no answer. A text that is no product code fails with ApiException 400 before sending.
    QCoro::Task<Json> lookupBarcode(QString code);
    QCoro::Task<void> reportUpcObservation(std::optional<QString> brand, std::optional<QString> category,
                                           std::optional<QString> code, std::optional<QString> model,
                                           std::optional<QString> variant);

    // The item editor's assists (identify_catalog.cpp).

    // A draft read from a product link. A refusal keeps its status and error code with the
    // member's sentence: 402 "You're out of credits.", 429 "Slow down a moment.", 400 "That doesn't
    // look like a valid product link.", any other status the web API's message.
    QCoro::Task<IdentifyResult> importFromUrl(QString url);
    // The catalogue's hits for the trimmed text, in the reply's order; fewer than 2 characters
    // answer none without asking.
    QCoro::Task<std::vector<CatalogResult>> searchCatalog(QString text);

private:
    void checkOwner(const std::optional<QString>& expectedUserId) const;
    [[nodiscard]] std::optional<QString> signedInUserId() const;

    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<BackendClient> m_backend;
};

extern const Provider<std::shared_ptr<IdentifyRepository>> identifyRepositoryProvider;
// The member signed in now, for the screens' account checks.
extern const Provider<std::optional<QString>> identifyMemberProvider;

// A failure that only says the connection is not there: socket, client or time-out failures, an
// ApiException with status 0, a storage failure caused by one of those.
[[nodiscard]] bool isIdentifyTransportError(const std::exception_ptr& error);
// The sentence to show for a failure of identification work; `fallback` for failures without one.
[[nodiscard]] QString identifyErrorMessage(const std::exception_ptr& error, const QString& fallback);
// The draft a member's own answer makes of a failed identification: the returned category ("knife"
// when none), the photo as cover, and the typed brand and model when not blank. Nothing else.
[[nodiscard]] Json manualIdentificationDraft(const Json& returnedDraft, const QString& imageUrl,
                                             const std::optional<QString>& brand,
                                             const std::optional<QString>& model);

} // namespace dadav
