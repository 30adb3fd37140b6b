// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_editor.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// A cover the member uploaded to their own folder of the public covers bucket, outside any
// "mirrored" folder and without odd segments.
bool eligibleCover(const QString& url, const QString& member) {
    // The slash after the member id keeps a folder whose name merely begins with that id from
    // matching: for member "abc", "abcd/x.jpg" is refused.
    const QString marker = QStringLiteral("/storage/v1/object/public/knife-covers/") + member + u'/';
    const qsizetype at = url.indexOf(marker);
    if (at < 0 || url.contains(u'?') || url.contains(u'#'))
        return false;
    const QString rest = url.mid(at + marker.size());
    static const QRegularExpression shape(QStringLiteral("^[a-zA-Z0-9._/-]+$"));
    // Applies to the part after the member's folder: "trip/a.jpg" passes, while "a//b.jpg",
    // "trip/" and an empty rest fail.
    if (!shape.match(rest).hasMatch() || rest.contains(QStringLiteral("//")) || rest.endsWith(u'/'))
        return false;
    // Compares whole segments, so "mirrored/a.jpg" is refused but "mirrored-old/a.jpg" is not.
    for (const QString& segment : rest.split(u'/'))
        if (segment == u'.' || segment == QStringLiteral("..") || segment == QStringLiteral("mirrored"))
            return false;
    return true;
}

} // namespace

// The path is settled before the method, so a 405 is given only for the two paths owned here and
// other paths are left to the caller.
std::optional<HttpReply> WebApiEditor::handle(const HttpRequest& request, const QString& subPath,
                                              const Caller& caller) {
    const bool specVotesPath = subPath == u"catalog/spec-votes";
    const bool contributePath = subPath == u"vault/contribute-image";
    if (!specVotesPath && !contributePath)
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    return specVotesPath ? specVotes(request, caller) : contributeImage(request, caller);
}

// Copies the item's current specs from the database in a single statement, so the request needs
// only the id. When no item is visible to the caller, nothing is inserted and the empty result
// becomes the 404.
HttpReply WebApiEditor::specVotes(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> id = body ? body->text("knife_id") : std::nullopt;
    if (!id || !isUuidText(*id))
        return apiError(400, "invalid_request", "An item id is required.");
    Transaction tx(m_db, caller);
    const DbResult recorded = tx.exec("insert into public.knife_spec_votes (knife_id, specs) "
                                      "select id, specs from public.knives where id = $1::uuid returning id",
                                      {id->toUtf8()});
    if (!recorded.ok())
        return apiServerError();
    if (recorded.rows.isEmpty())
        return apiError(404, "not_found", "Item not found.");
    // commit returns something that tests true when it fails, so this branch is the failure.
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiEditor::contributeImage(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const std::optional<QString> id = body->text("knife_id");
    const std::optional<bool> consent = body->flag("consent");
    const std::optional<QString> expected = body->text("expected_updated_at", NullMember::Absent);
    if (!id || !isUuidText(*id) || !consent)
        return apiError(400, "invalid_request", "knife_id, consent and expected_updated_at are required.");
    const QByteArray knifeId = id->toUtf8();
    const bool wanted = *consent;

    // Row-level security leaves only the caller's own items.
    Transaction tx(m_db, caller);
    // "for update" locks the row, so the version and cover checked here still hold at the update
    // below. The times are compared as timestamps, so two spellings of one instant match, and no
    // expected time counts as a match. The cast to text yields "true", not "t".
    const DbResult row = tx.exec("select cover_image_url, "
                                 "($2::text is null or updated_at = $2::timestamptz)::text "
                                 "from public.knives where id = $1::uuid for update",
                                 {knifeId, expected ? std::optional(expected->toUtf8()) : std::nullopt});
    if (!row.ok())
        return row.error->code == "22007" || row.error->code == "22008"
                   ? apiError(400, "invalid_request", "expected_updated_at is not a date and time.")
                   : apiServerError();
    if (row.rows.isEmpty())
        return apiError(404, "not_found", "Item not found.");
    // Withdrawing is always safe; granting needs the version the member looked at.
    if (wanted && row.value(0, 1) != QByteArray("true"))
        return apiError(409, "stale", "This item changed since it was read. Open it again.");
    // Judges the cover stored on the item, not one named by the request. An item without a cover
    // gives an empty text, which fails.
    if (wanted && !eligibleCover(QString::fromUtf8(row.value(0, 0).value_or(QByteArray())), caller.userId()))
        return apiError(422, "photo_not_eligible", "This photo can't be offered to the catalogue.");
    // The last argument limits the setting to this transaction, so it must be made here, before
    // the update, and is gone afterwards.
    if (!tx.exec("select set_config('dadav.grant_cover_contribution', 'on', true)").ok())
        return apiServerError();
    // Going through JSON gives the new time as ISO text without quotes, which the client can send
    // as the next expected_updated_at.
    const DbResult updated =
        tx.exec("update public.knives set cover_image_shareable = $2::boolean where id = $1::uuid "
                "returning to_json(updated_at) #>> '{}'",
                {knifeId, wanted ? QByteArray("true") : QByteArray("false")});
    // The order matters: commit runs only after the update has returned a row.
    if (!updated.ok() || updated.rows.isEmpty() || tx.commit())
        return apiServerError();
    const std::string stamp = updated.value(0, 0).value_or(QByteArray()).toStdString();
    return HttpReply::json(200, Json{{"ok", true},
                                     {"consent", wanted},
                                     {"contributed", wanted},
                                     {"updated_at", stamp},
                                     {"status", wanted ? "contributed" : "withdrawn"}});
}

} // namespace dadav::devstack
