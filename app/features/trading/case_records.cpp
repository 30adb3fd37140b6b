// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_records.h"

#include "core/config/app_config.h"
#include "core/media/member_media.h"
#include "data/record_reader.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace dadav {

// Turns the JSON of a board answer into listings, wants and comments. An answer enters through
// CaseFeed or caseCommentsFromJson, listOf takes its list apart, and each element is moved into a
// record that keeps the object and reads fields on demand. Each record's fromJson first calls the
// getters that can throw, so a wrong type surfaces while loading. The free functions at the top
// hold the avatar and thread key rules that the records and providers rely on.
std::optional<QString> resolveAvatar(const Json& object, std::string_view hashKey, std::string_view sourceKey,
                                     std::string_view urlKey) {
    // Address and source are read before a choice is made, so a wrong type in either throws even
    // when the hash would decide.
    const std::optional<QString> url = json::textOrNull(object, urlKey);
    const std::optional<QString> source = json::textOrNull(object, sourceKey);
    // An "upload" without an address falls through to the hash.
    if (source == QStringLiteral("upload") && url)
        return url;
    const std::optional<QString> hash = json::textOrNull(object, hashKey);
    if (hash && !hash->isEmpty())
        return identiconAddress(*hash);
    return url;
}

std::optional<QString> caseSafeAvatar(const std::optional<QString>& avatar, const QUrl& backendOrigin) {
    if (isAvatarSafeUrl(avatar, backendOrigin, AppConfig::current().gravatarUrl))
        return avatar;
    return std::nullopt;
}

// The prefixes hold no other colon, because caseCommentsProvider cuts the key at the first one.
// With neither id the key is just "want:".
QString caseCommentTarget(const std::optional<QString>& knifeId, const std::optional<QString>& wantId) {
    if (knifeId)
        return QStringLiteral("knife:") + *knifeId;
    return QStringLiteral("want:") + wantId.value_or(QString());
}

// Copies of a record share this one const object, which keeps them cheap and lets operator==
// settle equal copies by pointer before comparing contents.
CaseRecord::CaseRecord(Json object)
    : m_object(std::make_shared<const Json>(std::move(object))) {}

std::optional<QString> CaseRecord::text(std::string_view key) const {
    return json::textOrNull(*m_object, key);
}

// Unlike text(), an absent field throws here, which is how a listing without "knife_id" fails its
// load.
QString CaseRecord::requiredText(std::string_view key) const {
    return json::text(*m_object, key);
}

std::optional<double> CaseRecord::number(std::string_view key) const {
    return json::numberOrNull(*m_object, key);
}

// 3.9 gives 3 and -2.5 gives -2. The text "3" is a wrong type and throws in number().
std::int64_t CaseRecord::count(std::string_view key) const {
    const std::optional<double> value = number(key);
    return value ? static_cast<std::int64_t>(std::trunc(*value)) : 0;
}

