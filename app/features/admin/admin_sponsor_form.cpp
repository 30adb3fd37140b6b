// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/admin_sponsor_form.h"

#include "features/admin/admin_row_actions.h"

#include <QStringList>

namespace dadav {

AdminSponsorFields AdminSponsorFields::of(const AdminSponsor& sponsor) {
    AdminSponsorFields fields;
    fields.name = sponsor.name();
    fields.imageUrl = sponsor.imageUrl().value_or(QString());
    fields.linkUrl = sponsor.linkUrl().value_or(QString());
    fields.weight = QString::number(sponsor.weight());
    fields.startsAt = sponsor.startsAt() ? adminDay(*sponsor.startsAt()) : QString();
    fields.endsAt = sponsor.endsAt() ? adminDay(*sponsor.endsAt()) : QString();
    fields.placement = sponsor.placement().value_or(QStringLiteral("global"));
    fields.active = sponsor.active();
    return fields;
}

const QStringList& adminSponsorPlacements() {
    static const QStringList placements{QStringLiteral("collection"), QStringLiteral("detail"),
                                        QStringLiteral("global")};
    return placements;
}

std::optional<Json> adminSponsorBody(const AdminSponsorFields& fields,
                                     const std::optional<QString>& editedId) {
    const QString name = fields.name.trimmed();
    const QString image = fields.imageUrl.trimmed();
    const QString link = fields.linkUrl.trimmed();
    if (name.isEmpty() || image.isEmpty() || link.isEmpty())
        return std::nullopt;
    bool whole = false;
    const int weight = fields.weight.trimmed().toInt(&whole);
    Json body{{"name", name.toStdString()},     {"image_url", image.toStdString()},
              {"link_url", link.toStdString()}, {"placement", fields.placement.toStdString()},
              {"active", fields.active},        {"weight", whole ? weight : 1}};
    if (editedId)
        body["id"] = editedId->toStdString();
    if (const QString starts = fields.startsAt.trimmed(); !starts.isEmpty())
        body["starts_at"] = starts.toStdString();
    if (const QString ends = fields.endsAt.trimmed(); !ends.isEmpty())
        body["ends_at"] = ends.toStdString();
    return body;
}

} // namespace dadav
