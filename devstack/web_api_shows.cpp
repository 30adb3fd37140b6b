// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_shows.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

namespace dadav::devstack {

namespace {

// Lets staff edit shows or take them out of the directory, and stores the messages members send
// through the support form. handleStaff takes the show id from the path and hands it to editShow
// or removeShow, while handle owns the support path alone. Each action is one statement run for
// the caller, and the rows it returns tell success from an unknown show. A removed show keeps its
// row with removed_at set, and both staff statements skip such rows.
const QString kStaffShowsPrefix = QStringLiteral("admin/shows/");

// Turns absent text into an SQL null. It serves the location and the url as well as the end date.
std::optional<QByteArray> showsDateParam(const std::optional<QString>& text) {
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

} // namespace

std::optional<HttpReply> WebApiShows::handle(const HttpRequest& request, const QString& subPath,
                                             const Caller& caller) {
    if (subPath != u"support")
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    return support(request, caller);
}

std::optional<HttpReply> WebApiShows::handleStaff(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller) {
    if (!subPath.startsWith(kStaffShowsPrefix))
        return std::nullopt;
    // What follows the prefix must be a uuid as a whole, so "admin/shows/<id>/x" is answered with
    // 404 here and is not passed on to another handler.
    const QString id = subPath.mid(kStaffShowsPrefix.size());
    if (!isUuidText(id))
        return apiError(404, "not_found", "That show was not found.");
    if (request.method == "PATCH")
        return editShow(id, request, caller);
    if (request.method == "DELETE")
        return removeShow(id, caller);
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

HttpReply WebApiShows::editShow(const QString& id, const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const std::optional<QString> name = body->text("name");
    const std::optional<QString> start = body->text("start_date");
    // The start date is checked only for presence. Text that is no date, such as "soon", fails at
    // the ::date cast and gets the 400 further down.
    if (!name || name->trimmed().isEmpty() || !start)
        return apiError(400, "invalid_show", "A show needs a name and a start date.");
    // The order must follow $1 to $6 in the statement: id, name, location, start date, end date,
    // url.
    SqlParams params{id.toUtf8(), name->trimmed().toUtf8()};
    // Optional fields are bound even when absent, and the update writes every column. A PATCH
    // without "location" therefore clears the stored location, so a client has to send the full
    // draft.
    params.append(showsDateParam(body->text("location", NullMember::Absent)));
    params.append(start->toUtf8());
    params.append(showsDateParam(body->text("end_date", NullMember::Absent)));
    params.append(showsDateParam(body->text("url", NullMember::Absent)));
    const std::optional<DbResult> result = runStatement(
        m_db, Caller::serviceFor(caller),
        "update public.shows set name = $2, location = $3, start_date = $4::date, end_date = $5::date, "
        "url = $6, updated_at = now() where id = $1::uuid and removed_at is null "
        "returning json_build_object('show', to_json(shows))",
        params);
    // Any failure of the statement ends here as a 400, since a bad date in the request shows up
    // only as a failed statement.
    if (!result)
        return apiError(400, "invalid_show", "That show could not be saved.");
    // The update matched nothing: the id is unknown or the show was already removed.
    if (result->rows.isEmpty() || !result->value(0, 0))
        return apiError(404, "not_found", "That show was not found.");
    return HttpReply::jsonText(200, *result->value(0, 0));
}

HttpReply WebApiShows::removeShow(const QString& id, const Caller& caller) {
    const std::optional<DbResult> result =
        runStatement(m_db, Caller::serviceFor(caller),
                     "update public.shows set removed_at = now() where id = $1::uuid and removed_at is null "
                     "returning id",
                     {id.toUtf8()});
    if (!result)
        return apiServerError();
    // Deleting twice gives 200 and then 404, because the first call set removed_at and the second
    // no longer matches the row.
    if (result->rows.isEmpty())
        return apiError(404, "not_found", "That show was not found.");
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiShows::support(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> subject = body ? body->text("subject") : std::nullopt;
    const std::optional<QString> message = body ? body->text("message") : std::nullopt;
    // Trimming serves this test only; the text is stored with its outer blanks, and these count
    // towards the limits below.
    if (!subject || !message || subject->trimmed().isEmpty() || message->trimmed().isEmpty())
        return apiError(400, "invalid_request", "Add a subject and a message.");
    // Exactly 200 characters pass and 201 are refused. QString counts UTF-16 units, so an emoji
    // outside the basic plane counts as two.
    if (subject->size() > 200)
        return apiError(400, "invalid_request", "subject must be at most 200 characters.");
    if (message->size() > 10000)
        return apiError(400, "invalid_request", "message must be at most 10000 characters.");
    const std::optional<DbResult> result =
        runStatement(m_db, Caller::serviceFor(caller),
                     "insert into public.support_requests (user_id, subject, body) values ($1::uuid, $2, $3) "
                     "returning id",
                     {caller.userId().toUtf8(), subject->toUtf8(), message->toUtf8()});
    if (!result)
        return apiError(400, "invalid_request", "That message could not be sent.");
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack
