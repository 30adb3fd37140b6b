// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

// The name shown for a member without a display name or handle.
inline const QString kUnnamedCollector = QStringLiteral("Collector");

// One friendship row seen from the signed-in member, joined with the other member's profile.
struct Friend {
    QString id;
    // As stored; only "pending" and "accepted" are acted on.
    QString status;
    // A request waiting for this member's answer.
    bool incoming = false;
    QString otherId;
    // All absent when the other member has no profile row.
    std::optional<QString> handle;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;

    // The display name, else the handle, else "Collector".
    [[nodiscard]] QString name() const;
    friend bool operator==(const Friend&, const Friend&) = default;
};

// A server object kept whole and read through accessors, so that keys no screen reads survive.
class WrappedRow {
public:
    // Throws JsonFormatError unless `row` is an object.
    explicit WrappedRow(Json row);
    [[nodiscard]] const Json& row() const { return *m_row; }
    friend bool operator==(const WrappedRow& a, const WrappedRow& b) { return a.row() == b.row(); }

protected:
    [[nodiscard]] std::optional<QString> optionalText(std::string_view key) const;

private:
    std::shared_ptr<const Json> m_row;
};

// One member's public profile row.
class PublicProfile final : public WrappedRow {
public:
    // Throws JsonFormatError when the row is not an object or its "id" is not a text.
    [[nodiscard]] static PublicProfile fromJson(Json row);

    [[nodiscard]] QString id() const;
    [[nodiscard]] std::optional<QString> handle() const { return optionalText("handle"); }
    // "display_name" when present, else "handle", else "Collector"; a value that is not a text
    // shows in its text form.
    [[nodiscard]] QString name() const;
    [[nodiscard]] std::optional<QString> avatarUrl() const { return optionalText("avatar_url"); }
    [[nodiscard]] std::optional<QString> bio() const { return optionalText("bio"); }

private:
    using WrappedRow::WrappedRow;
};

// One showcased collection item.
class ShowcaseItem : public WrappedRow {
public:
    // Throws JsonFormatError when the item is not an object or its "id" is not a text.
    [[nodiscard]] static ShowcaseItem fromJson(Json row);

    [[nodiscard]] QString id() const;
    [[nodiscard]] std::optional<QString> brand() const { return optionalText("brand"); }
    [[nodiscard]] std::optional<QString> model() const { return optionalText("model"); }
    [[nodiscard]] QString category() const {
        return optionalText("category").value_or(QStringLiteral("knife"));
    }
    [[nodiscard]] std::optional<QString> coverImageUrl() const { return optionalText("cover_image_url"); }
    [[nodiscard]] std::optional<QString> shareToken() const { return optionalText("share_token"); }

protected:
    using WrappedRow::WrappedRow;
};

// A showcased item its owner offers for sale or trade.
class ForSaleItem final : public ShowcaseItem {
public:
    [[nodiscard]] static ForSaleItem fromJson(Json row);

    // "sell", "trade" or "both".
    [[nodiscard]] std::optional<QString> askKind() const { return optionalText("ask_kind"); }
    [[nodiscard]] std::optional<double> askPrice() const;
    [[nodiscard]] QString askCurrency() const {
        return optionalText("ask_currency").value_or(QStringLiteral("USD"));
    }

private:
    using ShowcaseItem::ShowcaseItem;
};

// A member's public showcase.
class Showcase final : public WrappedRow {
public:
    // Throws JsonFormatError when the answer, an item or a for-sale item is malformed.
    [[nodiscard]] static Showcase fromJson(Json object);

    [[nodiscard]] QString label() const {
        return optionalText("label").value_or(QStringLiteral("FROM THE COLLECTION"));
    }
    [[nodiscard]] const std::vector<ShowcaseItem>& items() const { return m_items; }
    [[nodiscard]] const std::vector<ForSaleItem>& forSale() const { return m_forSale; }
    // "label" inside "recognition"; none when either is absent.
    [[nodiscard]] std::optional<QString> recognition() const;

private:
    using WrappedRow::WrappedRow;
    std::vector<ShowcaseItem> m_items;
    std::vector<ForSaleItem> m_forSale;
};

} // namespace dadav
