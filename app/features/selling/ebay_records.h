// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the web API tells about the member's eBay account and answers to setup, draft and publish.
// Every record is an immutable value built once from a reply.

#include "core/json/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

// One business policy or inventory location of the eBay account.
struct EbayChoice {
    QString id;   // empty when the reply gave none
    QString name; // "Unnamed" when the reply gave none

    [[nodiscard]] static EbayChoice fromJson(const Json& object);
    friend bool operator==(const EbayChoice&, const EbayChoice&) = default;
};

// The ship-from address the web API stored at setup; every text trimmed.
struct EbayShipFrom {
    QString addressLine1;
    QString city;
    QString stateOrProvince;
    QString postalCode;
    QString countryCode = QStringLiteral("US");

    [[nodiscard]] static EbayShipFrom fromJson(const Json& object);
    friend bool operator==(const EbayShipFrom&, const EbayShipFrom&) = default;
};

struct EbayConnectionState {
    bool configured = false;
    bool connected = false;
    std::vector<EbayChoice> fulfillment;
    std::vector<EbayChoice> payment;
    std::vector<EbayChoice> returns;
    std::vector<EbayChoice> locations; // their id is the merchant location key
    std::optional<EbayShipFrom> shipFrom;
    bool needsBusinessPolicyOptIn = false;

    // A successful policies reply. Throws JsonFormatError when it is no object or a list key holds
    // another kind of value.
    [[nodiscard]] static EbayConnectionState fromJson(const Json& reply);
    // eBay listing is not switched on for this deployment (503 "not_configured").
    [[nodiscard]] static EbayConnectionState switchedOff();
    // Switched on, but no account connected (409 "not_connected").
    [[nodiscard]] static EbayConnectionState unconnected();

    // Connected, opted in, and every list filled; `configured` plays no part.
    [[nodiscard]] bool setupComplete() const;

    friend bool operator==(const EbayConnectionState&, const EbayConnectionState&) = default;
};

struct EbaySetupResult {
    QStringList created;
    QStringList failed; // shown joined by " · "
    bool needsBusinessPolicyOptIn = false;

    [[nodiscard]] static EbaySetupResult fromJson(const Json& reply);
};

struct EbayDraft {
    QString offerId;
    QStringList blockers;
    QStringList policyErrors;
    bool needsBusinessPolicyOptIn = false;
    QStringList warnings;

    [[nodiscard]] static EbayDraft fromJson(const Json& reply);
    // An offer, nothing blocking and no opt-in pending; policy errors and warnings do not count.
    [[nodiscard]] bool canPublish() const;
};

struct EbayPublishResult {
    QString url; // the live listing on the eBay site
    QString listingId;

    [[nodiscard]] static EbayPublishResult fromJson(const Json& reply);
};

} // namespace dadav
