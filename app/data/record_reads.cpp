// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/record_reads.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace dadav::records {

namespace {

[[noreturn]] void wrongType(std::string_view key, const char* wanted, const Json& got) {
    throw JsonFormatError(std::string(key), std::string("expected ") + wanted + ", got " + got.type_name());
}

} // namespace

QString jsonTextForm(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_null())
        return {};
    return QString::fromStdString(dumpJsonText(value));
}

std::optional<std::int64_t> truncatedWholeOrNull(const Json& row, std::string_view key) {
    const Json* v = json::member(row, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer() || v->is_number_unsigned())
        return json::wholeOrNull(row, key);
    if (!v->is_number_float())
        wrongType(key, "a number or null", *v);
    const double d = std::trunc(v->get<double>());
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        throw JsonFormatError(std::string(key), "whole number out of range");
    return std::int64_t(d);
}

std::optional<bool> flagOrNull(const Json& row, std::string_view key) {
    const Json* v = json::member(row, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(key, "a bool or null", *v);
    return v->get<bool>();
}

QStringList textFormList(const Json& row, std::string_view key) {
    const Json* v = json::member(row, key);
    if (!v)
        return {};
    if (!v->is_array())
        wrongType(key, "a list", *v);
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const Json& item : *v)
        out.append(jsonTextForm(item));
    return out;
}

Json objectOrEmpty(const Json& row, std::string_view key) {
    const Json* v = json::member(row, key);
    return v && v->is_object() ? *v : Json::object();
}

Json fromNumber(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json fromWhole(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace dadav::records
