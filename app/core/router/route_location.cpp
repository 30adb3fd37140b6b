// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/route_location.h"

#include <QByteArray>

namespace dadav {

namespace {

// Splits the text of a location into path, query and fragment, and encodes or decodes the pieces.
// Parsing cuts the raw text at its separators first and decodes afterwards, so an encoded
// separator stays part of its value. The path is kept encoded; whoever needs a segment's plain
// text decodes it once.
bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

QString encoded(const QString& value, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    QString out;
    // Each byte becomes at most three characters, so the text never grows past this.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (isUnreserved(c)) {
            out += QLatin1Char(c);
        } else if (spaceAsPlus && c == ' ') {
            out += QLatin1Char('+');
        } else {
            // A plain char may be signed, and shifting a negative one would give a negative index.
            // "Ö" is the bytes C3 96: C3 gives the digits 12 and 3, so "%C3".
            const auto byte = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[byte >> 4]);
            out += QLatin1Char(kHex[byte & 0xF]);
        }
    }
    return out;
}

QString queryDecoded(QStringView text) {
    QString plain = text.toString();
    // The plus signs go first, because decoding may bring in real ones: "a+b%2Bc" becomes "a b+c".
    plain.replace(QLatin1Char('+'), QLatin1Char(' '));
    return percentDecoded(plain);
}

} // namespace

RouteLocation RouteLocation::parse(const QString& text) {
    RouteLocation location;
    location.text = text;
    QStringView rest(text);
    // The fragment is cut before the query, so a "?" behind "#" belongs to the fragment: "/a#b?c"
    // has no query.
    if (const auto hash = rest.indexOf(QLatin1Char('#')); hash >= 0) {
        location.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    if (const auto mark = rest.indexOf(QLatin1Char('?')); mark >= 0) {
        location.query = rest.mid(mark + 1).toString();
        rest = rest.left(mark);
    }
    location.path = rest.isEmpty() ? QStringLiteral("/") : rest.toString();
    if (location.query) {
        for (const auto item : QStringView(*location.query).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            // Only the first "=" divides: "a=b=c" is "a" with the value "b=c". An item without one
            // is kept with an empty value.
            const auto equals = item.indexOf(QLatin1Char('='));
            if (equals < 0)
                location.queryItems.append({queryDecoded(item), QString()});
            else
                location.queryItems.append(
                    {queryDecoded(item.left(equals)), queryDecoded(item.mid(equals + 1))});
        }
    }
    return location;
}

std::optional<QString> RouteLocation::queryValue(const QString& name) const {
    for (const auto& [key, value] : queryItems) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

QList<QStringView> RouteLocation::segments() const {
    // The views point into `path`, so this location must outlive them unchanged.
    return QStringView(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

RouteLocation RouteLocation::normalised() const {
    QString canonical;
    for (const QStringView segment : segments()) {
        canonical += QLatin1Char('/');
        canonical += segment;
    }
    if (canonical.isEmpty())
        canonical = QStringLiteral("/");
    // The copy keeps the decoded query items, which a change of path does not touch.
    RouteLocation out = *this;
    out.path = canonical;
    out.text = canonical;
    if (query)
        out.text += QLatin1Char('?') + *query;
    if (fragment)
        out.text += QLatin1Char('#') + *fragment;
    return out;
}

QString encodeQueryComponent(const QString& value) {
    return encoded(value, true);
}

QString encodePathSegment(const QString& value) {
    return encoded(value, false);
}

std::optional<QString> segmentLocation(const QString& prefix, const QString& value) {
    // The check reads the raw value, before encoding would hide a "/" as "%2F". Two dots are
    // refused anywhere, so "x..y" gives none too.
    if (value.isEmpty() || value.contains(u'/') || value.contains(QStringLiteral("..")))
        return std::nullopt;
    return prefix + encodePathSegment(value);
}

QString percentDecoded(QStringView text) {
    if (!text.contains(QLatin1Char('%')))
        return text.toString();
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace dadav
