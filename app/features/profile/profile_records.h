// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/errors/errors.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

namespace dadav {

// The terms version this app was built for; a member with any other version has not accepted.
inline const QString kCurrentTermsVersion = QStringLiteral("2026-06-19");

// The columns of `profiles` that make up `Me`, in the order they are selected.
[[nodiscard]] const QStringList& meColumns();

// The signed-in member's own row of `profiles`, kept as read. A missing column reads like null;
// a value of another type than its getter's is refused when the row is read (fromJson), so the
// getters themselves never fail on a loaded row.
class Me final {
public:
    // Reads strictly: a row that is not an object, has no text id, or holds a column of the
    // wrong type throws JsonFormatError.
    [[nodiscard]] static Me fromJson(Json row);

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString role() const;
    [[nodiscard]] std::optional<QString> handle() const;
    [[nodiscard]] std::optional<QString> displayName() const;
    [[nodiscard]] std::optional<QString> bio() const;
    [[nodiscard]] std::optional<QString> avatarUrl() const;
    [[nodiscard]] QString avatarSource() const;
    [[nodiscard]] std::optional<QString> emailHash() const;
    // As stored, not parsed: only its presence matters here.
    [[nodiscard]] std::optional<QString> termsAcceptedAt() const;
    [[nodiscard]] std::optional<QString> termsVersion() const;
    [[nodiscard]] bool isPublic() const;
    [[nodiscard]] QString publicShowcase() const;
    // Account-level e-mail and text alerts (reminders, drops, friend activity).
    [[nodiscard]] bool notifEmail() const;
    [[nodiscard]] bool showPortfolioValue() const;
    [[nodiscard]] bool sharePhotosForIdentification() const;

    // The current version, with an acceptance time.
    [[nodiscard]] bool acceptedCurrentTerms() const;
    [[nodiscard]] bool isBanned() const;

    [[nodiscard]] const Json& row() const { return m_row; }

    friend bool operator==(const Me&, const Me&) = default;

private:
    explicit Me(Json row)
        : m_row(std::move(row)) {}

    Json m_row;
};

// A profile save the member can put right; `what()` is the sentence to show.
class ProfileUpdateException final : public FormatError {
public:
    using FormatError::FormatError;
};

// Trimmed and lower-cased.
[[nodiscard]] QString normalizeProfileHandle(const QString& handle);
// None for a usable handle (after normalising), else the sentence that says what is wrong.
[[nodiscard]] std::optional<QString> validateProfileHandle(const QString& handle);
// None for a trimmed name of at most 64 code points (empty included), else the sentence.
[[nodiscard]] std::optional<QString> validateProfileDisplayName(const QString& name);
// How a document names the member: the trimmed display name, else "@" and the trimmed handle,
// else the empty text (no profile read).
[[nodiscard]] QString memberDocumentName(const std::optional<Me>& me);

struct AvatarUploadType {
    QByteArray contentType;
    QString extension;
    friend bool operator==(const AvatarUploadType&, const AvatarUploadType&) = default;
};
// PNG and WebP keep their type, ".jpeg" keeps its extension; everything else is sent as JPEG.
[[nodiscard]] AvatarUploadType avatarUploadTypeForPath(const QString& path);

} // namespace dadav
