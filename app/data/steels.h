// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <span>

namespace dadav {

// One blade steel of the curated table. Scores run from 0 to 10.
struct Steel {
    QString key;
    QString name;
    QString
        family; // "stainless_powder", "stainless_ingot", "tool_powder", "tool_ingot", "carbon", "specialty"
    int hrcLow = 0;
    int hrcHigh = 0;
    double edgeRetention = 0;
    double toughness = 0;
    double corrosionResistance = 0;
    double sharpenability = 0;
    QStringList aliases;
    QString description;
    QString tint; // "#RRGGBB"

    // The scores along the steel radar's axes (kSteelAxes): edge, toughness, corrosion, sharpenability.
    [[nodiscard]] std::array<double, 4> vector() const;
    // The tint as an opaque 0xAARRGGBB value (data has no GUI types; QColor::fromRgba takes it).
    [[nodiscard]] quint32 tintColor() const;
};

inline constexpr std::array<QStringView, 4> kSteelAxes{u"EDGE", u"TOUGH", u"CORR", u"SHARP"};

// A steel as far as naming goes: the table's steels and a few more that only need a display name.
struct SteelIdentity {
    QString key;
    QString name;
    QStringList aliases;
};

// One handle material of the curated table.
struct Material {
    QString key;
    QString name;
    QString tint; // "#RRGGBB"
    QStringList aliases;

    [[nodiscard]] quint32 tintColor() const; // as Steel::tintColor
};

// Lookups compare spellings case-blind and without blanks, underscores, hyphens and full stops
// ("CPM_Magna-Cut" is "magnacut"); the first entry in table order that matches by key, name or
// alias wins. None or no match gives nullptr.

// The 83 steels in table order.
[[nodiscard]] std::span<const Steel> steels();
[[nodiscard]] const QHash<QString, Steel>& steelByKey();
[[nodiscard]] const Steel* resolveSteel(const std::optional<QString>& text);

// The 83 steels followed by 10Cr15MoV.
[[nodiscard]] std::span<const SteelIdentity> steelIdentities();
[[nodiscard]] const SteelIdentity* resolveSteelIdentity(const std::optional<QString>& text);
// A stored steel as a name: the identity's name when the text names one ("s35vn" is "CPM S35VN"),
// else the text as given.
[[nodiscard]] QString steelName(const QString& text);
// What to show for a typed steel: the identity's name, the trimmed text when no identity matches,
// none for empty text and for the placeholders members type for an unknown steel ("n/a", "?", ...).
[[nodiscard]] std::optional<QString> steelDisplay(const std::optional<QString>& text);

// The 9 handle materials in table order.
[[nodiscard]] std::span<const Material> handleMaterials();
[[nodiscard]] const Material* resolveMaterial(const std::optional<QString>& text);

} // namespace dadav
