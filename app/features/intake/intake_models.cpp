// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/intake_models.h"

#include <array>
#include <utility>

namespace dadav {

namespace {

// Converts intake entries to the stored queue text and back, and decides how an entry resumes
// after the app was closed. For storing, encodeIntakeQueue leaves out committed entries, turns the
// others into JSON and joins the pieces into one array. For reading, decodeIntakeQueue parses the
// array, fromJson checks the shape of each element and restoreEntry marks interrupted work as
// failed. A malformed element throws JsonFormatError, which the decoder catches, so only that
// entry is lost. The remaining functions answer whether a draft is ready, whether an entry is
// locked, and whether a barcode came too soon.
constexpr std::array kSourceNames{"barcode", "photo"};
// Indexed by enumerator value, so the order must match IntakeStatus, as the names above must match
// IntakeSource. The names are also stored text: renaming one makes entries saved under the old
// name unreadable.
constexpr std::array kStatusNames{"looking", "ready", "needsDetails", "failed", "committed"};

template <typename Enum, std::size_t N>
std::optional<Enum> enumFromName(const std::array<const char*, N>& names, const QString& name) {
    // The position of the match becomes the enumerator, so "failed" at index 3 gives
    // IntakeStatus::failed.
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    return std::nullopt;
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(toStdString(*text)) : Json(nullptr);
}

// A present member must be of the stored type; absent and null read as unset.
const Json* presentMember(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

std::optional<Json> objectOrNull(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    // Only a missing or null member reads as unset. Another type throws, so a damaged save payload
    // is not mistaken for an entry without one.
    if (!value->is_object())
        throw JsonFormatError(std::string(key), "must be an object");
    return *value;
}

std::optional<QStringList> textListOrNull(const Json& object, std::string_view key) {
    if (!presentMember(object, key))
        return std::nullopt;
    if (!json::member(object, key)->is_array())
        throw JsonFormatError(std::string(key), "must be a list of texts");
    return json::textList(object, key);
}

template <typename Enum, std::size_t N>
Enum requiredEnum(const Json& object, const char* key, const std::array<const char*, N>& names) {
    const auto value = enumFromName<Enum>(names, json::text(object, key));
    // An unknown name rejects the entry instead of falling back to a default status or source.
    if (!value)
        throw JsonFormatError(key, "is not a known name");
    return *value;
}

template <typename T>
void applyClearable(std::optional<T>& field, const std::optional<std::optional<T>>& change) {
    // The outer optional tells whether to change the field, the inner one what to: an outer value
    // holding an inner none clears the field.
    if (change)
        field = *change;
}

} // namespace

QString intakeSourceName(IntakeSource source) {
    return QLatin1String(kSourceNames[static_cast<std::size_t>(source)]);
}

QString intakeStatusName(IntakeStatus status) {
    return QLatin1String(kStatusNames[static_cast<std::size_t>(status)]);
}

std::optional<IntakeSource> intakeSourceFromName(const QString& name) {
    return enumFromName<IntakeSource>(kSourceNames, name);
}

std::optional<IntakeStatus> intakeStatusFromName(const QString& name) {
    return enumFromName<IntakeStatus>(kStatusNames, name);
}

bool IntakeEntry::legacySaveUncertain() const {
    // Such an entry has no payload, so the start of its error text is the only sign of the
    // unresolved save.
    return !savePayload && error && error->startsWith(kLegacySaveErrorPrefix);
}

bool IntakeEntry::saveLocked() const {
    // Checked first, because a committed entry may still hold its save payload and its outcome is
    // known.
    if (status == IntakeStatus::committed)
        return false;
    return savePayload.has_value() || legacySaveUncertain();
}

IntakeEntry IntakeEntry::copyWith(const IntakeChange& change) const {
    IntakeEntry copy = *this;
    if (change.status)
        copy.status = *change.status;
    if (change.draft)
        copy.draft = *change.draft;
    // An absent change leaves the payload alone, so a status change cannot drop it by accident.
    if (change.savePayload)
        copy.savePayload = change.savePayload;
    if (change.saveOwnerId)
        copy.saveOwnerId = change.saveOwnerId;
    if (change.saveFields)
        copy.saveFields = change.saveFields;
    // A new status does not clear an old error; the caller has to pass the cleared error along
    // with it.
    applyClearable(copy.error, change.error);
    applyClearable(copy.knifeId, change.knifeId);
    applyClearable(copy.photoUrl, change.photoUrl);
    applyClearable(copy.purchasePrice, change.purchasePrice);
    return copy;
}

Json IntakeEntry::toJson() const {
    Json object = Json::object();
    object["id"] = toStdString(id);
    object["source"] = toStdString(intakeSourceName(source));
    object["code"] = textOrNull(code);
    object["photo_url"] = textOrNull(photoUrl);
    object["status"] = toStdString(intakeStatusName(status));
    // Any other kind of value is stored as an empty object, since fromJson would reject the whole
    // entry for it.
    object["draft"] = draft.is_object() ? draft : Json::object();
    object["purchase_price"] = purchasePrice ? Json(*purchasePrice) : Json(nullptr);
    object["error"] = textOrNull(error);
    object["knife_id"] = textOrNull(knifeId);
    object["save_payload"] = savePayload ? *savePayload : Json(nullptr);
    object["save_owner_id"] = textOrNull(saveOwnerId);
    object["save_fields"] = saveFields ? json::fromTextList(*saveFields) : Json(nullptr);
    return object;
}

IntakeEntry IntakeEntry::fromJson(const Json& object) {
    if (!object.is_object())
        throw JsonFormatError("", "an intake entry must be an object");
    IntakeEntry entry;
    entry.id = json::text(object, "id");
    entry.source = requiredEnum<IntakeSource>(object, "source", kSourceNames);
    entry.status = requiredEnum<IntakeStatus>(object, "status", kStatusNames);
    entry.code = json::textOrNull(object, "code");
    entry.photoUrl = json::textOrNull(object, "photo_url");
    entry.draft = objectOrNull(object, "draft").value_or(Json::object());
    entry.purchasePrice = json::numberOrNull(object, "purchase_price");
    entry.error = json::textOrNull(object, "error");
    entry.knifeId = json::textOrNull(object, "knife_id");
    entry.savePayload = objectOrNull(object, "save_payload");
    entry.saveOwnerId = json::textOrNull(object, "save_owner_id");
    entry.saveFields = textListOrNull(object, "save_fields");
    return entry;
}

QString intakeDraftText(const Json& draft, const char* key) {
    const auto it = draft.find(key);
    if (it == draft.end() || it->is_null())
        return {};
    if (it->is_string())
        return toQString(it->get<std::string>()).trimmed();
    // A number is turned into its JSON text, so a model given as 940 reads as "940" and counts as
    // filled in.
    return toQString(dumpJsonText(*it)).trimmed();
}

bool isReady(const Json& draft) {
    if (!draft.is_object())
        return false;
    // A brand of spaces only is trimmed to nothing, so the draft is not ready.
    return !intakeDraftText(draft, "brand").isEmpty() && !intakeDraftText(draft, "model").isEmpty();
}

IntakeEntry restoreEntry(const IntakeEntry& stored) {
    const auto failed = [&stored](const char* message) {
        // Only status and error change. The save payload and photo address stay, so an interrupted
        // save remains locked and a retry can build on what was already done.
        return stored.copyWith({.status = IntakeStatus::failed, .error = QString::fromUtf8(message)});
    };
    // Tested before the photo case: once there is a save payload, the open question is whether the
    // item was stored, not what it is.
    if (stored.savePayload && stored.status != IntakeStatus::committed)
        return failed("A save was interrupted. Retry save checks the original item ID first; it does not "
                      "repeat identification.");
    // The photo's bytes are not part of the stored entry. With an address the identification can
    // run again; without one there is nothing left to send. A barcode entry still in `looking` is
    // returned unchanged.
    if (stored.source == IntakeSource::photo && stored.status == IntakeStatus::looking)
        return stored.photoUrl
                   ? failed("Identification was interrupted when the app closed — retry costs 1 credit.")
                   : failed("The local photo was lost when the app closed. Take it again.");
    return stored;
}

QByteArray encodeIntakeEntry(const IntakeEntry& entry) {
    return dumpJson(entry.toJson());
}

QString joinIntakeQueue(const std::vector<const QByteArray*>& encoded) {
    // Two brackets and up to one comma per piece: three pieces of 10 bytes reserve 35, one more
    // than the 34 used. An empty list gives "[]".
    qsizetype size = 2;
    for (const QByteArray* piece : encoded)
        size += piece->size() + 1;
    // The compact JSON array of the pieces, byte for byte what dumping the whole list gives.
    QByteArray text;
    text.reserve(size);
    text.append('[');
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (i > 0)
            text.append(',');
        text.append(*encoded[i]);
    }
    text.append(']');
    return QString::fromUtf8(text);
}

QString encodeIntakeQueue(const std::vector<IntakeEntry>& entries) {
    std::vector<QByteArray> pieces;
    pieces.reserve(entries.size());
    for (const IntakeEntry& entry : entries)
        if (entry.status != IntakeStatus::committed)
            pieces.push_back(encodeIntakeEntry(entry));
    // The pointers are taken only after all pieces are in place, because a growing vector could
    // move its elements and leave them dangling.
    std::vector<const QByteArray*> encoded;
    encoded.reserve(pieces.size());
    for (const QByteArray& piece : pieces)
        encoded.push_back(&piece);
    return joinIntakeQueue(encoded);
}

std::vector<IntakeEntry> decodeIntakeQueue(const QString& text) {
    Json list;
    try {
        list = parseJson(text.toUtf8());
    } catch (const JsonFormatError&) {
        // Text that cannot be parsed counts as an empty queue, so a damaged value does not stop
        // the restore.
        return {};
    }
    std::vector<IntakeEntry> entries;
    if (!list.is_array())
        return entries;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        try {
            IntakeEntry entry = restoreEntry(IntakeEntry::fromJson(element));
            // The encoder writes no committed entries, but a stored text that holds one still must
            // not bring it back into the queue.
            if (entry.status != IntakeStatus::committed)
                entries.push_back(std::move(entry));
        } catch (const JsonFormatError&) {
            // One unreadable entry is dropped; the others stay.
        }
    }
    return entries;
}

QString intakeQueueKey(const QString& userId) {
    // The user id in the key keeps the queues of several accounts on one device apart.
    return QStringLiteral("intake_queue_v1:") + userId;
}

bool BarcodeCooldown::accepts(const QString& code, std::chrono::microseconds now) {
    const auto it = m_accepted.constFind(code);
    // The window is open at its end: a code accepted at 0 is refused at 2,999,999 microseconds and
    // accepted again at 3,000,000. As a refusal leaves the stored time alone, a code held in front
    // of the camera is accepted again once the window has passed.
    if (it != m_accepted.constEnd() && now - *it < kWindow)
        return false;
    m_accepted.insert(code, now);
    return true;
}

} // namespace dadav
