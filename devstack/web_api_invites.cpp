// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_invites.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Serves the invite and referral endpoints: handle() picks a method by path, and that method
// checks its input, works on the database and answers JSON. The calls are linked through rows:
// create() stores a token that accept() later locks, marks as used and turns into a friendship,
// while visit() trades a member's code for a ticket that claim() later locks and turns into a
// referral. summary() counts those referrals afresh on each request. Writes belonging to one
// request share one transaction, and a value returned by commit() means that it failed.
HttpReply invitesMethodRefused() {
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

// A settled refusal of a claim, as the hosted service words it.
HttpReply referralRefusal(int status, const char* reason, const char* message) {
    // The same code goes out as both "error" and "reason", so a client may read either member.
    return HttpReply::json(status, Json{{"error", reason}, {"reason", reason}, {"message", message}});
}

// Compared with QString::size(), which counts UTF-16 units: 280 plain letters pass, but an emoji
// outside the basic plane counts as two.
constexpr int kInviteNoteLimit = 280;

} // namespace

// The path is matched before the method, so a known path with the wrong method gets 405, while an
// unknown path yields none and leaves the answer to the calling code.
std::optional<HttpReply> WebApiInvites::handle(const HttpRequest& request, const QString& subPath,
                                               const Caller& caller) {
    if (subPath == u"invites")
        return request.method == "POST" ? create(request, caller) : invitesMethodRefused();
    if (subPath == u"invites/accept")
        return request.method == "POST" ? accept(request, caller) : invitesMethodRefused();
    if (subPath == u"referrals/visit")
        return request.method == "POST" ? visit(request) : invitesMethodRefused();
    if (subPath == u"referrals/claim")
        return request.method == "POST" ? claim(request, caller) : invitesMethodRefused();
    if (subPath == u"referrals")
        return request.method == "GET" ? summary(caller) : invitesMethodRefused();
    return std::nullopt;
}

