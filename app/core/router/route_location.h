// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace dadav {

// One location of the router: a path with an optional query and fragment, as the navigating code
// wrote it ("/vault/7?tab=photos#top"). The path stays encoded; query values are decoded (a "+" is a
// space, as in a form).
struct RouteLocation {
    QString text;
    QString path;
    std::optional<QString> query;    // behind "?", still encoded
    std::optional<QString> fragment; // behind "#"
    QList<std::pair<QString, QString>> queryItems;

    [[nodiscard]] static RouteLocation parse(const QString& text);

    // The first value of the query parameter `name`, decoded; none when absent.
    [[nodiscard]] std::optional<QString> queryValue(const QString& name) const;
    // The path's segments, empty ones left out ("/vault//7/" has "vault" and "7").
    [[nodiscard]] QList<QStringView> segments() const;
    // The same location with its path written as the route table reads it: "/" and the segments,
    // without empty ones ("//admin/" is "/admin"), the query and fragment as they were.
    [[nodiscard]] RouteLocation normalised() const;
};

// `value` as a query component: unreserved characters kept, a space as "+", every other byte of its
// UTF-8 form percent-encoded (so "/" becomes "%2F").
[[nodiscard]] QString encodeQueryComponent(const QString& value);
// `value` as one path segment: unreserved characters kept, every other byte percent-encoded.
[[nodiscard]] QString encodePathSegment(const QString& value);
// An in-app path made of `prefix` ("/case/") and a value from outside (an answer, a peer) as one
// percent-encoded segment; none for an empty value or one holding "/" or "..", which open nothing.
[[nodiscard]] std::optional<QString> segmentLocation(const QString& prefix, const QString& value);
// Percent-decodes `text` once (UTF-8); a "+" stays a "+".
[[nodiscard]] QString percentDecoded(QStringView text);

} // namespace dadav
