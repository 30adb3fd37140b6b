// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_account.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// The limit on wrong guesses for one merge request. mergeConfirm compares the stored count with it
// before it looks at the codes, so five wrong tries are answered "bad_code" and the sixth is
// refused even with the right codes.
constexpr int kMergeCodeTries = 5;

// Draws from 0 to 999999 and pads with zeros to six digits, so 42 becomes "000042". The codes are
// stored and compared as text, so the leading zeros count.
QString mergeCode() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// "a***@example.com" and "+1******0134": enough for the member to know which identity it is.
QString maskedEmail(const QString& email) {
    // An address with no "@", or with nothing before it, gives an empty string. The three stars
    // are fixed, so the result does not show how long the name is.
    const qsizetype at = email.indexOf(u'@');
    return at <= 0 ? QString() : email.left(1) + QStringLiteral("***") + email.mid(at);
}

// Expects digits only, with no leading plus. Eleven digits give 1 shown, 11 - 5 = 6 stars and the
// last 4 shown; fewer than four digits give an empty string.
QString maskedPhone(const QString& digits) {
    return digits.size() < 4
               ? QString()
               : QStringLiteral("+") + digits.left(1) + QString(digits.size() - 5, u'*') + digits.right(4);
}

} // namespace

// Matches the whole sub-path exactly and answers none for a path that is not its own, which leaves
// the caller free to try elsewhere. A known path with the wrong method still gets an answer, 405,
// rather than none.
std::optional<HttpReply> WebApiAccount::handle(const HttpRequest& request, const QString& subPath,
                                               const Caller& caller) {
    const QByteArray& method = request.method;
    // Checks the method before the handler runs, so a refused request never touches the database.
    auto only = [&](const char* wanted, auto&& handler) {
        return method == wanted ? handler() : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    if (subPath == u"youtube/status")
        return only("GET", [&] { return youtubeStatus(caller); });
    // Takes two methods, so it skips the one-method helper and does its own 405.
    if (subPath == u"account/newsletter")
        return newsletter(request, caller);
    if (subPath == u"account")
        return only("DELETE", [&] { return deleteAccount(caller); });
    if (subPath == u"auth/merge/start")
        return only("POST", [&] { return mergeStart(request, caller); });
    if (subPath == u"auth/merge/confirm")
        return only("POST", [&] { return mergeConfirm(request, caller); });
    return std::nullopt;
}

// The query runs with the service's rights, yet auth.uid() in it must still be the member: that
// condition alone keeps the read to their own row.
HttpReply WebApiAccount::youtubeStatus(const Caller& caller) {
    // The connections table is the service's own; the member reads only their row through here.
    const std::optional<DbResult> row =
        runStatement(m_db, Caller::serviceFor(caller),
                     "select channel_title, connected_at is not null from public.youtube_connections "
                     "where user_id = auth.uid()",
                     {});
    if (!row) {
        return apiServerError();
    }
    // No row, or a row whose connected_at is null, counts as not connected. The database writes a
    // true boolean as "t".
    const bool connected = !row->rows.isEmpty() && row->value(0, 1) == "t";
    Json answer{{"viewer_id", caller.userId().toStdString()},
                {"connected", connected},
                {"actions_allowed", connected},
                {"configured", true}};
    // Looks for a row before reading the title. A missing row and a null title both become JSON
    // null, so the key is present in every 200 answer.
    const std::optional<QByteArray> title = row->rows.isEmpty() ? std::nullopt : row->value(0, 0);
    answer["channel_title"] = title ? Json(title->toStdString()) : Json(nullptr);
    return HttpReply::json(200, answer);
}

// The email check comes before the method is looked at, so an account without an address gets 400
// "email_unavailable" for a GET as well as a POST.
HttpReply WebApiAccount::newsletter(const HttpRequest& request, const Caller& caller) {
    const std::optional<DbResult> email = runStatement(
        m_db, Caller::serviceFor(caller), "select email from auth.users where id = auth.uid()", {});
    if (!email) {
        return apiServerError();
    }
    if (email->rows.isEmpty() || !email->value(0, 0) || email->value(0, 0)->isEmpty()) {
        return apiError(400, "email_unavailable", "This account has no email address.");
    }
    if (request.method == "GET") {
        // Reads as the member, while the POST below writes with the service's rights. A missing
        // profile row reads as not subscribed.
        const std::optional<DbResult> row = runStatement(
            m_db, caller, "select newsletter_opt_in from public.profiles where id = auth.uid()", {});
        return row ? HttpReply::json(200,
                                     Json{{"subscribed", !row->rows.isEmpty() && row->value(0, 0) == "t"}})
                   : apiServerError();
    }
    if (request.method != "POST") {
        return apiError(405, "method_not_allowed", "Method not allowed.");
    }
    const std::optional<ApiBody> body = ApiBody::of(request);
    // A body that cannot be read and a missing flag both end as none here, and so share one 400.
    // False is a valid value, which is why the test below is on the optional and not on the flag
    // itself.
    const std::optional<bool> wanted = body ? body->flag("subscribed") : std::nullopt;
    if (!wanted) {
        return apiError(400, "invalid_request", "subscribed must be true or false.");
    }
    const std::optional<DbResult> written =
        runStatement(m_db, Caller::serviceFor(caller),
                     "update public.profiles set newsletter_opt_in = $1 where id = auth.uid()",
                     {*wanted ? "true" : "false"});
    return written ? HttpReply::json(200, Json{{"ok", true}, {"subscribed", *wanted}}) : apiServerError();
}

// Deletes only the auth.users row by name; whatever else goes with it is up to the database's own
// rules. A delete that matches no row also answers ok.
HttpReply WebApiAccount::deleteAccount(const Caller& caller) {
    const std::optional<DbResult> removed =
        runStatement(m_db, Caller::serviceFor(caller), "delete from auth.users where id = auth.uid()", {});
    return removed ? HttpReply::json(200, Json{{"ok", true}}) : apiServerError();
}

// Finds the other account, checks that the pair has both an email and a phone, then stores a
// request with one code for each. The reply carries the request id and masked identities but not
// the codes; mergeConfirm takes the id and codes back.
HttpReply WebApiAccount::mergeStart(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const QString other = body ? body->text("other").value_or(QString()).trimmed() : QString();
    if (other.isEmpty()) {
        return apiError(400, "bad_request", "Enter the other account email or phone.");
    }
    // Strips everything but digits, so "+1 (555) 010-0134" is looked up as "15550100134". This
    // matches only phones stored in that bare form.
    const QString digits = QString(other).remove(QRegularExpression(QStringLiteral("\\D")));
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult found =
        other.contains(u'@')
            ? tx.exec("select id from auth.users where lower(email) = lower($1)", {other.toUtf8()})
            : tx.exec("select id from auth.users where phone = $1", {digits.toUtf8()});
    if (!found.ok()) {
        return apiServerError();
    }
    // Naming one's own account gets the same 404 as naming an unknown one, so an account is never
    // merged with itself.
    if (found.rows.isEmpty() || found.value(0, 0) == caller.userId().toUtf8()) {
        return apiError(404, "not_found", "No other account uses that email or phone.");
    }
    const QByteArray otherId = found.value(0, 0).value_or(QByteArray());
    // One account carries the e-mail login, the other the phone login.
    const DbResult identities = tx.exec("select (select coalesce(a.email, b.email) from auth.users a, "
                                        "auth.users b where a.id = auth.uid() and b.id = $1::uuid), "
                                        "(select coalesce(a.phone, b.phone) from auth.users a, auth.users b "
                                        "where a.id = auth.uid() and b.id = $1::uuid)",
                                        {otherId});
    const QString email = QString::fromUtf8(identities.value(0, 0).value_or(QByteArray()));
    const QString phone = QString::fromUtf8(identities.value(0, 1).value_or(QByteArray()));
    if (!identities.ok() || email.isEmpty() || phone.isEmpty()) {
        return apiError(400, "bad_request", "Merging needs one email login and one phone login.");
    }
    // The two codes are drawn separately. The insert sets neither tries nor expires_at, so
    // mergeConfirm relies on the table to fill them.
    const DbResult created =
        tx.exec("insert into public.account_merge_requests (user_id, other_id, email_code, "
                "phone_code) values (auth.uid(), $1::uuid, $2, $3) returning id",
                {otherId, mergeCode().toUtf8(), mergeCode().toUtf8()});
    // commit() returns something truthy on failure, so this condition reads as "insert failed or
    // commit failed". The same pattern recurs in mergeConfirm.
    if (!created.ok() || tx.commit()) {
        return apiServerError();
    }
    return HttpReply::json(200, Json{{"request_id", created.value(0, 0).value_or(QByteArray()).toStdString()},
                                     {"email_masked", maskedEmail(email).toStdString()},
                                     {"phone_masked", maskedPhone(phone).toStdString()}});
}

HttpReply WebApiAccount::mergeConfirm(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const QString requestId = body ? body->text("request_id").value_or(QString()) : QString();
    const QString emailCode = body ? body->text("email_code").value_or(QString()) : QString();
    const QString phoneCode = body ? body->text("phone_code").value_or(QString()) : QString();
    // The id is checked before it reaches the ::uuid cast, where malformed text would be a
    // database error and not a 400.
    if (!isUuidText(requestId) || emailCode.isEmpty() || phoneCode.isEmpty()) {
        return apiError(400, "bad_request", "A request id and both codes are required.");
    }
    Transaction tx(m_db, Caller::serviceFor(caller));
    // "for update" locks the request until the transaction ends, so two confirmations at once
    // cannot both work from the same count of tries. The user_id condition means only the member
    // who started the merge can find it.
    const DbResult found =
        tx.exec("select other_id, email_code, phone_code, tries, expires_at <= now() "
                "from public.account_merge_requests where id = $1::uuid and user_id = auth.uid() "
                "for update",
                {requestId.toUtf8()});
    if (!found.ok()) {
        return apiServerError();
    }
    if (found.rows.isEmpty()) {
        return apiError(404, "not_found", "That merge request was not found.");
    }
    if (found.value(0, 4) == "t") {
        return apiError(400, "expired", "Those codes expired. Start the merge again.");
    }
    if (found.value(0, 3).value_or("0").toInt() >= kMergeCodeTries) {
        return apiError(429, "too_many", "Too many wrong codes. Start the merge again.");
    }
    // One wrong code is enough to fail, and the answer does not say which.
    if (found.value(0, 1) != emailCode.toUtf8() || found.value(0, 2) != phoneCode.toUtf8()) {
        // The reply is an error, but the count must still be committed: without the commit the
        // raised count would be lost and the limit never reached.
        const DbResult counted =
            tx.exec("update public.account_merge_requests set tries = tries + 1 where id = $1::uuid",
                    {requestId.toUtf8()});
        if (!counted.ok() || tx.commit()) {
            return apiServerError();
        }
        return apiError(400, "bad_code", "One of those codes is not right.");
    }
    // The caller's account survives and stays signed in; the other one is emptied into it.
    const DbResult merged =
        tx.exec("select public.merge_accounts($1::uuid, auth.uid())", {found.value(0, 0)});
    // Removes the request in the same transaction as the merge, so both take effect or neither
    // does. When the merge fails the delete is skipped and its failed result is passed on, so one
    // check below covers both.
    const DbResult done =
        merged.ok()
            ? tx.exec("delete from public.account_merge_requests where id = $1::uuid", {requestId.toUtf8()})
            : merged;
    if (!done.ok() || tx.commit()) {
        return apiError(500, "merge_failed", "The accounts could not be merged.");
    }
    return HttpReply::json(
        200, Json{{"ok", true}, {"signedOut", false}, {"survivor", caller.userId().toStdString()}});
}

// Reads the stored codes back by request id alone, with no member involved. A database failure and
// an unknown id both answer 404.
HttpReply WebApiAccount::mergeCodes(const HttpRequest& request) {
    const QString requestId = request.queryValue(QStringLiteral("request_id")).value_or(QString());
    if (!isUuidText(requestId)) {
        return apiError(400, "bad_request", "A request id is required.");
    }
    const std::optional<DbResult> row =
        runStatement(m_db, Caller::service(),
                     "select email_code, phone_code from public.account_merge_requests where id = $1::uuid",
                     {requestId.toUtf8()});
    if (!row || row->rows.isEmpty()) {
        return apiError(404, "not_found", "No such merge request.");
    }
    return HttpReply::json(200, Json{{"email_code", row->value(0, 0).value_or(QByteArray()).toStdString()},
                                     {"phone_code", row->value(0, 1).value_or(QByteArray()).toStdString()}});
}

} // namespace dadav::devstack
