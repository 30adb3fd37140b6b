// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/communications_history.h"

#include "features/admin/admin_date.h"
#include "features/admin/admin_repository.h"
#include "features/admin/newsletter/admin_email_text.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Turns the state of the send history into a request path, and the JSON that comes back into
// display strings. The state methods only change fields; path() then builds the address from them.
// The view functions read JSON through field(), which gives null for a missing key, so an
// incomplete row yields fallback text instead of an exception. communicationsWho() and
// communicationsTime() are shared by the dispatch list, the opened dispatch and the recipient
// cells.
const QString kDash = QStringLiteral("\u2014");
const QString kDot = QStringLiteral(" \u00b7 ");

// Gives a reference into row, or to one shared null when row is not an object or lacks the key.
// The caller must keep row alive while using the result.
const Json& field(const Json& row, std::string_view key) {
    static const Json none;
    if (!row.is_object())
        return none;
    const auto found = row.find(key);
    return found == row.end() ? none : *found;
}

// As received; nothing for a missing or null value.
QString shown(const Json& row, std::string_view key) {
    return jsonValueText(field(row, key), QStringLiteral(", "));
}

// Null and missing both become the dash; an empty string is not null and goes through
// jsonValueText().
QString shownOrDash(const Json& row, std::string_view key) {
    const Json& value = field(row, key);
    return value.is_null() ? kDash : jsonValueText(value, QStringLiteral(", "));
}

} // namespace

// The recipient page and the opened dispatch belong to the old list, so they are dropped along
// with the page number.
void CommunicationsHistoryState::chooseType(const QString& choice) {
    type = choice;
    page = 1;
    recipientPage = 1;
    selectedId.reset();
    selectedChannel.reset();
}

// Recipients start at page 1 for the newly opened dispatch, while the list's own page stays where
// it was.
void CommunicationsHistoryState::open(const QString& id, const QString& channel) {
    selectedId = id;
    selectedChannel = channel;
    recipientPage = 1;
}

void CommunicationsHistoryState::close() {
    selectedId.reset();
    selectedChannel.reset();
    recipientPage = 1;
}

QString CommunicationsHistoryState::path() const {
    // adminQuery writes "?name=value"; every pair after the first joins with "&".
    const auto pair = [](const char* name, const QString& value) -> QString {
        // mid(1) cuts the "?" that adminQuery() writes, so "?page=2" becomes "&page=2".
        return u'&' + adminQuery(QString::fromLatin1(name), value).mid(1);
    };
    QString out = QStringLiteral("/api/admin/communications") + adminQuery(QStringLiteral("type"), type) +
                  pair("page", QString::number(page)) + QStringLiteral("&limit=50") +
                  pair("recipientPage", QString::number(recipientPage));
    // The channel and id pairs are added together and only while a dispatch is open; without them
    // the path asks for the list alone.
    if (selectedId)
        out += pair("channel", selectedChannel.value_or(QString())) + pair("id", *selectedId);
    return out;
}

const std::vector<CommunicationsTypeChoice>& communicationsTypeChoices() {
    static const std::vector<CommunicationsTypeChoice> choices{
        {QStringLiteral("Email & SMS"), QStringLiteral("all")},
        {QStringLiteral("Email"), QStringLiteral("email")},
        {QStringLiteral("SMS"), QStringLiteral("sms")}};
    return choices;
}

// Looks the member up by id in profiles. With {"id":"b","display_name":null,"handle":"bo"}, the id
// "b" gives "bo"; an id without a row gives the id itself.
QString communicationsWho(const Json& profiles, const Json& memberId) {
    if (memberId.is_null())
        return QStringLiteral("System");
    const QString id = jsonValueText(memberId, QStringLiteral(", "));
    if (profiles.is_array()) {
        for (const Json& profile : profiles) {
            // Both ids are compared as text, so their JSON types need not match.
            if (shown(profile, "id") != id)
                continue;
            // The order sets the preference: a display name that is not a string falls through to
            // the handle.
            for (const char* key : {"display_name", "handle"}) {
                const Json& name = field(profile, key);
                if (name.is_string())
                    return QString::fromStdString(name.get<std::string>());
            }
            // The first row with this id decides; later duplicates are not looked at.
            break;
        }
    }
    return id;
}

QString communicationsTime(const Json& row, std::string_view key) {
    return adminDate(field(row, key));
}

// List rows use camelCase keys such as createdAt and sentBy, unlike the opened dispatch, which
// uses sent_by and completed_at.
CommunicationsDispatchView communicationsDispatchView(const Json& row, const Json& profiles) {
    CommunicationsDispatchView view;
    view.id = shown(row, "id");
    view.channel = shown(row, "channel");
    view.title = shown(row, "title");
    view.kinds = shown(row, "channel") + kDot + shown(row, "audience") + kDot + shown(row, "status");
    view.counts = shown(row, "sent") + QStringLiteral(" sent") + kDot + shown(row, "failed") +
                  QStringLiteral(" failed") + kDot + shown(row, "recipients") + QStringLiteral(" recipients");
    view.created = communicationsTime(row, "createdAt") + QStringLiteral(" \u00b7 By ") +
                   communicationsWho(profiles, field(row, "sentBy"));
    // Left unset when the time is null or missing, so a caller can tell an unscheduled dispatch
    // from one with an unreadable time.
    if (!field(row, "scheduledAt").is_null())
        view.scheduled = QStringLiteral("Scheduled ") + communicationsTime(row, "scheduledAt");
    return view;
}

CommunicationsSelectedView communicationsSelectedView(const Json& selected, const Json& profiles) {
    CommunicationsSelectedView view;
    // A null, missing or empty subject is taken to mean a text message, whatever the channel says.
    const Json& subject = field(selected, "subject");
    view.subject = subject.is_null() || (subject.is_string() && subject.get<std::string>().empty())
                       ? QStringLiteral("SMS message")
                       : shown(selected, "subject");
    view.kinds =
        shown(selected, "channel") + kDot + shown(selected, "status") + kDot + shown(selected, "audience");
    view.sentBy = QStringLiteral("Sent by ") + communicationsWho(profiles, field(selected, "sent_by")) +
                  QStringLiteral(" \u00b7 Completed ") + communicationsTime(selected, "completed_at");
    const Json& html = field(selected, "body_html");
    const Json& text = field(selected, "body");
    // Stored HTML wins over the text body whenever it is a string, and is reduced to plain text
    // before display.
    if (html.is_string())
        view.body = adminEmailText(QString::fromStdString(html.get<std::string>()));
    else if (text.is_string())
        view.body = QString::fromStdString(text.get<std::string>());
    else
        view.body = QStringLiteral("No message body stored.");
    return view;
}

// The order must match kCommunicationsRecipientHeaders, because cells and headers are paired by
// position. A row without user_id shows "System" in the first cell.
QStringList communicationsRecipientCells(const Json& row, const Json& profiles) {
    return {communicationsWho(profiles, field(row, "user_id")),
            shownOrDash(row, "destination"),
            shownOrDash(row, "status"),
            shownOrDash(row, "provider_id"),
            shownOrDash(row, "error"),
            communicationsTime(row, "updated_at")};
}

} // namespace dadav
