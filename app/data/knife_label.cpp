// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/knife_label.h"

#include <algorithm>
#include <array>

namespace dadav {

namespace {

constexpr std::array<LabelColor, 10> kPalette{{
    {u"slate", 0xFF9CA0ADu},
    {u"amber", 0xFFFFAB00u},
    {u"emerald", 0xFF34D399u},
    {u"sky", 0xFF38BDF8u},
    {u"violet", 0xFFA78BFAu},
    {u"rose", 0xFFFB7185u},
    {u"cyan", 0xFF22D3EEu},
    {u"lime", 0xFFA3E635u},
    {u"orange", 0xFFFB923Cu},
    {u"pink", 0xFFF472B6u},
}};

} // namespace

KnifeLabel KnifeLabel::fromJson(const Json& row) {
    KnifeLabel label;
    label.id = json::text(row, "id");
    label.name = json::textOrNull(row, "name").value_or(QString());
    label.color = json::textOrNull(row, "color").value_or(QStringLiteral("slate"));
    return label;
}

std::span<const LabelColor> labelPalette() {
    return kPalette;
}

const LabelColor& resolveLabelColor(const std::optional<QString>& key) {
    if (key) {
        for (const LabelColor& color : kPalette)
            if (color.key == *key)
                return color;
    }
    return kPalette.front();
}

bool isDuplicateLabelName(std::span<const KnifeLabel> labels, const QString& name,
                          const std::optional<QString>& exceptId) {
    const QString wanted = name.trimmed().toLower();
    return std::any_of(labels.begin(), labels.end(), [&](const KnifeLabel& label) {
        return (!exceptId || label.id != *exceptId) && label.name.trimmed().toLower() == wanted;
    });
}

void sortLabelsByName(std::vector<KnifeLabel>& labels) {
    std::stable_sort(labels.begin(), labels.end(), [](const KnifeLabel& a, const KnifeLabel& b) {
        return labelOrderKey(a.name) < labelOrderKey(b.name);
    });
}

QString labelOrderKey(const QString& name) {
    return name.toLower();
}

} // namespace dadav
