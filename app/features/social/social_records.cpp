// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/social_records.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Turns server JSON into the social feature's records and rejects malformed rows early. The
// WrappedRow constructor checks through requireObject that it holds an object, and the fromJson
// factories then call accessors once and drop the results, so that a bad value throws while
// parsing and not later in a screen. The row is const and shared between copies, so later reads
// see the data that was checked. requireObject hands back the reference it was given.
const Json& requireObject(const Json& row, const char* what) {
    if (!row.is_object())
        throw JsonFormatError("", std::string("expected ") + what + ", got " + row.type_name());
    return row;
}

// The list under `key`, each element made by `make`; empty when the key is absent or null.
template <typename T, typename Make>
std::vector<T> listOf(const Json& object, std::string_view key, Make make) {
    std::vector<T> list;
    const Json* value = json::member(object, key);
    if (!value || value->is_null())
        return list;
    // A missing or null list is fine, but another type, such as {} or "x", is an error that names
    // the key.
    if (!value->is_array())
        throw JsonFormatError(std::string(key), "expected a list");
    list.reserve(value->size());
    // An exception from make leaves the loop, so one malformed element fails the whole list
    // instead of being skipped.
    for (const Json& element : *value)
        list.push_back(make(element));
    return list;
}

} // namespace

// Only absence moves on to the next choice: a display name that is present but empty is returned
// as it is.
QString Friend::name() const {
    if (displayName)
        return *displayName;
    if (handle)
        return *handle;
    return kUnnamedCollector;
}

// The check reads *m_row because the parameter has already been moved from. A WrappedRow that was
// itself moved from holds no row, so row() must not be called on it.
WrappedRow::WrappedRow(Json row)
    : m_row(std::make_shared<const Json>(std::move(row))) {
    (void)requireObject(*m_row, "an object");
}

std::optional<QString> WrappedRow::optionalText(std::string_view key) const {
    return json::textOrNull(*m_row, key);
}

// name() is not tried here, because it accepts a value of whatever type.
PublicProfile PublicProfile::fromJson(Json row) {
    PublicProfile profile(std::move(row));
    (void)profile.id();
    (void)profile.handle();
    (void)profile.avatarUrl();
    (void)profile.bio();
    return profile;
}

QString PublicProfile::id() const {
    return json::text(row(), "id");
}

QString PublicProfile::name() const {
    for (const char* key : {"display_name", "handle"}) {
        const Json* value = json::member(row(), key);
        // The first value that is not null wins. {"display_name":null,"handle":"ava"} gives "ava",
        // and a display name of 7 goes through jsonValueText instead of falling back to the
        // handle.
        if (value && !value->is_null())
            return value->is_string() ? QString::fromStdString(value->get<std::string>())
                                      : jsonValueText(*value, QStringLiteral(", "));
    }
    return kUnnamedCollector;
}

ShowcaseItem ShowcaseItem::fromJson(Json row) {
    ShowcaseItem item(std::move(row));
    (void)item.id();
    for (const char* key : {"brand", "model", "category", "cover_image_url", "share_token"})
        (void)item.optionalText(key);
    return item;
}

QString ShowcaseItem::id() const {
    return json::text(row(), "id");
}

ForSaleItem ForSaleItem::fromJson(Json row) {
    // Going through ShowcaseItem::fromJson first runs the checks of a plain item; the checked row
    // is then copied into the for-sale item.
    ForSaleItem item(ShowcaseItem::fromJson(std::move(row)).row());
    (void)item.askKind();
    (void)item.askPrice();
    (void)item.askCurrency();
    return item;
}

std::optional<double> ForSaleItem::askPrice() const {
    return json::numberOrNull(row(), "ask_price");
}

Showcase Showcase::fromJson(Json object) {
    Showcase showcase(std::move(object));
    (void)showcase.label();
    (void)showcase.recognition();
    // The lists are built once here and kept as members, so items() and forSale() can return
    // references without parsing again.
    showcase.m_items = listOf<ShowcaseItem>(showcase.row(), "items",
                                            [](const Json& e) { return ShowcaseItem::fromJson(e); });
    showcase.m_forSale = listOf<ForSaleItem>(showcase.row(), "for_sale",
                                             [](const Json& e) { return ForSaleItem::fromJson(e); });
    return showcase;
}

std::optional<QString> Showcase::recognition() const {
    const Json* recognition = json::member(row(), "recognition");
    if (!recognition || recognition->is_null())
        return std::nullopt;
    if (!recognition->is_object())
        throw JsonFormatError("recognition", "expected an object");
    return json::textOrNull(*recognition, "label");
}

} // namespace dadav
