// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the giveaway management screen and its dialogs show and send, as plain code: the card's
// lines and buttons, the entrants summary, the fields dialogs' values and the editor's body.

#include "features/admin/admin_image_files.h"
#include "features/admin/giveaways/admin_giveaway.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

struct AdminGiveawayCard {
    QString title;
    QString statusLine; // "<status> · <n> tickets"
    QString prize;
    QString dates;
    std::optional<QString> prizeValue;
    QString cost;
    std::optional<QString> winner;
    std::optional<QString> channel;
    std::optional<QString> verified;
    std::optional<QString> shippingHeading;
    QStringList shipping;
    std::optional<QString> tracking;
};
[[nodiscard]] AdminGiveawayCard adminGiveawayCard(const AdminGiveaway& giveaway, Timestamp now);

enum class AdminGiveawayButton {
    Archive,
    Restore,
    ShowEntrants,
    RecordCost,
    Edit,
    TurnOff,
    TurnOn,
    Delete,
    MailEntry,
    RecordClaim,
    SendClaimLink,
    MarkShipped,
};
// The card's buttons in display order.
[[nodiscard]] std::vector<AdminGiveawayButton> adminGiveawayButtons(const AdminGiveaway& giveaway,
                                                                    Timestamp now);
[[nodiscard]] QString adminGiveawayButtonText(AdminGiveawayButton button);
// The button's object name: its text in camel case ("Record mail entry" -> "recordMailEntry").
[[nodiscard]] QString adminGiveawayButtonKey(AdminGiveawayButton button);

// The entrants dialog: "<n> members · <t> tickets" and one line per entrant; "No entrants yet."
// alone when there are none.
struct AdminEntrantsView {
    QString title;
    QString summary;
    QStringList lines;
};
[[nodiscard]] AdminEntrantsView adminEntrantsView(const QString& giveawayTitle,
                                                  const std::vector<Json>& entrants);

// One field of a fields dialog.
struct AdminField {
    QString key;
    QString label;
    QString initial;
    bool optional = false;
    int maxLength = 0;
    // The label as shown: " (optional)" added for an optional field.
    [[nodiscard]] QString shownLabel() const;
};
struct AdminFieldsForm {
    QString title;
    QString intro;
    std::vector<AdminField> fields;
    bool attestation = false;
};
[[nodiscard]] AdminFieldsForm adminMarkShippedForm();
[[nodiscard]] AdminFieldsForm adminRecordClaimForm();
// A fresh receipt id (random UUID version 4) each time.
[[nodiscard]] AdminFieldsForm adminMailEntryForm();
[[nodiscard]] AdminFieldsForm adminCostForm(const AdminGiveaway& giveaway);

using AdminFieldValues = QMap<QString, QString>;
// The extra body keys each fields dialog sends with its action.
[[nodiscard]] Json adminMarkShippedExtra(const AdminFieldValues& values);
[[nodiscard]] Json adminRecordClaimExtra(const AdminFieldValues& values);
[[nodiscard]] Json adminMailEntryExtra(const AdminFieldValues& values);
// `cost_cents`: null for blank text, else the amount in cents (halves away from zero). Throws
// FormatError for a text the money rule refuses.
[[nodiscard]] Json adminCostExtra(const AdminFieldValues& values);

// The editor's state as it opens and the body its save sends.
struct AdminGiveawayDraft {
    QString title;
    QString prize;
    QString prizeValueUsd;
    QString imageUrl;
    QDateTime start; // local time
    QDateTime end;
};
[[nodiscard]] AdminGiveawayDraft adminGiveawayDraft(const std::optional<AdminGiveaway>& giveaway,
                                                    Timestamp now);
// The save's checks and body, texts already trimmed; throws StateError "End must be after start.",
// StateError "Enter a valid image URL." or the money rule's FormatError.
[[nodiscard]] Json adminGiveawayBody(const AdminGiveawayDraft& draft);

inline const QString kAdminGiveawayImageLimitError = kAdminImageLimitError;
inline constexpr qint64 kAdminGiveawayImageMaxBytes = kAdminImageMaxBytes;
inline const QStringList kAdminGiveawayImageExtensions = kAdminImageExtensions;

} // namespace dadav
