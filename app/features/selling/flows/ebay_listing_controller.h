// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "features/selling/ebay_records.h"
#include "features/vault/currency_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

namespace ebay_listing_text {
inline const QString kSectionLabel = QStringLiteral("EBAY LISTING");
inline const QString kStatusUnavailable = QStringLiteral("eBay status is unavailable.");
inline const QString kNotSwitchedOn = QStringLiteral("eBay listing is not switched on for this deployment.");
inline const QString kConnectFirst = QStringLiteral("Connect your eBay account before creating a draft.");
inline const QString kConnect = QStringLiteral("Connect eBay \u2192");
inline const QString kDraftFirst = QStringLiteral("Draft first. Nothing becomes buyable until the separate "
                                                  "Publish confirmation after eBay accepts the draft.");
inline const QString kNoCategory = QStringLiteral("Server will require a category");
inline const QString kEnterBelow = QStringLiteral("Enter below");
// Begins with a space because shipWeightText appends it straight to the number, as in "6 oz
// including packaging".
inline const QString kOzIncludingPackaging = QStringLiteral(" oz including packaging");
inline const QString kLoadingCurrency =
    QStringLiteral("Loading your display currency and exchange rates\u2026");
inline const QString kPublishCurrency = QStringLiteral("This is the currency eBay will publish.");
inline const QString kRetryCurrency = QStringLiteral("Retry currency lookup");
inline const QString kWeightLabel = QStringLiteral("Shipping weight (oz)");
inline const QString kWeightHelp = QStringLiteral("Saved to this listing, not the vault item.");
inline const QString kTypeLabel = QStringLiteral("Type");
inline const QString kNotesLabel = QStringLiteral("Extra listing notes (optional)");
inline const QString kTermsLabel = QStringLiteral("LISTING TERMS");
inline const QString kSetupWarning = QStringLiteral(
    "Drafting works now, but eBay still needs account policies and a ship-from location before publish.");
inline const QString kFinishSetup = QStringLiteral("Finish eBay setup in Settings \u2192");
inline const QString kLive = QStringLiteral("This piece is live on eBay.");
inline const QString kViewListing = QStringLiteral("View the listing \u2197");
inline const QString kCreateDraft = QStringLiteral("Create draft on eBay");
inline const QString kCreatingDraft = QStringLiteral("Creating draft\u2026");
inline const QString kDraftNote = QStringLiteral(
    "Copies this item and its photos to eBay. Photo links may be public before you publish. The offer stays "
    "unpublished in Seller Hub until you choose Publish.");
inline const QString kOptInDraft =
    QStringLiteral("One-time Business Policies opt-in is required on eBay before this draft can publish.");
inline const QString kPublish = QStringLiteral("Publish to eBay \u2192");
inline const QString kPublishing = QStringLiteral("Publishing\u2026");
inline const QString kPublishTitle = QStringLiteral("Publish this eBay listing?");
inline const QString kPublishText = QStringLiteral(
    "Publishing creates a real, buyable listing for real buyers and can mean real eBay fees. If someone buys "
    "it, "
    "you are expected to ship it. This is separate from the unpublished draft you already made.");
inline const QString kPublishCancel = QStringLiteral("Cancel");
inline const QString kPublishYes = QStringLiteral("Yes, publish it");
inline const QString kLoadCurrencyFirst =
    QStringLiteral("Load your display currency before creating an eBay draft.");
// Shown for draft failures other than an ApiException. The request may have taken effect although
// no usable answer came back, hence the advice to look before repeating it.
inline const QString kDraftInterrupted =
    QStringLiteral("Request interrupted. Check Seller Hub before trying again.");
inline const QString kPublishNetwork = QStringLiteral("Network error \u2014 the draft was not published.");
inline const QString kCurrencyFailed =
    QStringLiteral("Your DADAV display currency could not be loaded, so the price was left blank. Retry "
                   "before creating a draft.");
} // namespace ebay_listing_text

// The type aspect's values, in their order.
inline const std::array<QString, 8> kEbayTypeAspects = {
    QStringLiteral("Folding Knife"),   QStringLiteral("Fixed Blade Knife"),
    QStringLiteral("Multi-Tool"),      QStringLiteral("Pocket Knife"),
    QStringLiteral("Automatic Knife"), QStringLiteral("Balisong/Butterfly"),
    QStringLiteral("Machete"),         QStringLiteral("Sword")};

// A price as typed: a finite decimal number above 0 and at most 1,000,000; none otherwise.
[[nodiscard]] std::optional<double> ebayListingPrice(const QString& text);

// The listing sheet without a window: the currency load, the one-time preselection of the listing
// terms, the draft and the separately confirmed publish. The sheet's texts go in through the
// setters; after every wait the result is applied only while the sheet is shown and the same member
// is signed in.
class EbayListingController final : public QObject {
    Q_OBJECT
public:
    // The values double as indexes into m_terms, so adding or reordering one also means changing
    // the array size and the initializer in receiveState.
    enum class Term { Fulfillment, Payment, Returns, Location };

    // The two reads of the currency load (the currency repository's, or a test's).
    struct CurrencySource {
        // Awaited first; its result is the currency the price is suggested in. A read reports
        // failure by throwing, which loadCurrency catches.
        std::function<QCoro::Task<QString>()> displayCurrency;
        // Called only after displayCurrency has answered, so a failed currency lookup asks for no
        // rates.
        std::function<QCoro::Task<CurrencyRates>()> rates;
    };

