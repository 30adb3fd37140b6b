// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/steels.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Turns a lookup result into a comparable value: no steel becomes nullopt, so a miss can be
// checked with the same EXPECT_EQ as a hit, without dereferencing nullptr.
std::optional<QString> keyOf(const Steel* steel) {
    return steel ? std::optional<QString>(steel->key) : std::nullopt;
}

// Keeps two inputs apart: nullptr becomes nullopt, while "" becomes an optional that holds an
// empty string. The case tables use nullptr both for a missing input and for an expected miss.
std::optional<QString> text(const char* utf8) {
    return utf8 ? std::optional<QString>(QString::fromUtf8(utf8)) : std::nullopt;
}

TEST(Steels, TableHoldsTheEightyThreeSteelsInOrderWithSaneValues) {
    // Pins the table order, which matters because the first matching entry wins a lookup. A new
    // steel needs its key here at the same position, and the counts 83 and 84 below have to
    // follow.
    const char* const keys[] = {
        "magnacut", "s30v",     "s35vn",      "s45vn",        "s90v",        "s110v",    "m390",    "20cv",
        "204p",     "elmax",    "cruwear",    "pd1",          "4v",          "m4",       "maxamet", "k390",
        "rex45",    "vanax",    "lc200n",     "h1",           "aeb-l",       "nitro-v",  "d2",      "154cm",
        "vg10",     "n690",     "zdp189",     "1095",         "8cr13mov",    "spy27",    "bd1n",    "10v",
        "magnamax", "cpm-154",  "3v",         "a2",           "o1",          "5160",     "1084",    "w2",
        "52100",    "sleipner", "k340",       "vanadis-4e",   "hap40",       "sg2",      "vg-max",  "aus-8",
        "aus-10",   "niolox",   "n680",       "dc53",         "cts-xhp",     "12c27",    "m2",      "s125v",
        "cpm-d2",   "zwear",    "apex-ultra", "aogami-super", "shirogami-2", "9cr18mov", "14c28n",  "440c",
        "440a",     "7cr17mov", "8cr14mov",   "3cr13",        "vg1",         "bg42",     "1075",    "ar-rpm9",
        "k110",     "4cr13mov", "14116",      "420hc",        "m398",        "s60v",     "15v",     "rex121",
        "vanadis8", "zmax",     "ztuff"};
    // Has to stop the test on a mismatch: the loop runs to steels().size() and indexes keys with
    // it, so a longer table would read past the array.
    ASSERT_EQ(steels().size(), std::size(keys));
    const QSet<QString> families{QStringLiteral("stainless_powder"), QStringLiteral("stainless_ingot"),
                                 QStringLiteral("tool_powder"),      QStringLiteral("tool_ingot"),
                                 QStringLiteral("carbon"),           QStringLiteral("specialty")};
    // Exactly six hex digits after the "#", so a tint with its own alpha digits fails.
    const QRegularExpression tint(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    for (std::size_t i = 0; i < steels().size(); ++i) {
        const Steel& s = steels()[i];
        SCOPED_TRACE(s.key.toStdString());
        EXPECT_EQ(s.key, QString::fromUtf8(keys[i]));
        EXPECT_TRUE(families.contains(s.family));
        EXPECT_LE(s.hrcLow, s.hrcHigh);
        for (const double score : s.vector()) {
            EXPECT_GE(score, 0.0);
            EXPECT_LE(score, 10.0);
        }
        EXPECT_TRUE(tint.match(s.tint).hasMatch());
        EXPECT_FALSE(s.name.isEmpty());
        EXPECT_FALSE(s.description.isEmpty());
        EXPECT_FALSE(s.aliases.isEmpty());
        // Stops before value(), which gives a default-constructed Steel for an absent key and
        // would only show up as a puzzling empty name.
        ASSERT_TRUE(steelByKey().contains(s.key));
        EXPECT_EQ(steelByKey().value(s.key).name, s.name);
    }
    // With each table key found above, an equal count shows that the hash holds no further
    // entries.
    EXPECT_EQ(steelByKey().size(), 83);
    // Guards back(), which is undefined on an empty span. The total is the 83 steels plus one
    // entry that has only a name.
    ASSERT_EQ(steelIdentities().size(), 84u);
    EXPECT_EQ(steelIdentities().back().name, QStringLiteral("10Cr15MoV"));
}

TEST(Steels, RowsKeepTheirValuesScoresAndTints) {
    // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the test.
    const Steel& magnacut = steelByKey().value(QStringLiteral("magnacut"));
    EXPECT_EQ(magnacut.name, QStringLiteral("CPM MagnaCut"));
    EXPECT_EQ(magnacut.family, QStringLiteral("stainless_powder"));
    EXPECT_EQ(magnacut.hrcLow, 62);
    EXPECT_EQ(magnacut.hrcHigh, 64);
    // The order is edge, toughness, corrosion, sharpenability. The outer parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(magnacut.vector(), (std::array<double, 4>{8.0, 8.5, 9.0, 6.5}));
    // The low 24 bits are the tint's six digits, 7CF7D4, and the top byte is the opaque alpha, FF.
    EXPECT_EQ(magnacut.tintColor(), 0xFF7CF7D4u);
    EXPECT_EQ(steelByKey().value(QStringLiteral("1095")).tintColor(), 0xFFB36F00u);

    const Steel& maxamet = steelByKey().value(QStringLiteral("maxamet"));
    EXPECT_EQ(maxamet.vector(), (std::array<double, 4>{9.8, 2.5, 3.0, 1.5}));
    EXPECT_EQ(maxamet.description, QStringLiteral("Stupid hard. Chips if you breathe on it. Cuts forever."));
    EXPECT_EQ(steelByKey().value(QStringLiteral("h1")).family, QStringLiteral("specialty"));

    // The three names of one steel carry one set of values.
    for (const char* twin : {"20cv", "204p"}) {
        const Steel& s = steelByKey().value(QString::fromUtf8(twin));
        const Steel& m390 = steelByKey().value(QStringLiteral("m390"));
        EXPECT_EQ(s.vector(), m390.vector()) << twin;
        EXPECT_EQ(s.hrcLow, m390.hrcLow) << twin;
        EXPECT_EQ(s.hrcHigh, m390.hrcHigh) << twin;
        EXPECT_EQ(s.tint, m390.tint) << twin;
        EXPECT_EQ(s.family, m390.family) << twin;
    }
}

TEST(Steels, ResolveIgnoresCaseBlanksUnderscoresHyphensAndFullStops) {
    struct Case {
        const char* text;
        const char* key; // nullptr: none
    };
    // Folding only drops separators and case, so "1.4116" becomes "14116" and "\tD2 " becomes
    // "d2". The CPM prefix stays significant: "CPM D2" folds to "cpmd2" and must reach cpm-d2, not
    // d2. Blank text folds to nothing and must match no entry.
    const Case cases[] = {
        {"CPM-MagnaCut", "magnacut"},
        {"cpm_magnacut", "magnacut"},
        {"Magna Cut", "magnacut"},
        {"S35 VN", "s35vn"},
        {"s.35.vn", "s35vn"},
        {"\tD2 ", "d2"},
        {"D-2", "d2"},
        {"CPM D2", "cpm-d2"},
        {"154 CM", "154cm"},
        {"CPM 154", "cpm-154"},
        {"BÖHLER M390", "m390"},
        {"Bohler M390", "m390"}, // by name
        {"Micro-Melt PD #1", "pd1"},
        {"1.4116", "14116"},
        {"10Cr15MoV", nullptr}, // a name only, no steel
        {"unobtainium", nullptr},
        {"  ", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyOf(resolveSteel(text(c.text))), text(c.key)) << c.text;
}

// Guards against clashes between rows. Since the first match wins, an alias that folds to the same
// text as a spelling of an earlier steel would resolve to that one, and the later row fails here.
TEST(Steels, EverySpellingOfTheTableResolvesToItsOwnSteel) {
    for (const Steel& steel : steels()) {
        QStringList spellings = steel.aliases;
        spellings << steel.key << steel.name << steel.name.toUpper();
        for (const QString& spelling : spellings)
            EXPECT_EQ(keyOf(resolveSteel(spelling)), steel.key) << spelling.toStdString();
    }
}

TEST(Steels, DisplayNamesTypedSteelsAndDropsPlaceholders) {
    struct Case {
        const char* text;
        const char* display; // nullptr: none
    };
    // "-" folds to nothing and so matches no identity, yet it isn't empty text; only the
    // placeholder check keeps it from being shown. Unmatched text loses its outer blanks but keeps
    // the inner ones, as in "Mystery Steel X".
    const Case cases[] = {
        {"N/A", nullptr},
        {"\u2014", nullptr},
        {" Unknown ", nullptr},
        {"TBD", nullptr},
        {"?", nullptr},
        {"-", nullptr},
        {"   ", nullptr},
        {nullptr, nullptr},
        {"BÖHLER M390", "Bohler M390"},
        {"s35vn", "CPM S35VN"},
        {"10CR15MOV", "10Cr15MoV"},
        {"  Mystery Steel X ", "Mystery Steel X"},
        {"n.a.", "n.a."}, // not a placeholder word, and no steel
    };
    for (const Case& c : cases)
        EXPECT_EQ(steelDisplay(text(c.text)), text(c.display)) << c.text;
    // Stops on nullptr, since the next line dereferences the result.
    ASSERT_NE(resolveSteelIdentity(QStringLiteral("10cr15mov")), nullptr);
    EXPECT_EQ(resolveSteelIdentity(QStringLiteral("10cr15mov"))->key, QStringLiteral("10cr15mov"));
    EXPECT_EQ(resolveSteelIdentity(QStringLiteral(" \t ")), nullptr);
}

TEST(Steels, NamesStoredIdentitiesAndKeepsOtherTextAsTyped) {
    struct Case {
        const char* text;
        const char* name;
    };
    // Unlike steelDisplay, an unmatched text comes back untouched: "N/A" isn't dropped and "
    // Mystery X " keeps its outer blanks. Blanks still don't hinder a match, so " s35vn " gives
    // the full name.
    const Case cases[] = {
        {"m390", "Bohler M390"},        {"s35vn", "CPM S35VN"},
        {"CPM-S35VN", "CPM S35VN"},     {" s35vn ", "CPM S35VN"},
        {"10cr15mov", "10Cr15MoV"},     {"N/A", "N/A"},
        {" Mystery X ", " Mystery X "}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(steelName(QString::fromUtf8(c.text)), QString::fromUtf8(c.name)) << c.text;
}

TEST(HandleMaterials, ResolveByKeyNameOrAlias) {
    // Stops on a wrong size, because front() and back() need a non-empty span.
    ASSERT_EQ(handleMaterials().size(), 9u);
    EXPECT_EQ(handleMaterials().front().key, QStringLiteral("titanium"));
    EXPECT_EQ(handleMaterials().back().key, QStringLiteral("wood"));
    struct Case {
        const char* text;
        const char* key;
    };
    // "Carbon_Fiber" and the key "carbon-fiber" both fold to "carbonfiber". "Aluminium" has a
    // letter more than the key "aluminum", so folding alone can't join them and the row has to
    // list that spelling.
    const Case cases[] = {
        {"TI-6AL-4V", "titanium"},
        {"brass", "copper"},
        {"Carbon_Fiber", "carbon-fiber"},
        {"G 10", "g10"},
        {"Aluminium", "aluminum"},
        {"Steel Handle", "stainless"},
        {"pearl", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Material* m = resolveMaterial(text(c.text));
        EXPECT_EQ(m ? std::optional<QString>(m->key) : std::nullopt, text(c.key)) << c.text;
    }
    // Compares addresses, not keys: the lookup has to return a pointer into the same storage that
    // handleMaterials() spans, and an alias shared with an earlier row fails.
    for (const Material& material : handleMaterials())
        for (const QString& alias : material.aliases)
            EXPECT_EQ(resolveMaterial(alias), &material) << alias.toStdString();
    EXPECT_EQ(resolveMaterial(QStringLiteral("copper"))->tintColor(), 0xFFFF8A4Cu);
}

} // namespace
} // namespace dadav
