// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The client side of an item's ownership record: its events, how much trust each carries, the
// record's one-line summary, the links of a hand-off and the preview of a hand-off link.

#include "core/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// One event of a record. Strict: a field of the wrong JSON type fails the whole read
// (JsonFormatError).
struct ProvenanceEvent {
    QString id;
    std::optional<std::int64_t> seq;
    QString kind = QStringLiteral("attestation"); // minted, transfer, claim, attestation, gap_declared
    std::optional<QString> actorHandle;
    std::optional<QString> actorDisplayName;
    std::optional<QString> counterpartyRef; // the viewer's own private note
    std::optional<QString> counterpartyLabel;
    bool counterpartyClaimed = false;
    std::optional<QString> occurredOn;
    std::optional<QString> note;
    QString supersedesEventId;
    QString eventHash;
    QString createdAt;

    [[nodiscard]] static ProvenanceEvent fromJson(const Json& object);
    friend bool operator==(const ProvenanceEvent&, const ProvenanceEvent&) = default;
};

enum class ProvenanceConfidence { confirmed, attested, asserted, gap };

// The links of one hand-off.
struct ProvenanceTransfer {
    QString webLink;
    QString appLink;
    friend bool operator==(const ProvenanceTransfer&, const ProvenanceTransfer&) = default;
};

// What a hand-off link would hand over.
struct ProvenanceClaimPreview {
    QString itemId;
    QString brand;
    QString model;
    std::optional<QString> variant;
    QString category = QStringLiteral("knife");
    std::optional<QString> occurredOn;
    std::optional<QString> sellerHandle;
    bool expired = false;
    bool alreadyClaimed = false;

    [[nodiscard]] static ProvenanceClaimPreview fromJson(const Json& object);
    // Brand, model and variant, the blank ones left out, joined by single spaces.
    [[nodiscard]] QString title() const;
    friend bool operator==(const ProvenanceClaimPreview&, const ProvenanceClaimPreview&) = default;
};

// A record reply: a list or null (empty); entries that are not objects are skipped. Anything else
// throws JsonFormatError.
[[nodiscard]] std::vector<ProvenanceEvent> provenanceEventsOf(const Json& reply);
// A lookup reply: a list or null; none when empty or its first entry is not an object.
[[nodiscard]] std::optional<ProvenanceClaimPreview> provenancePreviewOf(const Json& reply);

// Declared gaps first, then claims and confirmed hand-offs; an event recorded more than 365 days
// after it happened is only asserted.
[[nodiscard]] ProvenanceConfidence confidenceOf(const ProvenanceEvent& event);
// "3 owners recorded · 1 of 2 transfers confirmed · 1 declared gap"; "No history recorded yet."
[[nodiscard]] QString provenanceSummary(const std::vector<ProvenanceEvent>& events);

// A transfer reply's links: `url` (or "/p/<token>") resolved against the site's origin, and
// "dadav://p/<token>".
[[nodiscard]] ProvenanceTransfer provenanceTransferOf(const Json& reply, const QString& siteOrigin);

} // namespace dadav
