// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/selling/ebay_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;

namespace ebay_panel_text {
inline const QString kTitle = QStringLiteral("eBay account");
inline const QString kChecking = QStringLiteral("Checking eBay connection\u2026");
inline const QString kUnavailable = QStringLiteral("Connection status is unavailable.");
inline const QString kNotYetAvailable = QStringLiteral("Not yet available");
inline const QString kConnected = QStringLiteral("Connected");
inline const QString kConnect = QStringLiteral("Connect eBay \u2192");
inline const QString kDisconnect = QStringLiteral("Disconnect");
inline const QString kRetry = QStringLiteral("Retry");
inline const QString kNoteConfigured =
    QStringLiteral("Connecting lets DADAV prepare listings on your eBay account. Nothing is ever published "
                   "without you confirming it.");
inline const QString kNoteSwitchedOff =
    QStringLiteral("Listing straight to eBay is built but is not switched on for this deployment yet.");
inline const QString kDisconnectTitle = QStringLiteral("Disconnect eBay?");
inline const QString kDisconnectText =
    QStringLiteral("DADAV forgets your token, so listing stops working until you reconnect. Nothing already "
                   "listed on eBay is "
                   "touched.");
inline const QString kDisconnectRevoke = QStringLiteral(
    "To revoke DADAV on eBay\u2019s side too, use eBay \u2192 Account \u2192 Third-party app access.");
inline const QString kDisconnectCancel = QStringLiteral("Cancel");
inline const QString kDisconnectYes = QStringLiteral("Yes, disconnect");

inline const QString kSetupTitle = QStringLiteral("Selling setup");
inline const QString kReadyToList = QStringLiteral("Ready to list");
inline const QString kSetupIntro =
    QStringLiteral("eBay needs shipping, payment and returns policies plus a location before publishing. "
                   "DADAV can create them "
                   "once from your ship-from address; every policy remains editable on eBay.");
inline const QString kOptInNeeded = QStringLiteral("One-time Business Policies opt-in needed on eBay first.");
inline const QString kOpenSellerHub = QStringLiteral("Open eBay Seller Hub \u2197");
inline const QString kStreet = QStringLiteral("Street address");
inline const QString kCity = QStringLiteral("City");
inline const QString kRegion = QStringLiteral("State / province");
inline const QString kPostcode = QStringLiteral("ZIP / postcode");
inline const QString kCountry = QStringLiteral("Country");
inline const QString kSettingUp = QStringLiteral("Setting up on eBay\u2026");
inline const QString kUpdateAddress = QStringLiteral("Update ship-from address");
inline const QString kSetUp = QStringLiteral("Set up my eBay policies");
inline const QString kNoItem = QStringLiteral(
    "Add a vault item first; eBay setup uses one owned item to authorize the account-level request.");
inline const QString kOptInFirst =
    QStringLiteral("Opt in to Business Policies on eBay first \u2014 see below.");
inline const QString kAlreadySetUp = QStringLiteral("Everything was already set up.");
} // namespace ebay_panel_text

// The legacy preference of a ship-from copy on the device: only ever removed.
inline const QString kLegacyEbayShipFromKey = QStringLiteral("ebay_ship_from");
// The Seller Hub account page on the eBay site.
inline const QString kEbaySellerHubUrl = QStringLiteral("https://www.ebay.com/sh/acc");

struct EbayCountry {
    QString code;
    QString name;
    friend bool operator==(const EbayCountry&, const EbayCountry&) = default;
};

// The countries offered, in their order; a `current` code outside them stands first, named by itself.
[[nodiscard]] std::vector<EbayCountry> ebayCountryChoices(const QString& current);
// "On eBay now: 1 shipping · 1 payment · 1 returns · 1 location."
[[nodiscard]] QString ebaySetupSummary(const EbayConnectionState& state);

// The connection panel's two actions without a window.
class EbayConnectionPanelController final : public QObject {
    Q_OBJECT
public:
    explicit EbayConnectionPanelController(ProviderContainer& container, QObject* parent = nullptr);

    // The sign-in sheet gave `status`: the state is read again; the snack bar's sentence.
    QString signInEnded(const QString& status);
    // After the member said yes: forgets the connection. Answers the snack bar's text of a web-API
    // failure (none on success); any other failure passes on. Throws nothing else for another
    // member: a call for someone who is no longer signed in is refused by the client's guard.
    QCoro::Task<std::optional<QString>> disconnect();

private:
    ProviderContainer& m_container;
};

// The selling setup below a connected account: the ship-from form, filled once from the stored
// address, and the one setup request.
class EbaySetupPanelController final : public QObject {
    Q_OBJECT
public:
    enum class Field { Street, City, Region, Postcode };

    EbaySetupPanelController(ProviderContainer& container, EbayConnectionState state,
                             std::optional<QString> itemId, QObject* parent = nullptr);

    // Once, when the panel is first shown: removes the legacy preference and fills the form from the
    // stored address unless the member typed first.
    void start();
    // A later state (after a refresh) changes the badge and the button, never the form.
    void setState(EbayConnectionState state);
    void setItemId(std::optional<QString> itemId);

    void edit(Field field, const QString& text);
    void chooseCountry(const QString& code);

    [[nodiscard]] const QString& field(Field field) const;
    [[nodiscard]] const QString& country() const { return m_country; }
    [[nodiscard]] std::vector<EbayCountry> countries() const { return ebayCountryChoices(m_country); }
    [[nodiscard]] bool edited() const { return m_edited; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& note() const { return m_note; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const EbayConnectionState& state() const { return m_state; }
    [[nodiscard]] const std::optional<QString>& itemId() const { return m_itemId; }

    [[nodiscard]] bool complete() const;
    [[nodiscard]] bool canRun() const;
    [[nodiscard]] QString actionLabel() const;
    [[nodiscard]] QString summary() const { return ebaySetupSummary(m_state); }

    // Nothing without an item, a complete form, or while running. A web-API failure shows its
    // message; any other failure passes on (busy is cleared all the same).
    QCoro::Task<void> run();
    // The panel is going: nothing changes any more.
    void close() { m_shown = false; }

Q_SIGNALS:
    void changed();
    // The form's texts were set from the stored address (the widgets refill their fields).
    void filled();

private:
    ProviderContainer& m_container;
    EbayConnectionState m_state;
    std::optional<QString> m_itemId;
    QString m_fields[4];
    QString m_country = QStringLiteral("US");
    bool m_edited = false;
    bool m_busy = false;
    bool m_shown = true;
    bool m_started = false;
    std::optional<QString> m_note;
    std::optional<QString> m_error;
};

} // namespace dadav
