// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "data/knife.h"
#include "features/selling/listing_texts.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;

// One venue of the sheet, in chip order.
struct ListingVenue {
    QString key;
    QString label;
    QString hint;
    bool titleBlock = false;
};
[[nodiscard]] const std::vector<ListingVenue>& listingVenues();
// The 31 codes the currency drop-down offers, in its order.
[[nodiscard]] const QStringList& listingCurrencies();

// A number's shortest decimal text that keeps a fractional part: 120 gives "120.0".
[[nodiscard]] QString listingPriceText(double amount);

// The full-width button of the case view.
struct CaseButton {
    QString label;
    bool enabled = false;
};

// The cross-post sheet without its widgets: the case listing and the venue texts of one item. The
// sheet makes one per opening; a save that ends after it has gone changes nothing and calls nobody.
class CrossPostController final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::optional<CaseListingValues> initialListing;
        std::optional<bool> profileIsPublic;
        std::function<void(const CaseListingValues&)> onListingChanged;
    };

    CrossPostController(ProviderContainer& container, Knife item, Options options,
                        Clock& clock = Clock::system(), QObject* parent = nullptr);

    [[nodiscard]] const Knife& item() const { return m_item; }
    [[nodiscard]] const QString& venue() const { return m_venue; }
    [[nodiscard]] const ListingVenue& currentVenue() const;
    void chooseVenue(const QString& key);

    // Shared by both views.
    [[nodiscard]] const QString& priceText() const { return m_priceText; }
    void setPriceText(const QString& text);
    [[nodiscard]] const QString& currency() const { return m_currency; }
    void setCurrency(const QString& code);
    // The drop-down's entries: a code outside the 31 first, as the item holds it.
    [[nodiscard]] QStringList currencyChoices() const;

    // The sell view's options.
    [[nodiscard]] const QString& shipping() const { return m_shipping; }
    [[nodiscard]] const QString& payment() const { return m_payment; }
    [[nodiscard]] const QString& notes() const { return m_notes; }
    [[nodiscard]] bool trades() const { return m_trades; }
    void setShipping(const QString& text);
    void setPayment(const QString& text);
    void setNotes(const QString& text);
    void setTrades(bool on);
    [[nodiscard]] GeneratedListing texts() const;

    // The case view.
    [[nodiscard]] bool available() const { return m_available; }
    void setAvailable(bool on);
    [[nodiscard]] const QString& askKind() const { return m_askKind; }
    void setAskKind(const QString& kind);
    [[nodiscard]] const QString& askNote() const { return m_askNote; }
    void setAskNote(const QString& text);
    [[nodiscard]] const std::optional<QString>& listedAt() const { return m_listedAt; }
    [[nodiscard]] bool saving() const { return m_saving; }

    [[nodiscard]] bool profilePublic() const;
    [[nodiscard]] bool ownPhoto() const;
    [[nodiscard]] bool sold() const { return m_item.soldAt.has_value(); }
    [[nodiscard]] bool canList() const;
    [[nodiscard]] bool switchEnabled() const { return m_available || canList(); }
    // None while the button is hidden.
    [[nodiscard]] std::optional<CaseButton> caseButton() const;
    QCoro::Task<void> save();

    // "title", "body" or empty.
    [[nodiscard]] const QString& copiedBlock() const { return m_copied; }
    // Puts the block's text through `copy` and marks it for 1500 ms.
    void copy(const QString& block, const std::function<void(const QString&)>& copy);

Q_SIGNALS:
    void changed();
    // A snack bar: "Listing saved." or "Couldn't save: <error>".
    void toast(const QString& text, bool error);

private:
    void selection();

    ProviderContainer& m_container;
    Knife m_item;
    Options m_options;
    Clock& m_clock;
    QString m_venue = QStringLiteral("case");
    QString m_priceText;
    QString m_currency;
    QString m_shipping = QStringLiteral("Shipped CONUS");
    QString m_payment = QStringLiteral("PayPal G&S");
    QString m_notes;
    QString m_askNote;
    bool m_trades = false;
    bool m_available = false;
    QString m_askKind;
    std::optional<QString> m_listedAt;
    bool m_saving = false;
    QString m_copied;
};

} // namespace dadav
