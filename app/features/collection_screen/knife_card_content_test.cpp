// SPDX-License-Identifier: GPL-3.0-or-later
// The item card's texts, chips and colours for one record.
#include "features/collection_screen/knife_card_content.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// A two-entry stand-in of the steel and material tables, with one word for "unknown".
const KnifeCardVocabulary& smallVocabulary() {
    // Static, so the reference returned stays valid after the call.
    static const KnifeCardVocabulary vocabulary{
        .steelDisplay = [](const std::optional<QString>& text) -> std::optional<QString> {
            const QString t = text.value_or(QString()).trimmed();
            if (t.isEmpty() || t.toLower() == u"unknown")
                return std::nullopt;
            // The comparison ignores case, but text without an entry comes back with its own
            // casing: "Mystery 9" stays "Mystery 9".
            return t.toLower() == u"magnacut" ? QStringLiteral("CPM MagnaCut") : t;
        },
        .steelTint = [](const std::optional<QString>& text) -> std::optional<std::uint32_t> {
            if (text && text->trimmed().toLower() == u"magnacut")
                return 0xFF7C4DFFu;
            return std::nullopt;
        },
        .materialTint = [](const std::optional<QString>& text) -> std::optional<std::uint32_t> {
            // Case is ignored here but spaces are not trimmed, unlike in steelTint: "Titanium"
            // matches, " titanium" would not.
            if (text && text->toLower() == u"titanium")
                return 0xFFB0BEC5u;
            return std::nullopt;
        },
    };
    return vocabulary;
}

// Sets only the id and the two names. Each test then fills in the fields it is about, and the rest
// keep the defaults of Knife.
Knife base() {
    Knife k;
    k.id = QStringLiteral("k1");
    k.brand = QStringLiteral("Chris Reeve");
    k.model = QStringLiteral("Sebenza 31");
    return k;
}

TEST(KnifeCardContent, AmountIsTheCurrentValueInDollarsElseThePriceInItsCurrency) {
    struct Case {
        const char* name;
        std::optional<double> value;
        std::optional<double> price;
        const char* currency;
        const char* amount;
    };
    // The first row shows that presence decides, not size: a value of 0.0 still wins over a price
    // of 120. In the second, 450.5 is written in dollars although the purchase currency is EUR.
    // The yen row drops the fraction, so 12000.4 becomes 12,000.
    const Case cases[] = {
        {"zero value is shown, not the price", 0.0, 120.0, "USD", "$0"},
        {"value, even for a euro purchase", 450.5, 300.0, "EUR", "$450.50"},
        {"price in its own currency", std::nullopt, 300.0, "EUR", "\u20AC300"},
        {"whole yen", std::nullopt, 12000.4, "JPY", "\u00A512,000"},
        {"neither", std::nullopt, std::nullopt, "USD", "\u2014"},
    };
    for (const Case& c : cases) {
        Knife k = base();
        k.currentValue = c.value;
        k.purchasePrice = c.price;
        k.purchaseCurrency = QString::fromUtf8(c.currency);
        // The expected texts are decoded from UTF-8 because the euro, yen and dash signs lie
        // outside ASCII. The case name is printed on failure to tell which row broke.
        EXPECT_EQ(knifeCardContent(k, false, smallVocabulary()).amount, QString::fromUtf8(c.amount))
            << c.name;
    }
}

// The rows sit on both sides of the limit: 0 and 1 give no badge, 2 is the first that does, and 12
// checks a number of two digits.
TEST(KnifeCardContent, QuantityBadgeOnlyAboveOne) {
    for (const auto& [quantity, badge] :
         std::vector<std::pair<int, std::optional<QString>>>{{0, std::nullopt},
                                                             {1, std::nullopt},
                                                             {2, QStringLiteral("\u00D72")},
                                                             {12, QStringLiteral("\u00D712")}}) {
        Knife k = base();
        k.quantity = quantity;
        EXPECT_EQ(knifeCardContent(k, false, smallVocabulary()).quantityBadge, badge) << quantity;
    }
}

