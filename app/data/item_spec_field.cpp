// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/item_spec_field.h"

#include "data/record_reads.h"

#include <nlohmann/json.hpp>

#include <array>

namespace dadav {

namespace {

using T = ItemSpecFieldType;

constexpr QStringView kEmitters[] = {u"Luminus SST-40", u"SFT-40",       u"Nichia 519A",  u"Nichia B35AM",
                                     u"Osram W2",       u"Cree XHP70.3", u"Cree XP-L HI", u"SFN55.2"};
constexpr QStringView kBatteries[] = {u"18650", u"21700", u"14500",  u"18350",
                                      u"AA",    u"AAA",   u"CR123A", u"Built-in Li-ion"};
constexpr QStringView kSwitches[] = {u"Tail clicky", u"Tail forward-clicky", u"Side switch",
                                     u"Dual switch", u"Tactical tail",       u"Rotary",
                                     u"Twist head",  u"Magnetic ring"};
constexpr QStringView kFirmware[] = {u"Anduril 2",     u"Anduril 1",     u"NarsilM",
                                     u"Stock ramping", u"Stock stepped", u"Dual switch"};
constexpr QStringView kReflectors[] = {u"Smooth (SMO)", u"Orange peel (OP)", u"TIR optic", u"Textured",
                                       u"None (mule)"};
constexpr QStringView kLenses[] = {u"Plastic", u"Glass", u"AR-coated glass", u"Mineral glass",
                                   u"Film / filter"};
constexpr QStringView kBeams[] = {u"Flood", u"Throw", u"Hybrid", u"Mule"};

constexpr QStringView kMovements[] = {u"Automatic",    u"Manual wind",  u"Quartz",
                                      u"Solar quartz", u"Spring Drive", u"Mecha-quartz"};
constexpr QStringView kCrystals[] = {u"Sapphire", u"Mineral", u"Acrylic/Hesalite",
                                     u"Sapphire-coated mineral"};
constexpr QStringView kStraps[] = {u"Bracelet", u"Leather", u"Rubber", u"NATO", u"Mesh", u"Integrated"};
constexpr QStringView kBezels[] = {u"Fixed", u"Dive (uni)", u"GMT (bi)", u"Internal", u"Smooth"};

constexpr QStringView kPenTypes[] = {u"Fountain", u"Ballpoint",         u"Rollerball",
                                     u"Gel",      u"Mechanical pencil", u"Multi-pen"};
constexpr QStringView kNibSizes[] = {u"EF", u"F", u"M", u"B", u"Stub 1.1", u"Flex"};
constexpr QStringView kNibMaterials[] = {u"Steel", u"Gold 14k", u"Gold 18k", u"Titanium"};
constexpr QStringView kFilling[] = {u"Cartridge/converter", u"Piston", u"Vacuum",
                                    u"Eyedropper",          u"Click",  u"Twist"};
constexpr QStringView kCaps[] = {u"Screw cap", u"Snap cap", u"Capless/retractable"};

constexpr QStringView kCompositions[] = {u"Silver .999", u"Silver .925", u"Gold .9999", u"Copper",
                                         u"Clad",        u"Brass",       u"Nickel"};
constexpr QStringView kGrades[] = {u"MS-70", u"MS-69", u"MS-65",       u"AU-58",
                                   u"XF-45", u"VF-30", u"Raw/ungraded"};
constexpr QStringView kGraders[] = {u"PCGS", u"NGC", u"ANACS", u"Raw"};

constexpr QStringView kInserts[] = {u"Standard wick", u"Butane insert", u"Arc insert", u"Thunderbird"};
constexpr QStringView kFinishes[] = {u"Brushed chrome", u"High polish", u"Matte",
                                     u"Brass",          u"Copper",      u"Titanium-coated"};

constexpr QStringView kMultitoolSteels[] = {u"154CM", u"S30V", u"420HC", u"MagnaCut", u"12C27"};
constexpr QStringView kPliers[] = {u"Needlenose", u"Blunt nose", u"Spring-loaded", u"None"};

const ItemSpecField kFlashlight[] = {
    {u"emitter", u"Emitter", T::Combobox, {}, kEmitters},
    {u"max_lumens", u"Max lumens", T::Number, u"lm", {}},
    {u"candela", u"Candela", T::Number, u"cd", {}},
    {u"throw_m", u"Throw", T::Number, u"m", {}},
    {u"battery", u"Battery", T::Combobox, {}, kBatteries},
    {u"switch_type", u"Switch type", T::Combobox, {}, kSwitches},
    {u"ui_firmware", u"UI / firmware", T::Combobox, {}, kFirmware},
    {u"reflector", u"Reflector", T::Combobox, {}, kReflectors},
    {u"lens", u"Lens", T::Combobox, {}, kLenses},
    {u"beam", u"Beam", T::Combobox, {}, kBeams},
    {u"usb_c_charging", u"USB-C charging", T::Toggle, {}, {}},
    {u"tint_cct", u"Tint / CCT", T::Text, {}, {}},
};

const ItemSpecField kWatch[] = {
    {u"movement", u"Movement", T::Combobox, {}, kMovements},
    {u"caliber", u"Caliber", T::Text, {}, {}},
    {u"case_diameter_mm", u"Case diameter", T::Number, u"mm", {}},
    {u"case_thickness_mm", u"Case thickness", T::Number, u"mm", {}},
    {u"lug_to_lug_mm", u"Lug to lug", T::Number, u"mm", {}},
    {u"lug_width_mm", u"Lug width", T::Number, u"mm", {}},
    {u"crystal", u"Crystal", T::Combobox, {}, kCrystals},
    {u"water_resistance_m", u"Water resistance", T::Number, u"m", {}},
    {u"bracelet_strap", u"Bracelet / strap", T::Combobox, {}, kStraps},
    {u"bezel", u"Bezel", T::Combobox, {}, kBezels},
    {u"complications", u"Complications", T::Text, {}, {}},
};

const ItemSpecField kPen[] = {
    {u"pen_type", u"Pen type", T::Combobox, {}, kPenTypes},
    {u"nib_size", u"Nib size", T::Combobox, {}, kNibSizes},
    {u"nib_material", u"Nib material", T::Combobox, {}, kNibMaterials},
    {u"filling_system", u"Filling system", T::Combobox, {}, kFilling},
    {u"cap_style", u"Cap style", T::Combobox, {}, kCaps},
    {u"refill", u"Refill", T::Text, {}, {}},
};

const ItemSpecField kCoin[] = {
    {u"year", u"Year", T::Number, {}, {}},
    {u"mint_mark", u"Mint mark", T::Text, {}, {}},
    {u"composition", u"Composition", T::Combobox, {}, kCompositions},
    {u"denomination", u"Denomination", T::Text, {}, {}},
    {u"grade", u"Grade", T::Combobox, {}, kGrades},
    {u"graded_by", u"Graded by", T::Combobox, {}, kGraders},
    {u"mintage", u"Mintage", T::Number, {}, {}},
    {u"diameter_mm", u"Diameter", T::Number, u"mm", {}},
};

const ItemSpecField kZippo[] = {
    {u"insert", u"Insert", T::Combobox, {}, kInserts},
    {u"date_code", u"Date code", T::Text, {}, {}},
    {u"finish", u"Finish", T::Combobox, {}, kFinishes},
    {u"sleeve_material", u"Sleeve material", T::Text, {}, {}},
    {u"windproof", u"Windproof", T::Toggle, {}, {}},
};

const ItemSpecField kMultitool[] = {
    {u"tool_count", u"Tool count", T::Number, {}, {}},
    {u"primary_blade_steel", u"Primary blade steel", T::Combobox, {}, kMultitoolSteels},
    {u"one_hand_opening", u"One-hand opening", T::Toggle, {}, {}},
    {u"locking_tools", u"Locking tools", T::Toggle, {}, {}},
    {u"pliers_type", u"Pliers type", T::Combobox, {}, kPliers},
    {u"scissors", u"Scissors", T::Toggle, {}, {}},
};

struct CategoryFields {
    QStringView category;
    std::span<const ItemSpecField> fields;
};

const CategoryFields kSpecTable[] = {
    {u"flashlight", kFlashlight}, {u"watch", kWatch},         {u"pen", kPen}, {u"coin", kCoin},
    {u"zippo", kZippo},           {u"multitool", kMultitool},
};

bool isBlank(const Json& value) {
    return value.is_null() ||
           (value.is_string() &&
            QString::fromStdString(value.get_ref<const std::string&>()).trimmed().isEmpty());
}

QString valueText(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    return records::jsonTextForm(value);
}

} // namespace

std::span<const ItemSpecField> specFieldsFor(QStringView category) {
    for (const CategoryFields& entry : kSpecTable)
        if (entry.category == category)
            return entry.fields;
    return {};
}

const QSet<QString>& allItemSpecKeys() {
    static const QSet<QString> keys = [] {
        QSet<QString> out;
        for (const CategoryFields& entry : kSpecTable)
            for (const ItemSpecField& field : entry.fields)
                out.insert(field.key.toString());
        return out;
    }();
    return keys;
}

std::vector<SpecRow> specRowsFor(QStringView category, const Json& specs) {
    std::vector<SpecRow> rows;
    if (!specs.is_object())
        return rows;
    for (const ItemSpecField& field : specFieldsFor(category)) {
        const auto it = specs.find(field.key.toString().toStdString());
        if (it == specs.end() || isBlank(*it))
            continue;
        QString text = valueText(*it);
        if (!field.unit.isEmpty()) {
            text += u' ';
            text += field.unit;
        }
        rows.push_back({field.label.toString(), text});
    }
    const QSet<QString>& known = allItemSpecKeys();
    for (const auto& [key, value] : specs.items()) {
        const QString name = QString::fromStdString(key);
        if (known.contains(name) || isBlank(value))
            continue;
        rows.push_back({prettifySpecKey(name), valueText(value)});
    }
    return rows;
}

QString prettifySpecKey(const QString& key) {
    QStringList words = key.split(u'_', Qt::SkipEmptyParts);
    for (QString& word : words)
        word[0] = word[0].toUpper();
    return words.join(u' ');
}

} // namespace dadav
