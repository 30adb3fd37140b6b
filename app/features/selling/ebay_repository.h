// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/selling/ebay_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class ApiClient;

// What a draft offer is made of; the blank and empty optional values are left out of the request.
struct EbayDraftInput {
    QString knifeId;
    double price = 0;
    std::optional<double> weightOz;
    std::optional<QString> typeAspect;
    QString notes;
    std::optional<QString> fulfillmentPolicyId;
    std::optional<QString> paymentPolicyId;
    std::optional<QString> returnPolicyId;
    std::optional<QString> merchantLocationKey;
};

// The member's eBay account as the web API holds it: the app never sees an eBay token. Keeps no
// state. Every failure of a call passes as the web API's ApiException (status 0 "network" without
// an answer), a reply of the wrong shape as JsonFormatError. The writes carry the member the flow
// started for, so that a call never runs for whoever signed in meanwhile.
class EbayRepository final {
public:
    explicit EbayRepository(std::shared_ptr<ApiClient> api);

    // The refusals "not_connected" (409) and "not_configured" (503) are states, not failures.
    QCoro::Task<EbayConnectionState> connection();
    // The texts go as the caller trimmed them; the item authorises the account-level request.
    QCoro::Task<EbaySetupResult> setup(QString addressLine1, QString city, QString stateOrProvince,
                                       QString postalCode, QString countryCode, QString knifeId,
                                       QString expectedUserId);
    QCoro::Task<EbayDraft> createDraft(EbayDraftInput input, QString expectedUserId);
    QCoro::Task<EbayPublishResult> publish(QString knifeId, QString offerId, QString expectedUserId);
    QCoro::Task<void> disconnect(QString expectedUserId);

private:
    std::shared_ptr<ApiClient> m_api;
};

// The draft request's body: its keys in the web API's order, each optional one only when given.
[[nodiscard]] Json ebayDraftBody(const EbayDraftInput& input);

} // namespace dadav