TEST(KnifeCardContent, SteelChipAndTintsFollowTheVocabularies) {
    struct Case {
        const char* name;
        const char* steel;
        std::optional<QString> material;
        std::optional<QString> chip;
        std::uint32_t steelColor;
        std::uint32_t accent;
    };
    // The rows cover a match, a word for unknown, blanks and text without an entry. A blank
    // material is settled by knifeCardContent itself, while "Bone" reaches the vocabulary and gets
    // none back; both end in cyan. "Mystery 9" keeps its chip although it has no tint.
    const Case cases[] = {
        {"known steel and material", "magnacut", QStringLiteral("Titanium"), QStringLiteral("CPM MagnaCut"),
         0xFF7C4DFFu, 0xFFB0BEC5u},
        {"a word for unknown", "Unknown", std::nullopt, std::nullopt, kCardCyan, kCardCyan},
        {"blank", "   ", QStringLiteral("  "), std::nullopt, kCardCyan, kCardCyan},
        {"as typed, in cyan", "Mystery 9", QStringLiteral("Bone"), QStringLiteral("Mystery 9"), kCardCyan,
         kCardCyan},
    };
    for (const Case& c : cases) {
        Knife k = base();
        k.bladeSteel = QString::fromUtf8(c.steel);
        k.handleMaterial = c.material;
        const KnifeCardContent card = knifeCardContent(k, false, smallVocabulary());
        EXPECT_EQ(card.steel, c.chip) << c.name;
        EXPECT_EQ(card.steelColor, c.steelColor) << c.name;
        EXPECT_EQ(card.accent, c.accent) << c.name;
        // No best-in-show week is set in these records, so the chips row depends on the steel chip
        // alone.
        EXPECT_EQ(card.hasChips(), c.chip.has_value()) << c.name;
    }
}

// The plain record is checked first for the neutral border, then the same record is marked, so the
// amber border must come from the favourite flag. The pending mark comes from the argument and not
// from the record.
TEST(KnifeCardContent, FavouriteBestInShowAndPendingMarks) {
    Knife k = base();
    EXPECT_EQ(knifeCardContent(k, false, smallVocabulary()).border, kCardNeutralBorder);
    k.isFavorite = true;
    k.bestInShowWeek = QStringLiteral("2026-12-07");
    const KnifeCardContent card = knifeCardContent(k, true, smallVocabulary());
    EXPECT_EQ(card.brand, QStringLiteral("CHRIS REEVE"));
    EXPECT_EQ(card.model, QStringLiteral("Sebenza 31"));
    EXPECT_TRUE(card.favorite);
    EXPECT_EQ(card.border, 0x66FFAB00u); // amber at 40%, also without a cover
    EXPECT_FALSE(card.coverUrl);
    EXPECT_TRUE(card.pending);
    // The stored ISO date 2026-12-07 becomes a label with the month's short name and no leading
    // zero on the day.
    EXPECT_EQ(card.bestInShowTooltip, QStringLiteral("Week of Dec 7, 2026"));
    EXPECT_TRUE(card.hasChips()); // the badge alone keeps the row
}

// Leaves out the third argument, so these cards go through the default vocabulary and the real
// tables.
TEST(KnifeCardContent, TheAppsVocabularyIsTheSteelAndMaterialTables) {
    Knife k = base();
    // Both texts differ from the table's own wording: the hyphenated steel must still give the
    // display name "CPM MagnaCut", and the alloy name "6Al4V" must lead to titanium.
    k.bladeSteel = QStringLiteral("CPM-MagnaCut");
    k.handleMaterial = QStringLiteral("6Al4V");
    const KnifeCardContent card = knifeCardContent(k, false);
    EXPECT_EQ(card.steel, QStringLiteral("CPM MagnaCut"));
    EXPECT_EQ(card.steelColor, 0xFF7CF7D4u);
    EXPECT_EQ(card.accent, 0xFF00E5FFu); // titanium

    k.bladeSteel = QStringLiteral("unknown");
    k.handleMaterial = QStringLiteral("Ironwood");
    const KnifeCardContent other = knifeCardContent(k, false);
    EXPECT_EQ(other.steel, std::nullopt);
    // The wood tint differs from the cyan fallback, so this value can only come from a match in
    // the material table.
    EXPECT_EQ(other.accent, 0xFFB36F00u); // wood
}

// A default-built vocabulary holds three empty functions, and calling an empty std::function
// throws. The test passes through the checks that avoid such a call: the steel is only trimmed,
// and even "titanium" gets no tint of its own.
TEST(KnifeCardContent, WithoutAVocabularyTheSteelShowsAsTypedInCyan) {
    Knife k = base();
    k.bladeSteel = QStringLiteral(" S45VN ");
    k.handleMaterial = QStringLiteral("titanium");
    const KnifeCardContent card = knifeCardContent(k, false, KnifeCardVocabulary{});
    EXPECT_EQ(card.steel, QStringLiteral("S45VN"));
    EXPECT_EQ(card.steelColor, kCardCyan);
    EXPECT_EQ(card.accent, kCardCyan);
}

} // namespace
} // namespace dadav
