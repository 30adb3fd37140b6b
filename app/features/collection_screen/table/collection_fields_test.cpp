// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_fields.h"

#include "core/errors/errors.h"
#include "features/collection_screen/table/collection_table_fixture.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::shared;
using test::tablePiece;

// Pins down the layout of the column catalogue and the conversions between a stored value, its
// edit text and a typed value. One test fixes the order of the catalogue, the next adds the
// columns that items bring with their own specs, and the last two run tables of rows through input
// and parse. `column` looks a key up in the catalogue and names it in the failure when it is not
// there; its references point into the catalogue, which is built once.
const CollectionField& column(const char* key) {
    const CollectionField* f = catalogueField(QString::fromLatin1(key));
    EXPECT_NE(f, nullptr) << key;
    return *f;
}

TEST(CollectionFieldsTest, CatalogueHasFixedColumnsThenSpecsThenSystemColumns) {
    const auto& all = collectionFields();
    // The 65 fixed columns and 13 system columns make 78, so one more means at least one spec
    // column. The indexes used below, up to 65 from the front and 14 from the back, are then in
    // range.
    ASSERT_GT(all.size(), 78u);
    EXPECT_EQ(all[0].key, u"brand");
    EXPECT_EQ(all[64].key, u"weight_g");
    EXPECT_EQ(all[65].key.left(5), u"spec:");
    // The 14th from the end sits right before the 13 system columns, so this and the check of
    // index 65 mark both ends of the spec run.
    EXPECT_EQ(all[all.size() - 14].key.left(5), u"spec:");
    EXPECT_EQ(all[all.size() - 13].key, u"inventory_no");
    EXPECT_EQ(all.back().key, u"provenance_item_id");
    for (std::size_t i = all.size() - 13; i < all.size(); ++i) {
        EXPECT_EQ(all[i].cellType, CollectionCellType::Readonly);
        EXPECT_EQ(all[i].group, u"System / market");
    }
    EXPECT_EQ(collectionFieldsFor({}).size(), all.size());

    const CollectionField& lumens = column("spec:max_lumens");
    EXPECT_EQ(lumens.label, u"Max lumens (lm)");
    EXPECT_EQ(lumens.group, u"Flashlight specs");
    EXPECT_EQ(lumens.cellType, CollectionCellType::Number);
    EXPECT_EQ(lumens.category, u"flashlight");
    EXPECT_TRUE(column("spec:emitter").help->startsWith(u"Suggestions: Luminus SST-40, "));
    EXPECT_TRUE(column("spec:emitter").help->endsWith(u". Custom values allowed."));
    EXPECT_EQ(column("spec:usb_c_charging").cellType, CollectionCellType::Toggle);
    // The first field column belongs to the first category of the item field table.
    EXPECT_EQ(all[65].category, u"flashlight");

    EXPECT_EQ(column("category").options.size(), 16u);
    // The first text is the stored key, which parse accepts; the second is the label.
    EXPECT_EQ(column("category").options[1],
              std::make_pair(QStringLiteral("pen"), QStringLiteral("Pen / Pencil")));
    EXPECT_EQ(column("box_condition").options[0].second, u"Mint");
    EXPECT_EQ(column("sold_currency").options.size(), 31u);
    EXPECT_EQ(column("blade_steel").category, u"knife");
    EXPECT_TRUE(column("notes").multiline);
    EXPECT_TRUE(column("quantity").required);
}

