// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/vocabulary_names.h"

#include "data/edc_category.h"
#include "data/pretty.h"
#include "data/steels.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace dadav {

namespace {

// Columns whose stored values are keys of the editor's choice lists.
constexpr std::array<QStringView, 6> kKeyedColumns{u"condition",   u"box_condition", u"blade_shape",
                                                   u"blade_grind", u"lock_type",     u"bearings"};

} // namespace

bool isVocabularyColumn(QStringView column) {
    return column == u"blade_steel" || column == u"handle_material" || column == u"category" ||
           column == u"opener" ||
           std::find(kKeyedColumns.begin(), kKeyedColumns.end(), column) != kKeyedColumns.end();
}

QString itemValueName(QStringView column, const QString& stored) {
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty() || !isVocabularyColumn(column))
        return stored;
    if (column == u"blade_steel")
        return steelName(stored);
    if (column == u"handle_material") {
        const Material* material = resolveMaterial(trimmed);
        return material ? material->name : stored;
    }
    if (column == u"category")
        return edcCategory(trimmed).label.toString();
    if (column == u"opener") {
        QStringList names;
        for (const QString& entry : trimmed.split(u','))
            if (const QString key = entry.trimmed(); !key.isEmpty())
                names << pretty(key);
        return names.join(QStringLiteral(", "));
    }
    return pretty(trimmed);
}

} // namespace dadav
