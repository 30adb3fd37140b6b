// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/show.h"

#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QUrl>

#include <chrono>

namespace dadav {

namespace {

LocalDate utcDateOf(Timestamp instant) {
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(
        std::chrono::sys_time<std::chrono::microseconds>(instant.sinceEpoch()))};
    return LocalDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
}

// A date ("2025-03-05") or a date-time; a date-time with a zone names its UTC day, one without a
// zone the day it is written on.
std::optional<LocalDate> parseShowDate(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
    if (auto date = LocalDate::tryParse(view))
        return date;
    if (auto instant = Timestamp::tryParse(view))
        return utcDateOf(*instant);
    if (auto written = Timestamp::tryParse(std::string(view) + "Z"))
        return utcDateOf(*written);
    return std::nullopt;
}

} // namespace

Show Show::fromJson(const Json& row) {
    Show show;
    show.id = json::text(row, "id");
    show.name = json::textOrNull(row, "name").value_or(QStringLiteral("Untitled show"));
    show.location = json::textOrNull(row, "location");
    const QString start = json::text(row, "start_date");
    const auto startDate = parseShowDate(start);
    if (!startDate)
        throw JsonFormatError("start_date", "not an ISO-8601 date: \"" + start.toStdString() + "\"");
    show.startDate = *startDate;
    if (const Json* end = json::member(row, "end_date"); end && end->is_string())
        show.endDate = parseShowDate(QString::fromStdString(end->get_ref<const std::string&>()));
    show.url = json::textOrNull(row, "url");
    show.createdBy = json::textOrNull(row, "created_by");
    return show;
}

Json ShowDraft::toWrite() const {
    const QString place = location.trimmed();
    Json out = Json::object();
    out["name"] = name.trimmed().toStdString();
    out["location"] = place.isEmpty() ? Json(nullptr) : Json(place.toStdString());
    out["start_date"] = dateOnlyText(startDate).toStdString();
    out["end_date"] = endDate ? Json(dateOnlyText(*endDate).toStdString()) : Json(nullptr);
    out["url"] = json::fromText(normalizeShowUrl(url));
    return out;
}

std::optional<QString> normalizeShowUrl(const QString& text) {
    QString link = text.trimmed();
    if (link.isEmpty())
        return std::nullopt;
    static const QRegularExpression httpScheme(QStringLiteral("^https?://"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (!httpScheme.match(link).hasMatch() && !link.contains(u':'))
        link = QStringLiteral("https://") + link;
    const QUrl parsed(link, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return link;
}

QString dateOnlyText(const LocalDate& date) {
    return date.toIsoString();
}

} // namespace dadav
