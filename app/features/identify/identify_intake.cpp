// SPDX-License-Identifier: GPL-3.0-or-later
// The calls of quick capture: the identification photo, identification and its feedback, the
// barcode lookup and the code observation after a save.
#include "core/api/api_client.h"
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/storage_bucket.h"
#include "core/errors/errors.h"
#include "data/scan_code.h"
#include "features/identify/identify_replies.h"
#include "features/identify/identify_repository.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace dadav {

using identify_replies::objectOrNone;
using identify_replies::objectReply;
using identify_replies::textForm;

namespace {

// Takes a capture from photo to draft. uploadPhoto stores the picture and answers its public
// address, identify sends an address to the web API and reads the reply into an IdentifyResult,
// and reportIdentificationFeedback sends that result back with the member's verdict. These three
// run checkOwner before their request and again after the await, so an answer is not handed over
// once the account has changed. lookupBarcode and reportUpcObservation take no expected member and
// skip that check. The requests read nothing from one another; the caller carries the address and
// the result between them.
const QString kIdentifyPhotoBucket = QStringLiteral("knife-covers");

// Borrows the client without taking a share of it, so the repository's own pointer has to keep it
// alive while a call is suspended.
ApiClient& requireIntakeApi(const std::shared_ptr<ApiClient>& api) {
    if (!api)
        throw StateError(QStringLiteral("The web API is not configured."));
    return *api;
}

// Only a picture extension names the stored object; anything else is stored as a JPEG.
QString safePhotoExtension(const QString& ext) {
    // Lowering the case first lets "PNG" match and be stored as "png". The match is on the whole
    // text, so "png/../../x" becomes "jpg" and no separator from the caller reaches the object
    // path.
    const QString lower = ext.toLower();
    for (const char* allowed : {"jpg", "jpeg", "png", "webp"})
        if (lower == QLatin1String(allowed))
            return lower;
    return QStringLiteral("jpg");
}

// A field of the wrong type raises JsonFormatError, while an absent one leaves its value unset or
// false: {} reads as not identified, not refunded, with the default verification source.
IdentifyResult identifyResultFromReply(const Json& reply) {
    objectReply(reply, "identify");
    IdentifyResult result;
    result.identified = json::flag(reply, "identified");
    result.reason = json::textOrNull(reply, "reason");
    result.confidence = json::numberOrNull(reply, "confidence");
    result.draft = objectOrNone(reply, "draft");
    result.refunded = json::flag(reply, "refunded");
    const std::optional<Json> verification = objectOrNone(reply, "verification");
    if (verification)
        result.similarity = json::numberOrNull(*verification, "similarity");
    const Json* catalog = json::member(reply, "catalog");
    // Points into the local `verification` copy, which therefore has to live until the source has
    // been read.
    const Json* source = verification ? json::member(*verification, "source") : nullptr;
    // A "upc" catalogue match outranks the verification's own source: with "catalog":"upc" and
    // "source":"vision" the result says "catalog_upc". Without the match, a source of 7 is kept as
    // the text "7", and a null or absent one leaves the default in place.
    if (catalog && catalog->is_string() && catalog->get<std::string>() == "upc")
        result.verificationSource = QStringLiteral("catalog_upc");
    else if (source && !source->is_null())
        result.verificationSource = textForm(*source);
    return result;
}

// A missing key becomes an explicit null, so the feedback body keeps the same keys whatever the
// draft holds.
Json draftValue(const Json& draft, const char* key) {
    const auto it = draft.find(key);
    return it == draft.end() ? Json(nullptr) : *it;
}

Json optionalNumber(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Expects the normalised code, which goes into both the variant and the note, so the member can
// still see what was scanned.
Json fallbackBarcodeDraft(const QString& code) {
    Json draft = Json::object();
    draft["variant"] = toStdString(code);
    draft["notes"] = toStdString(QStringLiteral("Scanned code %1 — add details.").arg(code));
    return draft;
}

} // namespace

// No backend and nobody signed in give the same empty answer; callers that must tell them apart
// test m_backend themselves.
std::optional<QString> IdentifyRepository::signedInUserId() const {
    if (!m_backend)
        return std::nullopt;
    const auto user = m_backend->auth().currentUser();
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// Without an expected member the check passes for anyone, even signed out. With one, being signed
// out counts as a changed account, because an empty id never equals a given one.
void IdentifyRepository::checkOwner(const std::optional<QString>& expectedUserId) const {
    if (expectedUserId && signedInUserId() != expectedUserId)
        throw ApiAccountGuardException::accountChanged(
            QStringLiteral("Your account changed. Reopen identification before trying again."));
}

QCoro::Task<QString> IdentifyRepository::uploadPhoto(QByteArray bytes, QString ext,
                                                     std::optional<QString> expectedUserId) {
    checkOwner(expectedUserId);
    if (!m_backend)
        throw StateError(QStringLiteral("The backend is not configured."));
    // An expected id has just been matched against the session, so either branch names the folder
    // after the signed-in member.
    const std::optional<QString> owner = expectedUserId ? expectedUserId : signedInUserId();
    if (!owner)
        throw StateError(QStringLiteral("Sign in to identify a photo."));
    const QString extension = safePhotoExtension(ext);
    // The microsecond time sets a member's photos apart. As upsert is off, a second upload with
    // the same time and extension asks storage not to replace the first.
    const std::int64_t micros = m_backend->clock().nowUtc().micros();
    const QString path = QStringLiteral("%1/id-%2.%3").arg(*owner).arg(micros).arg(extension);
    UploadOptions options;
    options.contentType = extension == u"png" ? "image/png" : "image/jpeg";
    // 31536000 seconds is 365 days. Long caching suits these objects because a new photo gets a
    // new path instead of changing an old one.
    options.cacheControl = QStringLiteral("31536000");
    options.upsert = false;
    const StorageBucket bucket = m_backend->storage(kIdentifyPhotoBucket);
    (void)co_await bucket.upload(path, std::move(bytes), options);
    // By now the photo is stored; a changed account only withholds its address and does not remove
    // the object.
    checkOwner(expectedUserId);
    co_return bucket.publicUrl(path).toString();
}

QCoro::Task<IdentifyResult> IdentifyRepository::identify(QString imageUrl, std::optional<QString> userId) {
    ApiClient& api = requireIntakeApi(m_api);
    checkOwner(userId);
    Json body = Json::object();
    body["image_url"] = toStdString(imageUrl);
    const Json reply = co_await ApiCall::json(
        api, ApiClient::request("POST", QStringLiteral("/api/vault/identify"), std::move(body), userId));
    // Runs before the reply is read, so after an account change even a malformed reply is reported
    // as the account change.
    checkOwner(userId);
    co_return identifyResultFromReply(reply);
}

QCoro::Task<bool> IdentifyRepository::reportIdentificationFeedback(bool confirmed,
                                                                   std::optional<QString> correctedBrand,
                                                                   std::optional<QString> correctedModel,
                                                                   std::optional<QString> userId,
                                                                   QString imageUrl, IdentifyResult result) {
    ApiClient& api = requireIntakeApi(m_api);
    checkOwner(userId);
    // A result without a draft counts as an empty one, which turns the three predicted fields into
    // nulls.
    const Json draft = result.draft.value_or(Json::object());
    // Keys are sent in the order they are assigned here.
    Json body = Json::object();
    body["image_url"] = toStdString(imageUrl);
    body["verdict"] = confirmed ? "correct" : "incorrect";
    body["predicted_brand"] = draftValue(draft, "brand");
    body["predicted_model"] = draftValue(draft, "model");
    body["predicted_variant"] = draftValue(draft, "variant");
    body["corrected_brand"] = json::fromText(correctedBrand);
    body["corrected_model"] = json::fromText(correctedModel);
    body["confidence"] = optionalNumber(result.confidence);
    body["verification_source"] = toStdString(result.verificationSource);
    body["similarity"] = optionalNumber(result.similarity);
    const Json reply = co_await ApiCall::json(
        api, ApiClient::request("PATCH", QStringLiteral("/api/vault/identify"), std::move(body), userId));
    checkOwner(userId);
    objectReply(reply, "identify feedback");
    const Json* refunded = json::member(reply, "refunded");
    // More lenient than identify's reading: a "refunded" that is absent or not a boolean, such as
    // the text "true", answers false instead of raising an error.
    co_return refunded && refunded->is_boolean() && refunded->get<bool>();
}

QCoro::Task<Json> IdentifyRepository::lookupBarcode(QString code) {
    // Classifying comes first, so a text that is no product code fails without a request, and
    // later steps use the normalised value: " 4006-381333931 " is sent as "4006381333931".
    const std::optional<ScanPayload> payload = classifyScanPayload(code);
    if (!payload)
        throw ApiException(400, QStringLiteral("bad_request"),
                           QStringLiteral("That doesn't look like a product code."));
    ApiClient& api = requireIntakeApi(m_api);
    Json body = Json::object();
    body["code"] = toStdString(payload->value);
    // Declared outside the try block because it is read after it. Only the request is inside, so
    // format errors from reading the reply do not pass through the handler.
    Json reply;
    try {
        reply = co_await ApiCall::json(
            api, ApiClient::request("POST", QStringLiteral("/api/vault/barcode"), std::move(body)));
    } catch (const ApiException& e) {
        // No answer came back: the member still gets a piece to complete by hand.
        if (e.status() != 0)
            throw;
        // Status 0 means no answer arrived. A handler may co_return but not co_await, so any
        // further request would have to move below the try block.
        co_return fallbackBarcodeDraft(payload->value);
    }
    objectReply(reply, "barcode");
    // A null or absent draft leads to the fallback below; a draft of any other non-object type
    // raises JsonFormatError.
    if (std::optional<Json> draft = objectOrNone(reply, "draft"))
        co_return *std::move(draft);
    co_return fallbackBarcodeDraft(payload->value);
}

// All five parameters share one type and stand in alphabetical order, so swapped arguments still
// compile. Absent values are sent as null, and request failures reach the caller.
QCoro::Task<void> IdentifyRepository::reportUpcObservation(std::optional<QString> brand,
                                                           std::optional<QString> category,
                                                           std::optional<QString> code,
                                                           std::optional<QString> model,
                                                           std::optional<QString> variant) {
    ApiClient& api = requireIntakeApi(m_api);
    Json body = Json::object();
    body["code"] = json::fromText(code);
    body["brand"] = json::fromText(brand);
    body["model"] = json::fromText(model);
    body["variant"] = json::fromText(variant);
    body["category"] = json::fromText(category);
    (void)co_await ApiCall::json(
        api, ApiClient::request("POST", QStringLiteral("/api/catalog/upc-observation"), std::move(body)));
}

Json manualIdentificationDraft(const Json& returnedDraft, const QString& imageUrl,
                               const std::optional<QString>& brand, const std::optional<QString>& model) {
    Json draft = Json::object();
    // Anything but an object is treated as a draft without a category, so the member lookup only
    // sees objects.
    const Json* category = returnedDraft.is_object() ? json::member(returnedDraft, "category") : nullptr;
    draft["category"] = category && !category->is_null() ? *category : Json("knife");
    draft["cover_image_url"] = toStdString(imageUrl);
    // Absent and blank texts both trim to empty and leave the key out; " Model " is stored as
    // "Model".
    const auto typed = [&draft](const char* key, const std::optional<QString>& value) {
        const QString trimmed = value.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            draft[key] = toStdString(trimmed);
    };
    typed("brand", brand);
    typed("model", model);
    return draft;
}

} // namespace dadav