    EbayListingController(ProviderContainer& container, Knife item, CurrencySource currency,
                          QObject* parent = nullptr);
    // Over the window's currency repository.
    EbayListingController(ProviderContainer& container, Knife item, QObject* parent = nullptr);

    [[nodiscard]] const Knife& item() const { return m_item; }
    [[nodiscard]] const std::optional<QString>& category() const { return m_category; }
    [[nodiscard]] const QString& condition() const { return m_condition; }
    [[nodiscard]] bool typeWanted() const;
    [[nodiscard]] std::optional<std::int64_t> shipWeightOz() const;
    // The preview's values: title, category, condition, ship weight.
    [[nodiscard]] QString categoryText() const;
    [[nodiscard]] QString shipWeightText() const;

    // The first connection state the sheet sees picks each term that has exactly one choice.
    void receiveState(const EbayConnectionState& state);
    // True from the first receiveState on, whatever that state held, so it does not mean that a
    // term was picked.
    [[nodiscard]] bool seeded() const { return m_seeded; }
    [[nodiscard]] const std::optional<QString>& term(Term term) const;
    void chooseTerm(Term term, std::optional<QString> id);
    void chooseType(std::optional<QString> type);
    [[nodiscard]] const std::optional<QString>& type() const { return m_type; }

    // The three text setters store the input as it stands and do not emit changed(). Parsing waits
    // until draftListing, so an invalid price is reported there and not while typing.
    void setPriceText(const QString& text) { m_price = text; }
    void setWeightText(const QString& text) { m_weight = text; }
    void setNotesText(const QString& text) { m_notes = text; }
    [[nodiscard]] const QString& priceText() const { return m_price; }

    [[nodiscard]] bool currencyLoading() const { return m_currencyLoading; }
    // Can be true together with a known currency: when only the rates failed, drafting with a
    // typed price is still possible.
    [[nodiscard]] bool currencyFailed() const { return m_currencyFailed; }
    [[nodiscard]] const std::optional<QString>& currency() const { return m_currency; }
    [[nodiscard]] const std::optional<QString>& currencyNote() const { return m_currencyNote; }
    [[nodiscard]] QString priceLabel() const;
    [[nodiscard]] QString priceHelp() const;

    // Shared by drafting and publishing, so neither can start while the other runs.
    [[nodiscard]] bool busy() const { return m_busy; }
    // The latest failure text from drafting, publishing or sign-in. Drafting clears it once the
    // price is accepted, publishing as soon as it starts.
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<EbayDraft>& draft() const { return m_draft; }
    [[nodiscard]] const std::optional<EbayPublishResult>& published() const { return m_published; }
    // Looks at the currency and at running work but not at the price, so draftListing can still
    // refuse when this is true.
    [[nodiscard]] bool canDraft() const { return !m_busy && !m_currencyLoading && m_currency.has_value(); }
    // The draft itself must also report that it can be published; one returned with blockers does
    // not.
    [[nodiscard]] bool canPublish() const { return m_draft && m_draft->canPublish() && !m_busy; }

    // At start and from "Retry currency lookup".
    QCoro::Task<void> loadCurrency();
    // Checks the currency, then the price, then sends one request. A refusal sets error() and
    // plays the error haptic without sending anything; a call while busy returns silently.
    QCoro::Task<void> draftListing();
    // After the member said "Yes, publish it".
    QCoro::Task<void> publish();
    // The sign-in sheet closed with `status` (none: closed without one).
    void connectEnded(const std::optional<QString>& status);
    // The sheet is closing: nothing changes any more.
    void close() { m_shown = false; }

Q_SIGNALS:
    // Carries no data, so listeners read the getters again. It can fire more than once in a load,
    // and priceSuggested comes before the final one.
    void changed();
    // A suggested price to write into the price field.
    void priceSuggested(const QString& text);

private:
    [[nodiscard]] bool current() const;
    void playError();

    // Held by reference, so the container has to outlive the controller.
    ProviderContainer& m_container;
    // Must stay declared ahead of m_category and m_condition, which are computed from it; members
    // are initialised in declaration order.
    Knife m_item;
    CurrencySource m_source;
    // The member signed in at construction, not updated afterwards. This id also goes along with
    // the draft and publish requests.
    std::optional<QString> m_member;
    std::optional<QString> m_category;
    QString m_condition;
    QString m_price;
    QString m_weight;
    QString m_notes;
    std::optional<QString> m_type;
    std::array<std::optional<QString>, 4> m_terms;
    bool m_seeded = false;
    // Stays true if the sheet is closed during a request, since the end of the request then leaves
    // the controller alone.
    bool m_busy = false;
    // Goes from true to false in close() and is not set back, so one controller serves one showing
    // of the sheet.
    bool m_shown = true;
    // Starts true so that drafting is refused before the first loadCurrency call and not only
    // while one runs.
    bool m_currencyLoading = true;
    bool m_currencyFailed = false;
    // Empty throughout a load, even once the code is known; it is set when the rates have arrived
    // or failed.
    std::optional<QString> m_currency;
    std::optional<QString> m_currencyNote;
    std::optional<QString> m_error;
    // Kept when publishing fails, so publish() can be tried again with the same offer.
    std::optional<EbayDraft> m_draft;
    std::optional<EbayPublishResult> m_published;
};

} // namespace dadav