TEST(CollectionFieldsTest, AdditionalSpecColumnsFollowEachItem) {
    Knife first = tablePiece(QStringLiteral("a"), QStringLiteral("A"));
    // max_lumens is already a catalogue column, so of these three only blade_hq and zz_layers
    // bring a column of their own.
    first.specs = Json{{"blade_hq", 3}, {"max_lumens", 900}, {"zz_layers", Json{{"core", "vg10"}}}};
    Knife second = tablePiece(QStringLiteral("b"), QStringLiteral("B"));
    second.specs = Json{{"blade_hq", "tall"}, {"a_note", true}};
    const auto fields = collectionFieldsFor({shared(first), shared(second)});
    // blade_hq is in both items but counts once: a_note, blade_hq and zz_layers make the three, in
    // that order by key. The indexing below needs this count, hence the assert.
    ASSERT_EQ(fields.size(), collectionFields().size() + 3);
    const CollectionField& note = fields[fields.size() - 3];
    const CollectionField& hq = fields[fields.size() - 2];
    const CollectionField& layers = fields.back();
    EXPECT_EQ(note.key, u"spec:a_note");
    EXPECT_EQ(note.cellType, CollectionCellType::Toggle);
    EXPECT_EQ(hq.label, u"Blade Hq");
    EXPECT_EQ(hq.group, u"Additional specs");
    EXPECT_EQ(hq.cellType, CollectionCellType::Text); // the last item decides
    EXPECT_EQ(hq.help, u"Additional specification retained from this item.");
    // The shared column is Text because the second item holds "tall". Asked for the first item
    // alone, its 3 makes the column Number.
    EXPECT_EQ(collectionFieldForItem(hq, first).cellType, CollectionCellType::Number);
    EXPECT_EQ(layers.cellType, CollectionCellType::Readonly);
    EXPECT_EQ(layers.help, u"Read-only structured specification; preserved without changes.");
    EXPECT_EQ(collectionFieldForItem(column("brand"), first).key, u"brand");
}

TEST(CollectionFieldsTest, InputIsTheEditText) {
    Knife k = tablePiece(QStringLiteral("a"), QStringLiteral("Benchmade"));
    // Lengths are stored in millimetres and edited in inches: 63.5 / 25.4 = 2.5 and 3.175 / 25.4 =
    // 0.125. Weight goes from grams to ounces: 113.4 / 28.35 = 4.
    k.bladeLengthMm = 63.5;
    k.handleLengthMm = 76.2;
    k.bladeThicknessMm = 3.175;
    k.weightG = 113.4;
    k.purchasePrice = 120.0;
    k.currentValue = 0.1;
    k.quantity = 2;
    k.tags = QStringList{QStringLiteral("edc"), QStringLiteral("gift")};
    k.opener = QStringLiteral("thumb stud, flipper");
    k.labels = {KnifeLabel{QStringLiteral("l1"), QStringLiteral("Grail")}};
    // A converted measure drops an empty fraction (76.2 mm gives "3"), while a plain real keeps a
    // digit after the point ("120.0"). Labels are written by name, not by id.
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"blade_length_mm", "2.5"},
        {"handle_length_mm", "3"},
        {"blade_thickness_mm", "0.125"},
        {"weight_g", "4"},
        {"purchase_price", "120.0"},
        {"current_value", "0.1"},
        {"quantity", "2"},
        {"tags", "edc, gift"},
        {"opener", "thumb stud, flipper"},
        {"is_favorite", "false"},
        {"variant", ""},
        {"showcase_hidden", ""},
        {"category", "knife"},
        {"labels", "Grail"},
        {"year_of_make", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column(c.key).input(k), QString::fromUtf8(c.text)) << c.key;
}

// One row of the parse table. A null `refusal` means the text must be accepted and give
// `expected`; otherwise `expected` is not looked at.
struct ParseCase {
    const char* key;
    QString text;
    Json expected;       // when accepted
    const char* refusal; // when refused
};

