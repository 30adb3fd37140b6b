// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// What the send history shows: the channel filter, both pages and the dispatch opened. Every change
// makes a new request path; nothing here is sent or changed on the server.
struct CommunicationsHistoryState {
    QString type = QStringLiteral("all");
    std::int64_t page = 1;
    std::int64_t recipientPage = 1;
    std::optional<QString> selectedId;
    std::optional<QString> selectedChannel;

    // The drop-down: a new filter starts again on page 1 with nothing opened.
    void chooseType(const QString& choice);
    // "View message & recipients" on a dispatch row.
    void open(const QString& id, const QString& channel);
    // "Close message".
    void close();
    void toRecipientPage(std::int64_t asked) { recipientPage = asked; }
    // The dispatch list's pager keeps the opened dispatch.
    void toPage(std::int64_t asked) { page = asked; }

    // "/api/admin/communications?type=…&page=…&limit=50&recipientPage=…[&channel=…&id=…]".
    [[nodiscard]] QString path() const;
    friend bool operator==(const CommunicationsHistoryState&, const CommunicationsHistoryState&) = default;
};

// The drop-down's choices: label and value.
struct CommunicationsTypeChoice {
    QString label;
    QString value;
};
[[nodiscard]] const std::vector<CommunicationsTypeChoice>& communicationsTypeChoices();

// Who a member id names in the answer's `profiles`: the display name, else the handle, else the id;
// "System" for null.
[[nodiscard]] QString communicationsWho(const Json& profiles, const Json& memberId);

// A local "YYYY-MM-DD HH:MM", "—" when missing or unparseable.
[[nodiscard]] QString communicationsTime(const Json& row, std::string_view key);

// The lines of one dispatch row of the list.
struct CommunicationsDispatchView {
    QString id;
    QString channel;
    QString title;
    QString kinds;   // channel · audience · status
    QString counts;  // "<sent> sent · <failed> failed · <recipients> recipients"
    QString created; // "<createdAt> · By <who>"
    std::optional<QString> scheduled;
};
[[nodiscard]] CommunicationsDispatchView communicationsDispatchView(const Json& row, const Json& profiles);

// The opened dispatch.
struct CommunicationsSelectedView {
    QString subject; // "SMS message" without one
    QString kinds;   // channel · status · audience
    QString sentBy;  // "Sent by <who> · Completed <time>"
    QString body;    // the stored HTML as plain text, else the text body, else "No message body stored."
};
[[nodiscard]] CommunicationsSelectedView communicationsSelectedView(const Json& selected,
                                                                    const Json& profiles);

inline const QStringList kCommunicationsRecipientHeaders{
    QStringLiteral("Recipient"),   QStringLiteral("Destination"), QStringLiteral("Status"),
    QStringLiteral("Provider ID"), QStringLiteral("Error"),       QStringLiteral("Updated")};
[[nodiscard]] QStringList communicationsRecipientCells(const Json& row, const Json& profiles);

} // namespace dadav