// A wrong type reads as false instead of throwing: "yes" is not true. That is why the fromJson
// functions need not call the getters built on this.
bool CaseRecord::isTrue(std::string_view key) const {
    const Json* value = json::member(*m_object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Only absent and null move on to the next key; an empty text counts as found, so `second` is not
// tried after it.
QString CaseRecord::nameOf(std::string_view first, std::string_view second) const {
    for (const std::string_view key : {first, second}) {
        const Json* value = json::member(*m_object, key);
        if (value && !value->is_null())
            return jsonValueText(*value, QStringLiteral(", "));
    }
    return QStringLiteral("Collector");
}

namespace {

// Must run before the object is moved into a record, whose getters expect an object. A bare "k1"
// in a list fails with "expected a listing, got string".
const Json& objectOf(Json& object, const char* what) {
    if (!object.is_object())
        throw JsonFormatError("", std::string("expected ") + what + ", got " + object.type_name());
    return object;
}

} // namespace

// Stops at "for_sale_at" when it is set, so fromJson reads both date fields itself to have
// "created_at" checked too.
std::optional<QString> CaseListing::listedAt() const {
    if (std::optional<QString> listed = text("for_sale_at"))
        return listed;
    return text("created_at");
}

std::optional<QString> CaseListing::sellerAvatar() const {
    return resolveAvatar(json(), "email_hash", "avatar_source", "avatar_url");
}

CaseListing CaseListing::fromJson(Json object) {
    (void)objectOf(object, "a listing");
    // `object` is moved from here on. The calls below discard their values and exist for the
    // exceptions they may throw; a new getter that can throw belongs in this list.
    CaseListing listing(std::move(object));
    (void)listing.knifeId();
    (void)listing.sellerId();
    (void)listing.handle();
    (void)listing.displayName();
    (void)listing.brand();
    (void)listing.model();
    (void)listing.variant();
    (void)listing.category();
    (void)listing.askKind();
    (void)listing.askPrice();
    (void)listing.askCurrency();
    (void)listing.askNote();
    (void)listing.coverImageUrl();
    (void)listing.shareToken();
    (void)listing.text("for_sale_at");
    (void)listing.text("created_at");
    (void)listing.viewCount();
    (void)listing.commentCount();
    (void)listing.sellerAvatar();
    return listing;
}

std::optional<QString> CaseWant::seekerAvatar() const {
    return resolveAvatar(json(), "email_hash", "avatar_source", "avatar_url");
}

// Same pattern as CaseListing::fromJson: shape check, move, then a trial read of the getters that
// can throw.
CaseWant CaseWant::fromJson(Json object) {
    (void)objectOf(object, "a want");
    CaseWant want(std::move(object));
    (void)want.id();
    (void)want.userId();
    (void)want.handle();
    (void)want.displayName();
    (void)want.title();
    (void)want.brand();
    (void)want.model();
    (void)want.category();
    (void)want.budget();
    (void)want.currency();
    (void)want.body();
    (void)want.createdAt();
    (void)want.viewCount();
    (void)want.commentCount();
    (void)want.seekerAvatar();
    return want;
}

// The keys carry the "author_" prefix, so a plain "avatar_url" in a comment has no effect.
std::optional<QString> CaseComment::authorAvatar() const {
    return resolveAvatar(json(), "author_email_hash", "author_avatar_source", "author_avatar_url");
}

CaseComment CaseComment::fromJson(Json object) {
    (void)objectOf(object, "a comment");
    CaseComment comment(std::move(object));
    (void)comment.body();
    (void)comment.createdAt();
    (void)comment.authorName();
    (void)comment.authorAvatar();
    (void)comment.userId();
    return comment;
}

namespace {

// The list under `key`: none for absent or null, else a list of objects each made a record.
template <typename R>
std::vector<R> listOf(Json& answer, const char* key) {
    // find() on a JSON value that is not an object just reports nothing found, so without this
    // check an answer of [] would pass as an empty board.
    if (!answer.is_object())
        throw JsonFormatError("", std::string("expected an object, got ") + answer.type_name());
    const auto found = answer.find(key);
    Json* list = found == answer.end() ? nullptr : &*found;
    std::vector<R> out;
    if (!list || list->is_null())
        return out;
    if (!list->is_array())
        throw JsonFormatError(key, std::string("expected a list, got ") + list->type_name());
    out.reserve(list->size());
    // Elements are moved out to avoid copying a large board, which leaves the list in `answer`
    // hollow; each key can be read only once. One bad element throws and discards the whole list.
    for (Json& element : *list)
        out.push_back(R::fromJson(std::move(element)));
    return out;
}

} // namespace

CaseFeed CaseFeed::fromJson(Json answer) {
    // Both calls consume parts of the same answer, which works because their keys differ. Items
    // are read first, so their error is the one reported when both lists are bad.
    return {listOf<CaseListing>(answer, "items"), listOf<CaseWant>(answer, "wants")};
}

CaseFeed CaseFeed::fromText(const QByteArray& answer) {
    return fromJson(readJsonDocument(answer));
}

std::vector<CaseComment> caseCommentsFromJson(Json answer) {
    return listOf<CaseComment>(answer, "items");
}

} // namespace dadav
