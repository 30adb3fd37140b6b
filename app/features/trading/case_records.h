// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dadav {

// The avatar of a member of a board answer: the uploaded address when `sourceKey` holds exactly
// "upload" and `urlKey` an address; else the identicon of a non-empty `hashKey` at the configured
// Gravatar service; else the address (which may be none).
[[nodiscard]] std::optional<QString> resolveAvatar(const Json& object, std::string_view hashKey,
                                                   std::string_view sourceKey, std::string_view urlKey);

// `avatar` when another member's avatar may be fetched from it (the backend's public storage or the
// configured Gravatar service); none otherwise, and the member's initial shows instead.
[[nodiscard]] std::optional<QString> caseSafeAvatar(const std::optional<QString>& avatar,
                                                    const QUrl& backendOrigin);

// The key of one discussion thread: "knife:" and the item id when there is one (it wins), else
// "want:" and the want id.
[[nodiscard]] QString caseCommentTarget(const std::optional<QString>& knifeId,
                                        const std::optional<QString>& wantId);

// The board's records are read-only views of one answer's object: each getter reads its field when
// asked, and a value of the wrong JSON type throws JsonFormatError. `fromJson` asks every getter
// once, so a bad answer fails its load, never a paint or a model's data().
class CaseRecord {
public:
    [[nodiscard]] const Json& json() const { return *m_object; }
    friend bool operator==(const CaseRecord& a, const CaseRecord& b) {
        return a.m_object == b.m_object || *a.m_object == *b.m_object;
    }

protected:
    explicit CaseRecord(Json object);
    [[nodiscard]] std::optional<QString> text(std::string_view key) const;
    [[nodiscard]] QString requiredText(std::string_view key) const;
    [[nodiscard]] std::optional<double> number(std::string_view key) const;
    // A JSON number cut toward zero; 0 when absent.
    [[nodiscard]] std::int64_t count(std::string_view key) const;
    // True only for JSON true.
    [[nodiscard]] bool isTrue(std::string_view key) const;
    // The text form of the first present of `first`, `second`; else "Collector".
    [[nodiscard]] QString nameOf(std::string_view first, std::string_view second) const;

private:
    std::shared_ptr<const Json> m_object;
};

// A vault item its owner offers on the board; its id is the item's.
class CaseListing final : public CaseRecord {
public:
    [[nodiscard]] static CaseListing fromJson(Json object);

    [[nodiscard]] QString knifeId() const { return requiredText("knife_id"); }
    [[nodiscard]] QString sellerId() const { return requiredText("seller_id"); }
    [[nodiscard]] std::optional<QString> handle() const { return text("handle"); }
    [[nodiscard]] QString displayName() const { return nameOf("display_name", "handle"); }
    [[nodiscard]] QString brand() const { return text("brand").value_or(QString()); }
    [[nodiscard]] QString model() const { return text("model").value_or(QString()); }
    [[nodiscard]] std::optional<QString> variant() const { return text("variant"); }
    [[nodiscard]] QString category() const { return text("category").value_or(QStringLiteral("knife")); }
    [[nodiscard]] std::optional<QString> askKind() const { return text("ask_kind"); }
    [[nodiscard]] std::optional<double> askPrice() const { return number("ask_price"); }
    [[nodiscard]] QString askCurrency() const { return text("ask_currency").value_or(QStringLiteral("USD")); }
    [[nodiscard]] std::optional<QString> askNote() const { return text("ask_note"); }
    [[nodiscard]] std::optional<QString> coverImageUrl() const { return text("cover_image_url"); }
    [[nodiscard]] std::optional<QString> shareToken() const { return text("share_token"); }
    [[nodiscard]] std::optional<QString> listedAt() const;
    [[nodiscard]] std::int64_t viewCount() const { return count("view_count"); }
    [[nodiscard]] std::int64_t commentCount() const { return count("comment_count"); }
    [[nodiscard]] bool sellerIsPublic() const { return isTrue("seller_is_public"); }
    [[nodiscard]] std::optional<QString> sellerAvatar() const;

private:
    using CaseRecord::CaseRecord;
};

// An "ISO" (in search of) post.
class CaseWant final : public CaseRecord {
public:
    [[nodiscard]] static CaseWant fromJson(Json object);

    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] QString userId() const { return requiredText("user_id"); }
    [[nodiscard]] std::optional<QString> handle() const { return text("handle"); }
    [[nodiscard]] QString displayName() const { return nameOf("display_name", "handle"); }
    [[nodiscard]] QString title() const { return text("title").value_or(QString()); }
    [[nodiscard]] std::optional<QString> brand() const { return text("brand"); }
    [[nodiscard]] std::optional<QString> model() const { return text("model"); }
    [[nodiscard]] std::optional<QString> category() const { return text("category"); }
    [[nodiscard]] std::optional<double> budget() const { return number("budget"); }
    [[nodiscard]] QString currency() const { return text("currency").value_or(QStringLiteral("USD")); }
    [[nodiscard]] std::optional<QString> body() const { return text("body"); }
    [[nodiscard]] std::optional<QString> createdAt() const { return text("created_at"); }
    [[nodiscard]] std::int64_t viewCount() const { return count("view_count"); }
    [[nodiscard]] std::int64_t commentCount() const { return count("comment_count"); }
    [[nodiscard]] bool seekerIsPublic() const { return isTrue("seller_is_public"); }
    [[nodiscard]] std::optional<QString> seekerAvatar() const;

private:
    using CaseRecord::CaseRecord;
};

// One comment of a thread.
class CaseComment final : public CaseRecord {
public:
    [[nodiscard]] static CaseComment fromJson(Json object);

    [[nodiscard]] QString body() const { return text("body").value_or(QString()); }
    [[nodiscard]] std::optional<QString> createdAt() const { return text("created_at"); }
    [[nodiscard]] QString authorName() const { return nameOf("author_name", "author_handle"); }
    [[nodiscard]] std::optional<QString> authorAvatar() const;
    [[nodiscard]] QString userId() const { return requiredText("user_id"); }
    [[nodiscard]] bool authorProtected() const { return isTrue("author_protected"); }

private:
    using CaseRecord::CaseRecord;
};

// One answer of the board: its listings and its wants.
struct CaseFeed {
    std::vector<CaseListing> items;
    std::vector<CaseWant> wants;

    // An absent or null list is empty; anything else that is not a list of objects throws.
    [[nodiscard]] static CaseFeed fromJson(Json answer);
    // fromJson of the answer's text, read in one pass: a whole board runs to megabytes.
    [[nodiscard]] static CaseFeed fromText(const QByteArray& answer);
    friend bool operator==(const CaseFeed&, const CaseFeed&) = default;
};

// The `items` of a thread answer, in order; empty when absent or null.
[[nodiscard]] std::vector<CaseComment> caseCommentsFromJson(Json answer);

} // namespace dadav
