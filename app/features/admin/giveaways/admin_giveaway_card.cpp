// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/giveaways/admin_giveaway_card.h"

#include "core/errors/errors.h"
#include "core/time/lenient_iso.h"
#include "features/admin/admin_date.h"

#include <QUrl>
#include <QUuid>

#include <cmath>

namespace dadav {

namespace {

const QString kDash = QStringLiteral("\u2014");

// Two decimals and no grouping: 49.5 becomes "$49.50" and 100000 becomes "$100000.00".
QString dollars(double value) {
    return QStringLiteral("$") + QString::number(value, 'f', 2);
}

// An absent key reads as a null Json, which adminGiveawayDate() turns into a dash, so absent and
// null dates look the same on the card.
Json rowValue(const Json& row, const char* key) {
    const Json* value = json::member(row, key);
    return value ? *value : Json();
}

// A missing count shows as a dash rather than 0, because 0 would claim that the number is known. A
// fraction is dropped.
QString ticketText(const Json& row, const char* key) {
    const std::optional<double> tickets = json::numberOrNull(row, key);
    return tickets ? QString::number(static_cast<std::int64_t>(*tickets)) : kDash;
}

// Used in two places: the order of the card's shipping lines and the keys of the claim body. The
// names must match the field keys in adminRecordClaimForm(), since a key without a field would be
// sent as an empty text.
const char* const kShippingKeys[] = {"name", "address1", "address2", "city", "state", "zip", "phone"};

// A key that the dialog did not supply gives an empty text, not an error.
QString value(const AdminFieldValues& values, const char* key) {
    return values.value(QString::fromLatin1(key));
}

} // namespace

// Turns the record into finished texts. An optional left unset means that the card has no such
// line, so each one is filled only under its own condition.
AdminGiveawayCard adminGiveawayCard(const AdminGiveaway& g, Timestamp now) {
    AdminGiveawayCard card;
    const Json& row = g.row();
    card.title = g.title();
    card.statusLine = QStringLiteral("%1 \u00b7 %2 tickets").arg(g.status(now)).arg(g.entryCount());
    card.prize = g.prize();
    card.dates =
        QStringLiteral("Starts %1 \u00b7 Ends %2")
            .arg(adminGiveawayDate(rowValue(row, "starts_at")), adminGiveawayDate(rowValue(row, "ends_at")));
    if (const std::optional<double> prizeValue = g.prizeValueUsd())
        card.prizeValue = QStringLiteral("Prize value: ") + dollars(*prizeValue);
    // No cost and a cost of zero are different: none reads "Not recorded", while 0 cents reads
    // "$0.00".
    card.cost = QStringLiteral("Actual prize cost: ") +
                (g.costCents() ? dollars(static_cast<double>(*g.costCents()) / 100.0)
                               : QStringLiteral("Not recorded"));
    if (g.hasWinner()) {
        // All three texts go into one arg() call, which replaces the markers in a single pass.
        // With chained calls a "%2" inside a winner's name would be taken for a marker.
        card.winner = QStringLiteral("Winner: %1 \u00b7 %2/%3 tickets")
                          .arg(g.winnerName().value_or(QStringLiteral("DADAV member")),
                               ticketText(row, "winner_tickets"), ticketText(row, "total_tickets"));
        const std::optional<Json>& channel = g.winnerChannel();
        // There are three cases. No record under the winner's id means not connected, a record
        // without a channel_id means that its details have expired, and a record with one shows
        // title and id. With {"channel_id":"c9"} the missing title falls back to "Connected · c9".
        if (!channel) {
            card.channel = QStringLiteral("YouTube: not connected");
        } else {
            const std::optional<QString> channelId = json::textOrNull(*channel, "channel_id");
            if (!channelId)
                card.channel =
                    QStringLiteral("YouTube: Connected \u2014 channel details expired (29-day retention)");
            else
                card.channel =
                    QStringLiteral("YouTube: %1 \u00b7 %2")
                        .arg(
                            json::textOrNull(*channel, "channel_title").value_or(QStringLiteral("Connected")),
                            *channelId);
            // Reached for any channel record, expired ones included. Without a channel record the
            // line is left out altogether.
            const Json* connected = json::member(*channel, "connected_at");
            card.verified = QStringLiteral("Verified/connected: ") +
                            (connected && !connected->is_null() ? adminDate(*connected)
                                                                : QStringLiteral("date unavailable"));
        }
    }
    if (const std::optional<Json>& claim = g.claim()) {
        const Json* shipping = json::member(*claim, "shipping");
        // A claim without a shipping object yields neither heading nor lines, so the attestation
        // is shown only together with an address.
        if (shipping && shipping->is_object()) {
            card.shippingHeading = json::flag(*claim, "attested_18")
                                       ? QStringLiteral("Shipping \u00b7 18+ attested")
                                       : QStringLiteral("Shipping \u00b7 no age attestation");
            for (const char* key : kShippingKeys) {
                // Missing and empty parts are skipped, so an empty address2 leaves no gap between
                // street and city.
                const QString line = json::textOrNull(*shipping, key).value_or(QString());
                if (!line.isEmpty())
                    card.shipping << line;
            }
        }
    }
    if (const std::optional<QString> tracking = g.tracking())
        card.tracking = QStringLiteral("Tracking: ") + *tracking;
    return card;
}

// Builds the list from top to bottom, so the order of these steps is the order on the card. Moving
// a block moves its buttons.
std::vector<AdminGiveawayButton> adminGiveawayButtons(const AdminGiveaway& g, Timestamp now) {
    using B = AdminGiveawayButton;
    std::vector<B> out;
    if (!g.archived() && g.canArchive(now))
        out.push_back(B::Archive);
    if (g.archived())
        out.push_back(B::Restore);
    out.push_back(B::ShowEntrants);
    out.push_back(B::RecordCost);
    // Once drawn or archived, a giveaway can no longer be edited, switched on or off, deleted or
    // given mail entries.
    const bool editable = !g.drawn() && !g.archived();
    if (editable) {
        out.push_back(B::Edit);
        // Deleting takes two steps: a running giveaway offers only "Turn off", and "Delete
        // giveaway" appears after it has been canceled.
        if (g.canceled()) {
            out.push_back(B::TurnOn);
            out.push_back(B::Delete);
        } else {
            out.push_back(B::TurnOff);
            out.push_back(B::MailEntry);
        }
    }
    // Claim and shipping do not depend on the archive, so an archived giveaway with a claimed
    // prize can still be marked shipped.
    if (g.canClaim()) {
        out.push_back(B::RecordClaim);
        out.push_back(B::SendClaimLink);
    }
    if (g.canShip())
        out.push_back(B::MarkShipped);
    return out;
}

// These texts are also the source of the object names made by adminGiveawayButtonKey(). Rewording
// a label renames the button for whatever looks it up by name.
QString adminGiveawayButtonText(AdminGiveawayButton button) {
    // There is no default label, so a compiler can warn when a new enumerator has no text.
    switch (button) {
    case AdminGiveawayButton::Archive:
        return QStringLiteral("Archive");
    case AdminGiveawayButton::Restore:
        return QStringLiteral("Restore");
    case AdminGiveawayButton::ShowEntrants:
        return QStringLiteral("Show entrants");
    case AdminGiveawayButton::RecordCost:
        return QStringLiteral("Record cost");
    case AdminGiveawayButton::Edit:
        return QStringLiteral("Edit giveaway");
    case AdminGiveawayButton::TurnOff:
        return QStringLiteral("Turn off");
    case AdminGiveawayButton::TurnOn:
        return QStringLiteral("Turn on");
    case AdminGiveawayButton::Delete:
        return QStringLiteral("Delete giveaway");
    case AdminGiveawayButton::MailEntry:
        return QStringLiteral("Record mail entry");
    case AdminGiveawayButton::RecordClaim:
        return QStringLiteral("Record winner claim");
    case AdminGiveawayButton::SendClaimLink:
        return QStringLiteral("Send claim link");
    case AdminGiveawayButton::MarkShipped:
        return QStringLiteral("Mark shipped");
    }
    return {};
}

QString adminGiveawayButtonKey(AdminGiveawayButton button) {
    const QStringList words = adminGiveawayButtonText(button).split(u' ');
    QString key = words.front().toLower();
    // Only the first letter of each later word changes: "Record mail entry" gives "record", then
    // "Mail", then "Entry".
    for (qsizetype i = 1; i < words.size(); ++i)
        key += words[i].left(1).toUpper() + words[i].mid(1);
    return key;
}

AdminEntrantsView adminEntrantsView(const QString& giveawayTitle, const std::vector<Json>& entrants) {
    AdminEntrantsView view;
    view.title = QStringLiteral("Entrants \u00b7 ") + giveawayTitle;
    std::int64_t tickets = 0;
    for (const Json& entrant : entrants) {
        // Each count is cut before it is added, so the total equals the sum of the numbers shown:
        // 12.7 and 2 give 12 + 2 = 14. A missing count adds 0.
        const auto count = static_cast<std::int64_t>(json::numberOrNull(entrant, "tickets").value_or(0));
        tickets += count;
        const std::optional<QString> handle = json::textOrNull(entrant, "handle");
        // Name and handle share one arg() call, and the count follows in its own. Without a handle
        // its place stays empty, which leaves two spaces before the dot.
        view.lines << QStringLiteral("%1 %2 \u00b7 %3 tickets")
                          .arg(json::textOrNull(entrant, "name").value_or(QString()),
                               handle ? QStringLiteral("@") + *handle : QString())
                          .arg(count);
    }
    view.summary = entrants.empty()
                       ? QStringLiteral("No entrants yet.")
                       : QStringLiteral("%1 members \u00b7 %2 tickets").arg(entrants.size()).arg(tickets);
    return view;
}

QString AdminField::shownLabel() const {
    return optional ? label + QStringLiteral(" (optional)") : label;
}

AdminFieldsForm adminMarkShippedForm() {
    // The values follow the member order of the structs: title, intro, fields and attestation, and
    // within a field key, label, initial text, optional and maximum length. The keys are what the
    // matching Extra function looks up.
    return {QStringLiteral("Mark shipped"),
            QStringLiteral(
                "New live winners confirm in DADAV. Earlier stream-based awards require channel verification "
                "by code or an existing YouTube connection. Confirm the prize has shipped; the winner will "
                "receive this tracking information."),
            {{QStringLiteral("tracking"), QStringLiteral("Carrier + tracking number or URL"), {}, true, 200}},
            false};
}

AdminFieldsForm adminRecordClaimForm() {
    // Every key here has its counterpart in kShippingKeys. Only address2 and phone may stay blank,
    // and the closing true marks the form as needing the age attestation.
    return {QStringLiteral("Record winner claim"),
            QStringLiteral("Record the winner\u2019s written age attestation and shipping details."),
            {{QStringLiteral("name"), QStringLiteral("Full name"), {}, false, 200},
             {QStringLiteral("address1"), QStringLiteral("Street address"), {}, false, 200},
             {QStringLiteral("address2"), QStringLiteral("Apt / unit"), {}, true, 200},
             {QStringLiteral("city"), QStringLiteral("City"), {}, false, 100},
             {QStringLiteral("state"), QStringLiteral("State"), {}, false, 100},
             {QStringLiteral("zip"), QStringLiteral("ZIP"), {}, false, 20},
             {QStringLiteral("phone"), QStringLiteral("Phone"), {}, true, 40}},
            true};
}

AdminFieldsForm adminMailEntryForm() {
    // The ID is made as the form is built and takes up all 36 characters that the field allows.
    // Another call makes another ID, so a retry for the same letter has to keep the first one.
    return {QStringLiteral("Record mail entry"),
            QStringLiteral(
                "Each qualifying physical request earns ten base entries plus two bonus entries. Write this "
                "receipt ID on the letter and reuse it when retrying; record each letter once."),
            {{QStringLiteral("handle"), QStringLiteral("Member handle"), {}, false, 60},
             {QStringLiteral("receipt_id"), QStringLiteral("Receipt ID on this letter"),
              QUuid::createUuid().toString(QUuid::WithoutBraces), false, 36}},
            false};
}

AdminFieldsForm adminCostForm(const AdminGiveaway& giveaway) {
    const std::optional<std::int64_t> cents = giveaway.costCents();
    // The stored cost is prefilled in a form that adminGiveawayMoney() accepts again: 1250 cents
    // becomes "12.50". With no cost the field starts blank, and saving it blank sends null.
    return {QStringLiteral("Actual prize cost"),
            QStringLiteral(
                "What DADAV paid, separate from published prize value. Zero means donated; blank clears the "
                "cost."),
            {{QStringLiteral("cost"), QStringLiteral("Cost in USD"),
              cents ? QString::number(static_cast<double>(*cents) / 100.0, 'f', 2) : QString(), true, 100}},
            false};
}

Json adminMarkShippedExtra(const AdminFieldValues& values) {
    // A blank tracking field is sent as an empty text, not as null and not left out.
    return Json{{"tracking", value(values, "tracking").toStdString()}};
}

Json adminRecordClaimExtra(const AdminFieldValues& values) {
    Json shipping = Json::object();
    // All seven keys are written, with an empty text for a value that is absent.
    for (const char* key : kShippingKeys)
        shipping[key] = value(values, key).toStdString();
    // over_18 is a constant and does not come from `values`, so this may be called only after the
    // attestation has been given.
    return Json{{"shipping", std::move(shipping)}, {"over_18", true}};
}

Json adminMailEntryExtra(const AdminFieldValues& values) {
    QString handle = value(values, "handle");
    // One leading at sign is taken off, so "@ann" and "ann" send the same handle. A second one
    // stays: "@@a" becomes "@a".
    if (handle.startsWith(u'@'))
        handle.remove(0, 1);
    return Json{{"mail_bonus", true},
                {"receipt_id", value(values, "receipt_id").toStdString()},
                {"handle", handle.toStdString()}};
}

Json adminCostExtra(const AdminFieldValues& values) {
    // The trim comes first because the money rule refuses spaces, and a field of blanks then
    // counts as empty. Zero is allowed here, unlike for the published prize value.
    const std::optional<double> amount = adminGiveawayMoney(value(values, "cost").trimmed(), true);
    Json extra = Json::object();
    // Rounded and not cut, because 0.29 * 100 is slightly below 29 in binary and a plain cast
    // would give 28. The key is present even for blank text, since the null is what clears the
    // cost.
    extra["cost_cents"] = amount ? Json(static_cast<std::int64_t>(std::llround(*amount * 100.0))) : Json();
    return extra;
}

AdminGiveawayDraft adminGiveawayDraft(const std::optional<AdminGiveaway>& giveaway, Timestamp now) {
    AdminGiveawayDraft draft;
    draft.start = now.toQDateTime().toLocalTime();
    // 604800 seconds are seven days of elapsed time. Across a daylight saving change the clock
    // time of the end therefore differs from that of the start.
    draft.end = draft.start.addSecs(604800);
    if (!giveaway)
        return draft;
    const Json& row = giveaway->row();
    // The editor holds texts, while the row may hold numbers. A number is written as its JSON
    // text, so 12.5 fills the prize value with "12.5", and null or absent gives an empty text.
    const auto text = [&row](const char* key) {
        const Json* v = json::member(row, key);
        if (!v || v->is_null())
            return QString();
        return v->is_string() ? QString::fromStdString(v->get<std::string>())
                              : QString::fromStdString(v->dump());
    };
    draft.title = text("title");
    draft.prize = text("prize");
    draft.prizeValueUsd = text("prize_value_usd");
    draft.imageUrl = text("image_url");
    // An absent or unreadable start keeps the default of `now`.
    if (const std::optional<Timestamp> start = parseLenientIso(text("starts_at")))
        draft.start = start->toQDateTime().toLocalTime();
    // The fallback is counted again from the row's start. The default end set above belongs to
    // `now` and could lie before a later start.
    if (const std::optional<Timestamp> end = parseLenientIso(text("ends_at")))
        draft.end = end->toQDateTime().toLocalTime();
    else
        draft.end = draft.start.addSecs(604800);
    return draft;
}

Json adminGiveawayBody(const AdminGiveawayDraft& draft) {
    // Equal times are refused as well. The checks run in the order dates, image address, money,
    // and the first failure is the one that staff see.
    if (!(draft.end > draft.start))
        throw StateError("End must be after start.");
    if (!draft.imageUrl.isEmpty()) {
        const QUrl url(draft.imageUrl, QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
            throw StateError("Enter a valid image URL.");
    }
    // Zero is refused here because allowZero is left at false. Blank text passes and means that no
    // value is published.
    const std::optional<double> prizeValue = adminGiveawayMoney(draft.prizeValueUsd);
    Json body = Json::object();
    body["title"] = draft.title.toStdString();
    body["prize"] = draft.prize.toStdString();
    // An empty value and an empty address are sent as null, so saving an edit states that they are
    // empty rather than leaving them out.
    body["prize_value_usd"] = prizeValue ? Json(*prizeValue) : Json();
    body["image_url"] = draft.imageUrl.isEmpty() ? Json() : Json(draft.imageUrl.toStdString());
    // The draft is in local time and the body carries instants in UTC with milliseconds, such as
    // "2026-06-15T12:00:00.000Z".
    body["starts_at"] = Timestamp::fromQDateTime(draft.start).toIso(Timestamp::Precision::Millis);
    body["ends_at"] = Timestamp::fromQDateTime(draft.end).toIso(Timestamp::Precision::Millis);
    return body;
}

} // namespace dadav
