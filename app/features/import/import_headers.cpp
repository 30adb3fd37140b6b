// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_headers.h"

#include "features/import/import_fields.h"

#include <QSet>

namespace dadav {

namespace {

// The words members put over their columns, joined below by the import field keys.
constexpr const char* kKnownHeaderWords[] = {
    "acquired",
    "acquired date",
    "acquired from",
    "bearings",
    "blade color",
    "blade colour",
    "blade finish",
    "blade grind",
    "blade length",
    "blade shape",
    "blade size",
    "blade steel",
    "blade thickness",
    "box",
    "box cond",
    "box condition",
    "box included",
    "brand",
    "carry",
    "category",
    "clip",
    "colorway",
    "comments",
    "condition",
    "cost",
    "count",
    "current est value",
    "current value",
    "damascus",
    "damascus pattern",
    "date",
    "deployment",
    "desc",
    "description",
    "edc type",
    "est value",
    "estimated value",
    "fav",
    "favorite",
    "favourite",
    "finish",
    "freight",
    "from",
    "grams",
    "grind",
    "grip",
    "grip length",
    "gst",
    "handle",
    "handle color",
    "handle colour",
    "handle len",
    "handle length",
    "handle material",
    "has box",
    "image",
    "image url",
    "img",
    "invoice",
    "invoice no",
    "invoice number",
    "is favorite",
    "item",
    "item no",
    "item number",
    "item type",
    "knife",
    "knife price before tax and shipping",
    "length",
    "link",
    "list price",
    "listing url",
    "lock",
    "lock type",
    "make",
    "maker",
    "manufacturer",
    "manufacturer suggested retail price",
    "map",
    "map retail price",
    "market",
    "market value",
    "merchant",
    "metallurgy",
    "model",
    "model number",
    "msrp",
    "name",
    "notes",
    "notes source",
    "opener",
    "order",
    "order no",
    "order number",
    "original box",
    "ounces",
    "oz",
    "paid",
    "photo",
    "photo url",
    "photos",
    "picture",
    "pieces",
    "pivot",
    "pocket clip",
    "postage",
    "price",
    "price before tax and shipping",
    "product",
    "product url",
    "purchase",
    "purchase date",
    "purchase price",
    "purchased",
    "qty",
    "quantity",
    "ref",
    "ref no",
    "reference",
    "reference number",
    "remarks",
    "sales tax",
    "scale color",
    "scale colour",
    "scale material",
    "scales",
    "shape",
    "shipping",
    "shipping cost",
    "shop",
    "sku",
    "source",
    "source link",
    "source url",
    "starred",
    "state",
    "steel",
    "stock",
    "stock thickness",
    "store",
    "tax",
    "tax paid",
    "thickness",
    "title",
    "type",
    "unit cost",
    "url",
    "value",
    "variant",
    "vat",
    "vendor",
    "version",
    "washers",
    "weight",
    "whatnot",
    "whatnot item",
    "whatnot order",
    "with box",
    "wt",
};

bool trimmable(QChar c) {
    // U+FEFF is a format character and not white space to Qt, so isSpace() alone would leave it in
    // place.
    return c.isSpace() || c == QChar(0xFEFF);
}

// Lower case, "#" read as " number ", every other run of non-alphanumerics a blank, then no blanks.
QString compactHeader(const QString& text) {
    // Lower-casing must come before the filter, which keeps only a-z and 0-9: "Brand" would
    // otherwise shrink to "rand". "Item #" ends as "itemnumber", the same as "item number".
    // Letters outside that range are dropped, so a header written wholly in another script becomes
    // empty.
    QString lower = text.toLower();
    lower.replace(u'#', QStringLiteral(" number "));
    QString out;
    out.reserve(lower.size());
    for (const QChar c : lower)
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out.append(c);
    return out;
}

const QSet<QString>& knownCompactHeaders() {
    // Built once on first use and then shared. The field keys go through the same compaction as
    // the words, so "scale_color" and "scale color" fall together as "scalecolor".
    static const QSet<QString> known = [] {
        QSet<QString> out;
        for (const char* word : kKnownHeaderWords)
            out.insert(compactHeader(QString::fromUtf8(word)));
        for (const ImportField& field : importFields())
            out.insert(compactHeader(field.key));
        return out;
    }();
    return known;
}

// Looks only at the start of the text: one optional currency sign, one optional plus or minus,
// then a digit. So "$12", "$-5" and "2024-01-05" count as data, while "-$5" does not, since the
// currency sign must come first. Web addresses count as data as well.
bool looksNumeric(const QString& value) {
    const QString t = trimImportText(value);
    if (t.startsWith(QStringLiteral("http://")) || t.startsWith(QStringLiteral("https://")))
        return true;
    qsizetype i = 0;
    if (i < t.size() &&
        (t[i] == u'$' || t[i] == QChar(0x20AC) || t[i] == QChar(0x00A3) || t[i] == QChar(0x00A5)))
        ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    return i < t.size() && t[i] >= u'0' && t[i] <= u'9';
}

bool matchesKnown(const QString& c) {
    for (const QString& k : knownCompactHeaders()) {
        if (c == k)
            return true;
        // These two match only as the whole header, by the equality test above. As parts of longer
        // words they would mislead: "Discount" contains "count" but names no quantity.
        if (k == u"count" || k == u"link")
            continue;
        // Containment works both ways, but the contained text needs at least four characters.
        // "Brand name" matches through "brand" and "Thick" lies within "thickness", while a short
        // word such as "map" does not match "Roadmap".
        if ((k.size() > 3 && c.contains(k)) || (c.size() > 3 && k.contains(c)))
            return true;
    }
    return false;
}

} // namespace

QString trimImportText(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    // Text with nothing to trim is returned as it is; text that is all blank gives an empty text,
    // since begin has then reached end.
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

bool isBlankImportText(QStringView text) {
    for (const QChar c : text)
        if (!trimmable(c))
            return false;
    return true;
}

bool looksLikeImportHeader(const QStringList& row1, const QStringList& row2) {
    // This test comes before the known words, because a single number or address marks row 1 as
    // data: "Steel" beside "120" is no header.
    for (const QString& cell : row1)
        if (looksNumeric(cell))
            return false;
    for (const QString& cell : row1) {
        const QString c = compactHeader(cell);
        if (!c.isEmpty() && matchesKnown(c))
            return true;
    }
    // With no known word found, a non-blank cell above a number still makes a header: "Foo" over
    // "12" is enough. Only columns present in both rows are compared.
    for (qsizetype i = 0; i < row1.size() && i < row2.size(); ++i)
        if (!isBlankImportText(row1[i]) && looksNumeric(row2[i]))
            return true;
    return false;
}

// The cells "Brand", "Brand" and a blank one give "Brand", "Brand (2)" and "Column 3". A count
// above the number of cells fills up with "Column" names, and without a header the cells are not
// read at all.
ImportHeaders uniqueImportHeaders(const QStringList& cells, qsizetype count, bool header) {
    ImportHeaders out;
    QSet<QString> taken;
    for (qsizetype i = 0; i < count; ++i) {
        const QString wanted = header && i < cells.size() ? trimImportText(cells[i]) : QString();
        const QString base = wanted.isEmpty() ? QStringLiteral("Column %1").arg(i + 1) : wanted;
        QString name = base;
        // Tries suffixes until one is free, because a sheet may already use one: after "Brand" and
        // "Brand (2)", another "Brand" becomes "Brand (3)". Names that differ only in case count
        // as distinct.
        for (int n = 2; taken.contains(name); ++n)
            name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        // The comparison is with the trimmed text, so removing outer blanks alone is not reported
        // as a change.
        if (header && (wanted.isEmpty() || wanted != name))
            out.changed = true;
        taken.insert(name);
        out.names.append(name);
    }
    return out;
}

} // namespace dadav