HttpReply WebApiInvites::create(const HttpRequest& request, const Caller& caller) {
    // A JSON object is required even though both members are optional: an empty object makes a
    // link that names no recipient.
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "Expected a JSON object.");
    const std::optional<QString> email = body->text("email", NullMember::Absent);
    const std::optional<QString> message = body->text("message", NullMember::Absent);
    if (message && message->size() > kInviteNoteLimit)
        return apiError(400, "invite_message_too_long",
                        "The personal note is too long. Shorten it and try again.");
    static const QRegularExpression addressRule(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    // 254 characters: the longest address mail can carry.
    if (email && (email->size() > 254 || !addressRule.match(*email).hasMatch()))
        return apiError(400, "invalid_email", "Enter a valid recipient email.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    // The token is a random UUID without its 4 dashes, so 32 hex digits, which fit into a URL
    // unescaped. "returning" hands it back without a second query.
    const DbResult made =
        tx.exec("insert into public.invite_links (token, inviter_id, email, message) "
                "values (replace(gen_random_uuid()::text, '-', ''), $1, $2, $3) returning token",
                {caller.userId().toUtf8(), email ? email->toUtf8() : QByteArray(),
                 message ? message->toUtf8() : QByteArray()});
    if (!made.ok())
        return apiServerError();
    // Only an invite with an address is listed for the inviter. Sharing the link's transaction
    // means that neither row is kept without the other.
    if (email) {
        const DbResult listed =
            tx.exec("insert into public.member_invites (inviter_id, invitee_email) values ($1, $2)",
                    {caller.userId().toUtf8(), email->toUtf8()});
        if (!listed.ok())
            return apiServerError();
    }
    if (tx.commit())
        return apiServerError();
    const QString token = QString::fromUtf8(made.value(0, 0).value_or(QByteArray()));
    Json answer{{"url", QString(m_siteBase + QStringLiteral("/invite/") + token).toStdString()},
                {"warning", nullptr}};
    if (email && !email->endsWith(QStringLiteral("@example.com")))
        answer["warning"] = "email_unconfirmed";
    return HttpReply::json(200, answer);
}

HttpReply WebApiInvites::accept(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> token = body ? body->text("token") : std::nullopt;
    if (!token || token->isEmpty())
        return apiError(400, "invalid_request", "Choose an invite.");
    // Asked before the transaction opens, so a barred caller never locks the invite row.
    if (std::optional<HttpReply> barred = barredReply(m_db, caller, false))
        return *barred;
    Transaction tx(m_db, Caller::serviceFor(caller));
    // "for update" holds the row until this transaction ends. Of two members accepting at once,
    // the second waits and then sees accepted_by set, which leads to the 409 below.
    const DbResult found = tx.exec(
        "select inviter_id, accepted_by is not null from public.invite_links where token = $1 for update",
        {token->toUtf8()});
    if (!found.ok())
        return apiServerError();
    if (found.rows.isEmpty())
        return apiError(404, "invite_not_found", "This invite link is not valid.");
    const QByteArray inviter = found.value(0, 0).value_or(QByteArray());
    // Tested before the used check, so inviters get this answer for their own link even after
    // someone has accepted it. It also keeps a member from being befriended with themselves.
    if (inviter == caller.userId().toUtf8())
        return apiError(400, "own_invite", "You can't accept your own invite.");
    if (found.value(0, 1) == QByteArray("t"))
        return apiError(409, "invite_used", "This invite was already used.");
    // A block, either way, ends friendship between the two: an invite cannot start one.
    const DbResult blocked =
        tx.exec("select public.members_blocked($1, $2)", {inviter, caller.userId().toUtf8()});
    if (!blocked.ok())
        return apiServerError();
    // The invite has not been marked yet, so a refusal here leaves it open.
    if (blocked.value(0, 0) == QByteArray("t"))
        return apiError(403, "blocked", "You can't become friends with this member.");
    const DbResult used =
        tx.exec("update public.invite_links set accepted_by = $2, accepted_at = now() where token = $1",
                {token->toUtf8(), caller.userId().toUtf8()});
    // least() and greatest() make the pair unordered, so a row from A to B also conflicts with one
    // from B to A. An existing row in either direction becomes accepted instead of gaining a twin.
    // The conflict target must match a unique index on the same expressions.
    const DbResult friends = tx.exec(
        "insert into public.friendships (requester_id, addressee_id, status) values ($1, $2, 'accepted') "
        "on conflict (least(requester_id, addressee_id), greatest(requester_id, addressee_id)) "
        "do update set status = 'accepted'",
        {inviter, caller.userId().toUtf8()});
    // The tests short-circuit, so commit() runs only when both statements succeeded; a used invite
    // without its friendship is never committed.
    if (!used.ok() || !friends.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiInvites::visit(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> code = body ? body->text("code") : std::nullopt;
    // Exactly 24 lowercase hex digits; anything else, uppercase included, is refused without a
    // query.
    static const QRegularExpression codeRule(QStringLiteral("^[a-f0-9]{24}$"));
    if (!code || !codeRule.match(*code).hasMatch())
        return referralRefusal(400, "invalid_link", "This referral link is unavailable.");
    // Runs as the plain service because a visitor may have no member identity to act for.
    Transaction tx(m_db, Caller::service());
    // The code is computed from each profile's id and compared, not read from a column of the
    // profile. nullif() turns an empty name into null so that coalesce() moves on: an empty
    // display name with handle "sam" gives "sam", and with neither set the answer is "A
    // collector".
    const DbResult referrer =
        tx.exec("select p.id, coalesce(nullif(p.display_name, ''), nullif(p.handle, ''), 'A collector') "
                "from public.profiles p where public.referral_code_of(p.id) = $1",
                {code->toUtf8()});
    if (!referrer.ok())
        return apiServerError();
    if (referrer.rows.isEmpty())
        return referralRefusal(404, "invalid_link", "This referral link is unavailable.");
    // Every successful visit adds a new ticket. Its creation time matters later, because claim()
    // compares it with the age of the account.
    const DbResult ticket = tx.exec("insert into public.referral_tickets (ticket, referrer_id) "
                                    "values (md5(gen_random_uuid()::text), $1) returning ticket",
                                    {referrer.value(0, 0).value_or(QByteArray())});
    if (!ticket.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ticket", ticket.value(0, 0).value_or(QByteArray()).toStdString()},
                                     {"name", referrer.value(0, 1).value_or(QByteArray()).toStdString()}});
}

// Turns a ticket from visit() into a referral for the caller. The refusals run in a fixed order,
// and the first that applies is the one reported: a member who already has a referrer and brings a
// used ticket hears "already_attributed", not "not_eligible".
HttpReply WebApiInvites::claim(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> ticket = body ? body->text("ticket") : std::nullopt;
    if (!ticket || ticket->isEmpty())
        return referralRefusal(400, "invalid_link", "This referral link is unavailable.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    // Joins the ticket with the caller's own account row, so no row comes back if either is
    // missing. Only the ticket is locked, which makes a second claim of it wait and then find it
    // claimed. The columns are referrer, already claimed, account older than ticket, and already
    // referred; the checks below read them by position.
    const DbResult found = tx.exec(
        "select t.referrer_id, t.claimed_by is not null, u.created_at < t.created_at, "
        "exists (select 1 from public.referrals r where r.referred_id = u.id) "
        "from public.referral_tickets t, auth.users u where t.ticket = $1 and u.id = $2 for update of t",
        {ticket->toUtf8(), caller.userId().toUtf8()});
    if (!found.ok())
        return apiServerError();
    if (found.rows.isEmpty())
        return referralRefusal(400, "invalid_link", "This referral link is unavailable.");
    if (found.value(0, 0) == caller.userId().toUtf8())
        return referralRefusal(409, "self_referral", "You can't refer yourself.");
    if (found.value(0, 3) == QByteArray("t"))
        return referralRefusal(409, "already_attributed", "This account already has a referrer.");
    if (found.value(0, 1) == QByteArray("t"))
        return referralRefusal(409, "not_eligible", "This referral was already used.");
    // The comparison is strict: an account made at 10:00 is refused for a ticket from 10:05, while
    // equal times pass.
    if (found.value(0, 2) == QByteArray("t"))
        return referralRefusal(409, "existing_account", "Referrals count only for new accounts.");
    const DbResult made = tx.exec("insert into public.referrals (referred_id, referrer_id) values ($1, $2)",
                                  {caller.userId().toUtf8(), found.value(0, 0).value_or(QByteArray())});
    const DbResult used = tx.exec("update public.referral_tickets set claimed_by = $2 where ticket = $1",
                                  {ticket->toUtf8(), caller.userId().toUtf8()});
    if (!made.ok() || !used.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiInvites::summary(const Caller& caller) {
    // As the service, so that the referred members' items count; only the caller's referrals are read.
    const std::optional<DbResult> counts = runStatement(
        m_db, Caller::serviceFor(caller),
        "select count(*) filter (where exists (select 1 from public.knives k where k.user_id = "
        "r.referred_id)), "
        "count(*) filter (where not exists (select 1 from public.knives k where k.user_id = r.referred_id)), "
        "public.referral_code_of(auth.uid()) from public.referrals r where r.referrer_id = auth.uid()",
        {});
    if (!counts)
        return apiServerError();
    // An aggregate without "group by" yields one row even when there are no referrals, so the
    // counts are then 0 and the code is still present. Each referral falls under exactly one of
    // the two filters.
    const int active = counts->value(0, 0).value_or("0").toInt();
    const int pending = counts->value(0, 1).value_or("0").toInt();
    const QString code = QString::fromUtf8(counts->value(0, 2).value_or(QByteArray()));
    // Each active referral is worth 2 entries and a pending one none: 3 active and 4 pending give
    // 6. Nothing is deducted here, so earned and available are equal.
    Json answer{{"url", QString(m_siteBase + QStringLiteral("/r/") + code).toStdString()},
                {"active", active},
                {"pending", pending},
                {"entriesEarned", active * 2},
                {"entriesAvailable", active * 2},
                {"recognition", nullptr}};
    // The highest threshold is tested first, since 30 would also satisfy the lower ones. 12 fails
    // 25 and passes 10; below 5 there is no label and "recognition" stays null.
    const char* label = active >= 25   ? "DADAV Ambassador"
                        : active >= 10 ? "Community Builder"
                        : active >= 5  ? "Collector Connector"
                                       : nullptr;
    if (label)
        answer["recognition"] = Json{{"label", label}};
    return HttpReply::json(200, answer);
}

} // namespace dadav::devstack
