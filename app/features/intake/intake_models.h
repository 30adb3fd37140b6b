// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace dadav {

enum class IntakeSource { barcode, photo };

// In the order a lookup and a save move an entry through.
enum class IntakeStatus { looking, ready, needsDetails, failed, committed };

[[nodiscard]] QString intakeSourceName(IntakeSource source);
[[nodiscard]] QString intakeStatusName(IntakeStatus status);
// Exact names only: letter case counts.
[[nodiscard]] std::optional<IntakeSource> intakeSourceFromName(const QString& name);
[[nodiscard]] std::optional<IntakeStatus> intakeStatusFromName(const QString& name);

// Written by an earlier release on failed saves that kept no save payload.
inline const QString kLegacySaveErrorPrefix = QStringLiteral("Couldn't add to the vault:");

// What `IntakeEntry::copyWith` changes. An absent member keeps the field. The first five can only be
// set: save data is dropped only by building a new record. The rest hold a nested optional, whose
// inner none clears the field.
struct IntakeChange {
    std::optional<IntakeStatus> status;
    std::optional<Json> draft;
    std::optional<Json> savePayload;
    std::optional<QString> saveOwnerId;
    std::optional<QStringList> saveFields;
    std::optional<std::optional<QString>> error;
    std::optional<std::optional<QString>> knifeId;
    std::optional<std::optional<QString>> photoUrl;
    std::optional<std::optional<double>> purchasePrice;
};

// One captured piece of the intake queue; every change makes a new record with the same id.
struct IntakeEntry {
    QString id;
    IntakeSource source = IntakeSource::barcode;
    std::optional<QString> code;
    std::optional<QString> photoUrl;
    IntakeStatus status = IntakeStatus::looking;
    Json draft = Json::object();
    std::optional<double> purchasePrice;
    std::optional<QString> error;
    std::optional<QString> knifeId;
    std::optional<Json> savePayload;
    std::optional<QString> saveOwnerId;
    std::optional<QStringList> saveFields;

    // A failed save from before save payloads were kept: nothing tells whether the item arrived.
    [[nodiscard]] bool legacySaveUncertain() const;
    // The entry's data stays as it is: a save is under way or its outcome is unknown.
    [[nodiscard]] bool saveLocked() const;

    [[nodiscard]] IntakeEntry copyWith(const IntakeChange& change) const;

    // The twelve keys in stored order, null where unset.
    [[nodiscard]] Json toJson() const;
    // Throws JsonFormatError for an object that breaks the stored shape.
    [[nodiscard]] static IntakeEntry fromJson(const Json& object);

    friend bool operator==(const IntakeEntry&, const IntakeEntry&) = default;
};

// The draft's `key` as trimmed text: a text as it is, any other value as its JSON, none as empty.
[[nodiscard]] QString intakeDraftText(const Json& draft, const char* key);
// The draft names a brand and a model, each non-empty once turned into text and trimmed.
[[nodiscard]] bool isReady(const Json& draft);

// A stored entry as it resumes after a restart: work cut short by the app closing is marked failed
// with what the member can do about it.
[[nodiscard]] IntakeEntry restoreEntry(const IntakeEntry& stored);

// The stored queue: an array of entries without committed ones.
[[nodiscard]] QString encodeIntakeQueue(const std::vector<IntakeEntry>& entries);
// One entry as the stored queue holds it, and the stored queue made of such texts (in queue order,
// committed ones already left out), so that a change re-encodes only the entry it touched.
[[nodiscard]] QByteArray encodeIntakeEntry(const IntakeEntry& entry);
[[nodiscard]] QString joinIntakeQueue(const std::vector<const QByteArray*>& encoded);
// Every readable, repaired, not committed entry of a stored queue; none for a text that is not a
// JSON array. An unreadable element is skipped alone.
[[nodiscard]] std::vector<IntakeEntry> decodeIntakeQueue(const QString& text);

// "intake_queue_v1:<user id>".
[[nodiscard]] QString intakeQueueKey(const QString& userId);

// Refuses a code seen within the last 3 seconds of a monotonic clock; a refusal records nothing.
class BarcodeCooldown final {
public:
    static constexpr std::chrono::microseconds kWindow{3'000'000};

    [[nodiscard]] bool accepts(const QString& code, std::chrono::microseconds now);

private:
    QHash<QString, std::chrono::microseconds> m_accepted;
};

} // namespace dadav