TEST(CollectionFieldsTest, ParseGivesTypedValuesOrTheColumnsSentence) {
    // Several rows sit on a limit. 2147483647 is the largest signed 32-bit integer and passes; one
    // more is refused with the column's usual sentence. A public note is measured after trimming:
    // 284 characters with four outer spaces leave 280 and pass, 281 letters do not. Notes keep
    // their blanks, while a blank brand counts as missing. For the toggle, empty text gives null
    // and "yes" gives false.
    const ParseCase cases[] = {
        {"blade_length_mm", QStringLiteral("2.5"), 63.5, nullptr},
        {"blade_thickness_mm", QStringLiteral("0.125"), 3.175, nullptr},
        {"weight_g", QStringLiteral(" 1 "), 28.35, nullptr},
        {"blade_length_mm", QString(), nullptr, nullptr},
        {"quantity", QStringLiteral("12"), 12, nullptr},
        {"quantity", QStringLiteral("0"), nullptr, "Quantity must be a whole number of at least 1."},
        {"quantity", QString(), nullptr, "Quantity is required."},
        {"year_of_make", QStringLiteral("1.5"), nullptr, "Year made must be a non-negative whole number."},
        {"year_of_make", QStringLiteral("2147483647"), 2147483647, nullptr},
        {"year_of_make", QStringLiteral("2147483648"), nullptr,
         "Year made must be a non-negative whole number."},
        {"quantity", QStringLiteral("1e300"), nullptr, "Quantity must be a whole number of at least 1."},
        {"purchase_price", QStringLiteral("-3"), nullptr, "Paid must be a non-negative number."},
        {"purchase_price", QStringLiteral("abc"), nullptr, "Paid must be a non-negative number."},
        {"purchase_price", QStringLiteral("inf"), nullptr, "Paid must be a non-negative number."},
        {"purchase_price", QStringLiteral("1e3"), 1000.0, nullptr},
        {"acquired_date", QStringLiteral("2024-2-01"), nullptr,
         "Date acquired must be a real date in YYYY-MM-DD format."},
        {"acquired_date", QStringLiteral("2023-02-30"), nullptr,
         "Date acquired must be a real date in YYYY-MM-DD format."},
        {"acquired_date", QStringLiteral("2024-02-29"), "2024-02-29", nullptr},
        {"purchase_currency", QStringLiteral("usd"), nullptr,
         "Purchase currency must be a supported currency code, such as USD."},
        {"sold_currency", QStringLiteral("ISK"), "ISK", nullptr},
        {"category", QStringLiteral("Knife"), nullptr, "Choose a valid Category."},
        {"category", QStringLiteral("knife"), "knife", nullptr},
        {"box_condition", QStringLiteral("Mint"), nullptr, "Choose a valid Box condition."},
        {"sub_vault_id", QStringLiteral("any-id"), "any-id", nullptr},
        {"source_url", QStringLiteral("ftp://example.com/x"), nullptr,
         "Source link must be an http or https URL."},
        {"source_url", QStringLiteral("word"), nullptr, "Source link must be an http or https URL."},
        {"source_url", QStringLiteral("https://example.com/a"), "https://example.com/a", nullptr},
        {"public_note", QString(281, u'a'), nullptr, "Public story must be 280 characters or fewer."},
        {"public_note", QStringLiteral("  ") + QString(280, u'a') + QStringLiteral("  "),
         QString(280, u'a').toStdString(), nullptr},
        {"tags", QStringLiteral(" a, ,b ,, "), Json::array({"a", "b"}), nullptr},
        {"tags", QString(), Json::array(), nullptr},
        {"opener", QString(), nullptr, nullptr},
        {"notes", QStringLiteral("   "), "   ", nullptr},
        {"brand", QStringLiteral("  "), nullptr, "Brand is required."},
        {"is_favorite", QStringLiteral("true"), true, nullptr},
        {"is_favorite", QStringLiteral("yes"), false, nullptr},
        {"is_favorite", QString(), nullptr, nullptr},
    };
    for (const ParseCase& c : cases) {
        const CollectionField& f = column(c.key);
        if (c.refusal) {
            try {
                (void)f.parse(c.text);
                ADD_FAILURE() << c.key << " accepted " << c.text.toStdString();
            } catch (const FormatError& error) {
                EXPECT_STREQ(error.what(), c.refusal) << c.key;
            }
            continue;
        }
        // A refusal is not caught here, so an unexpected FormatError ends the test at this row.
        const Json value = f.parse(c.text);
        EXPECT_EQ(value, c.expected) << c.key << " " << c.text.toStdString();
        // JSON numbers compare equal across integer and real (12 == 12.0), so the type is checked
        // on its own: a quantity must be an integer and a price of 1e3 a real.
        EXPECT_EQ(value.type(), c.expected.type()) << c.key;
    }
}

} // namespace
} // namespace dadav
