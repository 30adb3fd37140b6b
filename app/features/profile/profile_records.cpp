// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_records.h"

#include <QRegularExpression>

namespace dadav {

namespace {

QString textOr(const Json& row, std::string_view key, const QString& fallback) {
    return json::textOrNull(row, key).value_or(fallback);
}

bool flagOr(const Json& row, std::string_view key, bool fallback) {
    const Json* value = json::member(row, key);
    if (value == nullptr || value->is_null())
        return fallback;
    return json::flag(row, key);
}

} // namespace

const QStringList& meColumns() {
    static const QStringList columns = {
        QStringLiteral("id"),
        QStringLiteral("role"),
        QStringLiteral("handle"),
        QStringLiteral("display_name"),
        QStringLiteral("bio"),
        QStringLiteral("avatar_url"),
        QStringLiteral("terms_accepted_at"),
        QStringLiteral("terms_version"),
        QStringLiteral("is_public"),
        QStringLiteral("public_showcase"),
        QStringLiteral("avatar_source"),
        QStringLiteral("email_hash"),
        QStringLiteral("notif_email"),
        QStringLiteral("notif_sms"),
        QStringLiteral("phone_verified"),
        QStringLiteral("show_portfolio_value"),
        QStringLiteral("share_photos_for_identification"),
    };
    return columns;
}

Me Me::fromJson(Json row) {
    Me me(std::move(row));
    // Every getter once, so that a wrong type fails the load rather than a later reader.
    (void)json::text(me.m_row, "id");
    (void)me.role();
    (void)me.handle();
    (void)me.displayName();
    (void)me.bio();
    (void)me.avatarUrl();
    (void)me.avatarSource();
    (void)me.emailHash();
    (void)me.termsAcceptedAt();
    (void)me.termsVersion();
    (void)me.isPublic();
    (void)me.publicShowcase();
    (void)me.notifEmail();
    (void)me.showPortfolioValue();
    (void)me.sharePhotosForIdentification();
    return me;
}

QString Me::id() const {
    return json::text(m_row, "id");
}
QString Me::role() const {
    return textOr(m_row, "role", QStringLiteral("user"));
}
std::optional<QString> Me::handle() const {
    return json::textOrNull(m_row, "handle");
}
std::optional<QString> Me::displayName() const {
    return json::textOrNull(m_row, "display_name");
}
std::optional<QString> Me::bio() const {
    return json::textOrNull(m_row, "bio");
}
std::optional<QString> Me::avatarUrl() const {
    return json::textOrNull(m_row, "avatar_url");
}
QString Me::avatarSource() const {
    return textOr(m_row, "avatar_source", QStringLiteral("gravatar"));
}
std::optional<QString> Me::emailHash() const {
    return json::textOrNull(m_row, "email_hash");
}
std::optional<QString> Me::termsAcceptedAt() const {
    return json::textOrNull(m_row, "terms_accepted_at");
}
std::optional<QString> Me::termsVersion() const {
    return json::textOrNull(m_row, "terms_version");
}
bool Me::isPublic() const {
    return flagOr(m_row, "is_public", false);
}
QString Me::publicShowcase() const {
    return textOr(m_row, "public_showcase", QStringLiteral("favorites"));
}
bool Me::notifEmail() const {
    return flagOr(m_row, "notif_email", true);
}
bool Me::showPortfolioValue() const {
    return flagOr(m_row, "show_portfolio_value", true);
}
bool Me::sharePhotosForIdentification() const {
    return flagOr(m_row, "share_photos_for_identification", false);
}

bool Me::acceptedCurrentTerms() const {
    return termsAcceptedAt().has_value() && termsVersion() == kCurrentTermsVersion;
}

bool Me::isBanned() const {
    return role() == u"banned";
}

QString normalizeProfileHandle(const QString& handle) {
    return handle.trimmed().toLower();
}

std::optional<QString> validateProfileHandle(const QString& handle) {
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9_-]{2,32}$"));
    if (rule.match(normalizeProfileHandle(handle)).hasMatch())
        return std::nullopt;
    return QStringLiteral("Use 2–32 lowercase letters, numbers, underscores, or hyphens.");
}

QString memberDocumentName(const std::optional<Me>& me) {
    if (!me)
        return {};
    if (const QString name = me->displayName().value_or(QString()).trimmed(); !name.isEmpty())
        return name;
    if (const QString handle = me->handle().value_or(QString()).trimmed(); !handle.isEmpty())
        return u'@' + handle;
    return {};
}

std::optional<QString> validateProfileDisplayName(const QString& name) {
    // Code points, not UTF-16 units: 64 emoji are a valid name.
    if (name.trimmed().toUcs4().size() <= 64)
        return std::nullopt;
    return QStringLiteral("Display name must be 64 characters or fewer.");
}

AvatarUploadType avatarUploadTypeForPath(const QString& path) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QString segment = path.split(separators).constLast();
    const qsizetype dot = segment.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : segment.mid(dot + 1).toLower();
    if (extension == u"png")
        return {"image/png", QStringLiteral("png")};
    if (extension == u"webp")
        return {"image/webp", QStringLiteral("webp")};
    if (extension == u"jpeg")
        return {"image/jpeg", QStringLiteral("jpeg")};
    return {"image/jpeg", QStringLiteral("jpg")};
}

} // namespace dadav
