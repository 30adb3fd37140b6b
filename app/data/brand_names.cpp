// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/brand_names.h"

#include <QHash>

namespace dadav {

QString canonicalBrandName(const QString& text) {
    const QString spaced = text.simplified();
    const QString lower = spaced.toLower();
    if (lower == u"civivi")
        return QStringLiteral("Civivi");
    if (lower == u"tactile" || lower == u"tactile knife" || lower == u"tactile knife co" ||
        lower == u"tactile knife company")
        return QStringLiteral("Tactile Knife Co");
    return spaced;
}

QString brandKey(const QString& text) {
    return canonicalBrandName(text).toLower();
}

QStringList uniqueBrands(const QStringList& texts) {
    QStringList out;
    QHash<QString, qsizetype> slot;
    for (const QString& text : texts) {
        const QString name = canonicalBrandName(text);
        const QString key = name.toLower();
        if (const auto it = slot.constFind(key); it != slot.constEnd()) {
            out[*it] = name;
            continue;
        }
        slot.insert(key, out.size());
        out.append(name);
    }
    return out;
}

QString literalLike(const QString& text) {
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'%', QStringLiteral("\\%"));
    out.replace(u'_', QStringLiteral("\\_"));
    return out;
}

} // namespace dadav
