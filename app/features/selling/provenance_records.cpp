// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/provenance_records.h"

#include "data/record_reads.h"
#include "util/date_time_text.h"

#include <nlohmann/json.hpp>

#include <QStringList>
#include <QUrl>

namespace dadav {

namespace {

// Any JSON value in its text form; absent and null give `fallback`.
QString anyText(const Json& object, std::string_view key, const QString& fallback = {}) {
    // Reads ownership history replies from JSON and derives what is shown from them. The list
    // readers check the shape of a reply and pass its objects to the fromJson methods, which fill
    // gaps with defaults. confidenceOf then grades a single event from its kind, its claimed flag
    // and its two dates, and provenanceSummary uses that grade to count confirmed transfers.
    // Transfer replies take a separate path that ends in a web link and an app link. Nothing is
    // kept between calls.
    const Json* value = json::member(object, key);
    return value && !value->is_null() ? records::jsonTextForm(*value) : fallback;
}

// Keeps a missing value apart from an empty one, which confidenceOf needs for the date an event
// occurred.
std::optional<QString> anyTextOrNull(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return records::jsonTextForm(*value);
}

// 365 days in microseconds, 31,536,000,000,000. The LL suffix makes the product 64-bit; as a plain
// 32-bit int it would overflow.
constexpr std::int64_t kAssertedAfterMicros = 365LL * 24 * 60 * 60 * 1000 * 1000;

} // namespace

ProvenanceEvent ProvenanceEvent::fromJson(const Json& object) {
    ProvenanceEvent event;
    event.id = anyText(object, "id");
    event.seq = records::truncatedWholeOrNull(object, "seq");
    // An event without a kind counts as an attestation, so it is neither a transfer nor a gap in
    // the summary.
    event.kind = anyText(object, "kind", QStringLiteral("attestation"));
    event.actorHandle = json::textOrNull(object, "actor_handle");
    event.actorDisplayName = json::textOrNull(object, "actor_display_name");
    event.counterpartyRef = json::textOrNull(object, "counterparty_ref");
    event.counterpartyLabel = json::textOrNull(object, "counterparty_label");
    // A missing flag reads as not claimed, so absence never raises an event to confirmed.
    event.counterpartyClaimed = records::flagOrNull(object, "counterparty_claimed").value_or(false);
    event.occurredOn = anyTextOrNull(object, "occurred_on");
    event.note = json::textOrNull(object, "note");
    event.supersedesEventId = anyText(object, "supersedes_event_id");
    event.eventHash = anyText(object, "event_hash");
    event.createdAt = anyText(object, "created_at");
    return event;
}

ProvenanceClaimPreview ProvenanceClaimPreview::fromJson(const Json& object) {
    ProvenanceClaimPreview preview;
    preview.itemId = anyText(object, "item_id");
    preview.brand = anyText(object, "brand");
    preview.model = anyText(object, "model");
    preview.variant = json::textOrNull(object, "variant");
    preview.category = anyText(object, "category", QStringLiteral("knife"));
    preview.occurredOn = anyTextOrNull(object, "occurred_on");
    preview.sellerHandle = json::textOrNull(object, "seller_handle");
    preview.expired = records::flagOrNull(object, "expired").value_or(false);
    preview.alreadyClaimed = records::flagOrNull(object, "already_claimed").value_or(false);
    return preview;
}

QString ProvenanceClaimPreview::title() const {
    QStringList parts;
    // Blank parts are left out so the title has no doubled spaces; the kept parts are joined as
    // they stand.
    for (const QString& part : {brand, model, variant.value_or(QString())}) {
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    return parts.join(u' ');
}

std::vector<ProvenanceEvent> provenanceEventsOf(const Json& reply) {
    if (reply.is_null())
        return {};
    // A null reply means no events, but any other non-list is an error and throws, so callers must
    // be ready for JsonFormatError.
    if (!reply.is_array())
        throw JsonFormatError("", std::string("expected a list, got ") + reply.type_name());
    std::vector<ProvenanceEvent> events;
    events.reserve(reply.size());
    for (const Json& entry : reply) {
        // Entries that aren't objects are skipped and the rest keep their order, so the result can
        // be shorter than the reply.
        if (entry.is_object())
            events.push_back(ProvenanceEvent::fromJson(entry));
    }
    return events;
}

std::optional<ProvenanceClaimPreview> provenancePreviewOf(const Json& reply) {
    if (reply.is_null())
        return std::nullopt;
    if (!reply.is_array())
        throw JsonFormatError("", std::string("expected a list, got ") + reply.type_name());
    // The empty test must come first, because front() on an empty array is undefined. Only the
    // first entry is read.
    if (reply.empty() || !reply.front().is_object())
        return std::nullopt;
    return ProvenanceClaimPreview::fromJson(reply.front());
}

ProvenanceConfidence confidenceOf(const ProvenanceEvent& event) {
    // The order of the tests sets the rank: a declared gap stays a gap even when its counterparty
    // flag is set, and a confirmation wins over the dates.
    if (event.kind == u"gap_declared")
        return ProvenanceConfidence::gap;
    if (event.counterpartyClaimed || event.kind == u"claim")
        return ProvenanceConfidence::confirmed;
    const std::optional<Timestamp> occurred =
        event.occurredOn ? parseDateTimeText(*event.occurredOn) : std::nullopt;
    const std::optional<Timestamp> created = parseDateTimeText(event.createdAt);
    // A date that is missing or can't be read gives attested, as does an event dated after its
    // record. Exactly 365 days still counts: midnight 1 January 2021 to 1 January 2022 is
    // attested, while 2020 to 2021 spans 366 days and is asserted.
    if (!occurred || !created || created->micros() - occurred->micros() <= kAssertedAfterMicros)
        return ProvenanceConfidence::attested;
    return ProvenanceConfidence::asserted;
}

QString provenanceSummary(const std::vector<ProvenanceEvent>& events) {
    if (events.empty())
        return QStringLiteral("No history recorded yet.");
    int transfers = 0;
    int confirmed = 0;
    int gaps = 0;
    for (const ProvenanceEvent& event : events) {
        if (event.kind == u"transfer") {
            ++transfers;
            // The kind is already "transfer" here, so confirmed depends on the counterparty flag
            // alone.
            if (confidenceOf(event) == ProvenanceConfidence::confirmed)
                ++confirmed;
        } else if (event.kind == u"gap_declared") {
            ++gaps;
        }
    }
    QStringList parts;
    // The first owner comes without a transfer, hence the one extra. Two transfers, one of them
    // claimed, and one gap give "3 owners recorded", "1 of 2 transfers confirmed" and "1 declared
    // gap".
    const int owners = transfers + 1;
    const auto plural = [](int n) { return n == 1 ? QString() : QStringLiteral("s"); };
    parts.append(QStringLiteral("%1 owner%2 recorded").arg(owners).arg(plural(owners)));
    if (transfers > 0)
        parts.append(QStringLiteral("%1 of %2 transfer%3 confirmed")
                         .arg(confirmed)
                         .arg(transfers)
                         .arg(plural(transfers)));
    if (gaps > 0)
        parts.append(QStringLiteral("%1 declared gap%2").arg(gaps).arg(plural(gaps)));
    return parts.join(QStringLiteral(" \u00b7 "));
}

ProvenanceTransfer provenanceTransferOf(const Json& reply, const QString& siteOrigin) {
    const QString token = reply.is_object() ? anyText(reply, "token") : QString();
    const QString url = reply.is_object() ? anyText(reply, "url") : QString();
    // The reply's own url wins; without one the path is built from the token.
    const QString link = url.isEmpty() ? QStringLiteral("/p/") + token : url;
    const QUrl asUrl(link);
    QString web;
    if (asUrl.isRelative()) {
        QString origin = siteOrigin;
        // Trailing slashes go and one is put back if the link lacks it, so "/p/abc" and "p/abc"
        // both join the origin with a single slash.
        while (origin.endsWith(u'/'))
            origin.chop(1);
        web = origin + (link.startsWith(u'/') ? link : u'/' + link);
    } else {
        web = link;
    }
    // The app link uses the token alone, whatever url the reply held.
    return {web, QStringLiteral("dadav://p/") + token};
}

} // namespace dadav
