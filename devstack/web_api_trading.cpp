// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_trading.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Answers the trading-board paths: it matches the path and method, checks the input, runs SQL and
// turns the outcome into a JSON reply. Board, thread and view statements run under
// Caller::serviceFor, while new wants, deletions and comments run as the caller, so that
// auth.uid() and row security apply to them. The writes that create a want, comment or message
// check shape first, then barredReply, then touch their tables. Comments and messages do their
// work in a Transaction that must be committed before success is reported. The identicon drawer at
// the end stands apart and uses no database.
constexpr qsizetype kMaxBody = 4000;
constexpr qsizetype kMaxTitle = 160;
// A want's brand and model are as long as a title at most; a category is a key of the category
// table; a currency is a three-letter code.
constexpr qsizetype kMaxCategory = 64;

// Makes an optional text into a statement parameter. Missing and blank values both become SQL
// null, but a value with content is passed on untrimmed, so " a " keeps its spaces.
std::optional<QByteArray> textParam(const std::optional<QString>& value) {
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value->toUtf8();
}

// The entry a write names: exactly one of "knife_id" and "want_id", a UUID.
struct EntryRef {
    // One of the two is set and the other is null, so both can be bound as they are to the $1 and
    // $2 of case_entry_member and to the two id columns of a comment.
    std::optional<QByteArray> knife;
    std::optional<QByteArray> want;
};
std::optional<EntryRef> entryOf(const ApiBody& body) {
    const std::optional<QString> knife = body.text("knife_id", NullMember::Absent);
    const std::optional<QString> want = body.text("want_id", NullMember::Absent);
    // Equal presence means both or neither were given, and either way the entry is ambiguous.
    // Callers turn the empty result into a 400.
    if (knife.has_value() == want.has_value())
        return std::nullopt;
    const QString& id = knife ? *knife : *want;
    if (!isUuidText(id))
        return std::nullopt;
    return knife ? EntryRef{id.toUtf8(), std::nullopt} : EntryRef{std::nullopt, id.toUtf8()};
}

// Passes on JSON that the database has already built as text in its first cell. A failed statement
// and a null cell both end as a server error, so a query used with this must yield text even when
// there is nothing to list.
HttpReply jsonResult(const std::optional<DbResult>& result) {
    const std::optional<QByteArray> text = result ? result->value(0, 0) : std::nullopt;
    return text ? HttpReply::jsonText(200, *text) : apiServerError();
}

} // namespace

std::optional<HttpReply> WebApiTrading::handle(const HttpRequest& request, const QString& subPath,
                                               const Caller& caller) {
    // Takes exactly one segment after the slash: "case/wants/abc" matches, while "case/wants" and
    // "case/wants/a/b" do not. The plain path is compared separately below.
    static const QRegularExpression wantRule(QStringLiteral("^case/wants/([^/]+)$"));
    const auto wantMatch = wantRule.match(subPath);
    const bool known = subPath == u"trading/case" || subPath == u"trading/case/view" ||
                       subPath == u"case/wants" || subPath == u"case/comments" ||
                       subPath == u"conversations/from-listing" || wantMatch.hasMatch();
    // An unknown path gives no reply at all, which differs from the 405 given for a known path
    // with the wrong method.
    if (!known)
        return std::nullopt;
    const QByteArray& method = request.method;
    // Settled before the body is parsed, because a DELETE here carries its id in the path and
    // needs no JSON.
    if (wantMatch.hasMatch())
        return method == "DELETE" ? deleteWant(wantMatch.captured(1), caller)
                                  : apiError(405, "method_not_allowed", "Method not allowed.");
    if (method == "GET" && subPath == u"trading/case")
        return board(request, caller);
    if (method == "GET" && subPath == u"case/comments")
        return thread(request, caller);
    // The two GET paths have been served by now, so whatever remains must be a POST.
    // "trading/case" is named as well because it is read-only: without that, a POST to it would
    // fall through to messageMember at the end.
    if (method != "POST" || subPath == u"trading/case")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    if (subPath == u"trading/case/view")
        return view(*body, caller);
    if (subPath == u"case/wants")
        return createWant(request, *body, caller);
    if (subPath == u"case/comments")
        return comment(*body, caller);
    // Only "conversations/from-listing" can reach this line. A new POST path added to the known
    // list needs its own branch above, or it would be handled as a message.
    return messageMember(*body, caller);
}

HttpReply WebApiTrading::board(const HttpRequest& request, const Caller& caller) {
    const QString sort = request.queryValue(QStringLiteral("sort")).value_or(QStringLiteral("newest"));
    if (sort != u"newest" && sort != u"views")
        return apiError(400, "invalid_request", "Sort by newest or views.");
    const std::optional<QString> kind = request.queryValue(QStringLiteral("kind"));
    // Leaving `kind` out means no filter, but a value outside these four is refused instead of
    // being ignored, and so is an empty one.
    if (kind && !QStringList{QStringLiteral("sell"), QStringLiteral("trade"), QStringLiteral("both"),
                             QStringLiteral("iso")}
                     .contains(*kind))
        return apiError(400, "invalid_request", "Unknown kind.");
    // The order of the parameters is the order of case_board's arguments. The search text is sent
    // as an empty string when it is missing, whereas category, kind and id are sent as null.
    return jsonResult(runStatement(
        m_db, Caller::serviceFor(caller), "select public.case_board($1, $2, $3, $4, $5)::text",
        {sort.toUtf8(), request.queryValue(QStringLiteral("q")).value_or(QString()).trimmed().toUtf8(),
         textParam(request.queryValue(QStringLiteral("category"))), textParam(kind),
         textParam(request.queryValue(QStringLiteral("id")))}));
}

HttpReply WebApiTrading::view(const ApiBody& body, const Caller& caller) {
    const QString type = body.text("type").value_or(QString());
    const QString id = body.text("id").value_or(QString());
    // Both values are checked before the statement casts the id to uuid, and the type has to be
    // one of the two words that its case expressions compare with.
    if ((type != u"listing" && type != u"iso") || !isUuidText(id))
        return apiError(400, "invalid_request", "A view needs an entry id and its type.");
    // Counted once per viewer, and never for the entry's own member.
    const std::optional<DbResult> counted =
        runStatement(m_db, Caller::serviceFor(caller),
                     "insert into public.case_views (entry_type, entry_id, viewer_id) "
                     "select $1, $2::uuid, $3::uuid where public.case_entry_member("
                     "case when $1 = 'listing' then $2::uuid end, case when $1 = 'iso' then $2::uuid end) "
                     "is distinct from $3::uuid on conflict do nothing",
                     {type.toUtf8(), id.toUtf8(), caller.userId().toUtf8()});
    // A repeated view or a view of one's own entry inserts no row and still answers ok. Only a
    // statement that failed is an error.
    return counted ? HttpReply::json(200, Json{{"ok", true}}) : apiServerError();
}

HttpReply WebApiTrading::createWant(const HttpRequest& request, const ApiBody& body, const Caller& caller) {
    const QString title = body.text("title").value_or(QString()).trimmed();
    // The title is measured after trimming, so a title of spaces counts as missing.
    if (title.isEmpty() || title.size() > kMaxTitle)
        return apiError(400, "invalid_request", "An ISO needs a title of at most 160 characters.");
    const std::optional<QString> text = body.text("body");
    if (text && text->size() > kMaxBody)
        return apiError(400, "invalid_request", "Details are at most 4000 characters.");
    // Both fields share the title's limit, and the loop puts the name of the offending one into
    // the message.
    for (const char* name : {"brand", "model"}) {
        if (const std::optional<QString> value = body.text(name); value && value->size() > kMaxTitle)
            return apiError(400, "invalid_request",
                            (std::string(name) + " is at most 160 characters.").c_str());
    }
    if (const std::optional<QString> category = body.text("category");
        category && category->size() > kMaxCategory)
        return apiError(400, "invalid_request", "category is at most 64 characters.");
    static const QRegularExpression currencyCode(QStringLiteral("^[A-Z]{3}$"));
    // The currency is checked even when no budget comes with it: "usd" is refused in either case,
    // though a valid code without a budget is not stored.
    if (const std::optional<QString> currency = body.text("currency");
        currency && !currencyCode.match(*currency).hasMatch())
        return apiError(400, "invalid_request", "currency must be a three-letter code.");
    const std::optional<double> budget = body.number("budget");
    // Zero is accepted as a budget; only values below it are refused.
    if (budget && *budget < 0)
        return apiError(400, "invalid_request", "A budget cannot be negative.");
    // Runs after the shape checks, so a malformed request gets its 400 before the member's
    // standing is looked up.
    if (std::optional<HttpReply> barred = barredReply(m_db, caller, true))
        return *barred;
    // Runs as the caller because the author is taken from auth.uid() and never from the body. The
    // budget is written with 17 significant digits, enough to give back the same double, and the
    // currency is bound only beside a budget, so "USD" alone is saved as null.
    const std::optional<DbResult> saved = runStatement(
        m_db, caller,
        "insert into public.case_wants (user_id, title, brand, model, category, budget, currency, body) "
        "values (auth.uid(), $1, $2, $3, $4, $5::numeric, $6, $7) returning id",
        {title.toUtf8(), textParam(body.text("brand")), textParam(body.text("model")),
         textParam(body.text("category")),
         budget ? std::optional(QByteArray::number(*budget, 'g', 17)) : std::nullopt,
         budget ? textParam(body.text("currency")) : std::nullopt, textParam(text)});
    if (!saved || saved->rows.isEmpty())
        return apiServerError();
    const std::string id = saved->value(0, 0).value_or(QByteArray()).toStdString();
    // The other shape a server may answer in, for clients that must read both.
    const std::optional<AiReplyControl> control = m_controls.take(request);
    // Reached only once the want is saved, so a refused request never gets as far as taking a
    // control. The flag changes the shape of the answer, not what was stored.
    if (control && control->flags.value("nested_id", Json(false)) == Json(true))
        return HttpReply::json(200, Json{{"want", {{"id", id}}}});
    return HttpReply::json(200, Json{{"id", id}});
}

HttpReply WebApiTrading::deleteWant(const QString& id, const Caller& caller) {
    // Text that is not a UUID cannot name a want, so it gets a 404 here and is not sent on to be
    // compared with the id column.
    if (!isUuidText(id))
        return apiError(404, "not_found", "ISO not found.");
    // Row security lets only the author delete; anyone else deletes nothing.
    const std::optional<DbResult> deleted =
        runStatement(m_db, caller, "delete from public.case_wants where id = $1 returning id", {id.toUtf8()});
    if (!deleted)
        return apiServerError();
    // The returned id is the proof of a deletion. No row means that the want is missing or belongs
    // to someone else; the two cannot be told apart here and share the 403.
    if (deleted->rows.isEmpty())
        return apiError(403, "forbidden", "Only the author can delete this ISO.");
    return HttpReply::json(200, Json{{"ok", true}, {"id", id.toStdString()}});
}

HttpReply WebApiTrading::thread(const HttpRequest& request, const Caller& caller) {
    const std::optional<QString> knife = request.queryValue(QStringLiteral("knife_id"));
    const std::optional<QString> want = request.queryValue(QStringLiteral("want_id"));
    // A missing or malformed id reads as an entry without comments: status 200 with an empty list,
    // and no query. Unlike entryOf, this lets both ids through together.
    if ((!knife && !want) || (knife && !isUuidText(*knife)) || (want && !isUuidText(*want)))
        return HttpReply::json(200, Json{{"items", Json::array()}});
    // The id that was not given is bound as null. The SQL wraps the thread in an object with
    // "items", the same shape as the early answer above.
    const std::optional<DbResult> result =
        runStatement(m_db, Caller::serviceFor(caller),
                     "select jsonb_build_object('items', "
                     "public.case_thread($1::uuid, $2::uuid))::text",
                     {knife ? std::optional(knife->toUtf8()) : std::nullopt,
                      want ? std::optional(want->toUtf8()) : std::nullopt});
    return jsonResult(result);
}

HttpReply WebApiTrading::comment(const ApiBody& body, const Caller& caller) {
    const std::optional<EntryRef> entry = entryOf(body);
    const QString text = body.text("body").value_or(QString()).trimmed();
    if (!entry || text.isEmpty() || text.size() > kMaxBody)
        return apiError(400, "invalid_request",
                        "A comment needs an entry and a text of at most 4000 characters.");
    if (std::optional<HttpReply> barred = barredReply(m_db, caller, true))
        return *barred;
    Transaction tx(m_db, caller);
    if (tx.startError())
        return apiServerError();
    // Looks up the entry's member in the same transaction as the insert. A null cell means that no
    // member stands behind the entry, which is answered as a 404 before anything is written.
    const DbResult member =
        tx.exec("select public.case_entry_member($1::uuid, $2::uuid)", {entry->knife, entry->want});
    if (!member.ok())
        return apiServerError();
    if (!member.value(0, 0))
        return apiError(404, "not_found", "This entry is no longer in The Case.");
    const DbResult saved = tx.exec(
        "insert into public.case_comments (user_id, knife_id, want_id, body) values (auth.uid(), $1, $2, $3)",
        {entry->knife, entry->want, text.toUtf8()});
    // commit() yields a value when it fails, so a true result here is the error case. The short
    // circuit also means that a failed insert is never committed.
    if (!saved.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiTrading::messageMember(const ApiBody& body, const Caller& caller) {
    // A hosted giveaway's host and winner write to each other from it (schema 047).
    const std::optional<QString> giveaway = body.text("giveaway_id", NullMember::Absent);
    // A giveaway id takes precedence: when it is present, knife_id and want_id are not read at all
    // and `entry` stays empty. Later code may dereference `entry` only when `giveaway` is empty.
    const std::optional<EntryRef> entry = giveaway ? std::nullopt : entryOf(body);
    const QString text = body.text("body").value_or(QString()).trimmed();
    if ((!entry && !giveaway) || text.isEmpty() || text.size() > kMaxBody)
        return apiError(400, "invalid_request",
                        "A message needs an entry and a text of at most 4000 characters.");
    // A board entry's message is a board write; a giveaway's host and winner only need an account.
    if (std::optional<HttpReply> barred = barredReply(m_db, caller, !giveaway))
        return *barred;
    const QByteArray me = caller.userId().toUtf8();
    std::optional<QByteArray> peer;
    if (giveaway) {
        // Asked as the caller because the function receives only the giveaway's id, so it has to
        // learn from the session who is asking. This is done before the transaction below, which
        // runs under serviceFor.
        const std::optional<DbResult> counterpart = runStatement(
            m_db, caller, "select public.creator_giveaway_counterpart($1)", {giveaway->toUtf8()});
        if (!counterpart)
            return apiServerError();
        peer = counterpart->rows.isEmpty() ? std::nullopt : counterpart->value(0, 0);
        if (!peer)
            return apiError(403, "forbidden", "Only the giveaway's host and winner can message each other.");
    }
    Transaction tx(m_db, Caller::serviceFor(caller));
    if (tx.startError())
        return apiServerError();
    if (!giveaway) {
        const DbResult member =
            tx.exec("select public.case_entry_member($1::uuid, $2::uuid)", {entry->knife, entry->want});
        if (!member.ok())
            return apiServerError();
        peer = member.value(0, 0);
        if (!peer)
            return apiError(404, "not_found", "This entry is no longer in The Case.");
    }
    // The member of an entry can be the caller. Without this stop, both joins below would match
    // the same membership row and pick the caller's oldest direct conversation, whoever the other
    // person in it is.
    if (*peer == me)
        return apiError(400, "invalid_request", "You cannot message yourself.");
    const DbResult blocked = tx.exec("select public.members_blocked($1, $2)", {me, *peer});
    if (!blocked.ok())
        return apiServerError();
    // PostgreSQL writes a true boolean as "t" in text form.
    if (blocked.value(0, 0) == QByteArray("t"))
        return apiError(403, "blocked", "You can't message this member.");
    // The pair's one direct conversation, made on first use.
    DbResult found =
        tx.exec("select c.id from public.conversations c "
                "join public.conversation_members a on a.conversation_id = c.id and a.user_id = $1 "
                "join public.conversation_members b on b.conversation_id = c.id and b.user_id = $2 "
                "where not c.is_group and not c.is_staff order by c.created_at limit 1",
                {me, *peer});
    // Creates a conversation only if the lookup worked and found none; a failed lookup stays
    // failed and ends in the server error below. Unnesting the two ids inserts two membership rows
    // that return the same conversation id, so reading the first row is enough.
    if (found.ok() && found.rows.isEmpty())
        found =
            tx.exec("with c as (insert into public.conversations default values returning id) "
                    "insert into public.conversation_members (conversation_id, user_id) "
                    "select c.id, u from c, unnest(array[$1::uuid, $2::uuid]) u returning conversation_id",
                    {me, *peer});
    const std::optional<QByteArray> conversation = found.ok() ? found.value(0, 0) : std::nullopt;
    if (!conversation)
        return apiServerError();
    // One statement inserts the message and copies its created_at to the conversation, so
    // last_message_at equals the time of that message exactly.
    const DbResult sent = tx.exec(
        "with m as (insert into public.messages (conversation_id, sender_id, body) values ($1, $2, $3) "
        "returning created_at) "
        "update public.conversations c set last_message_at = m.created_at from m where c.id = $1",
        {*conversation, me, text.toUtf8()});
    // The commit covers a newly made conversation, its two members and the message together, so a
    // failure at this point does not leave an empty conversation behind.
    if (!sent.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"id", conversation->toStdString()}});
}

std::optional<HttpReply> identiconReply(const HttpRequest& request) {
    static const QRegularExpression avatarRule(QStringLiteral("^/avatar/([^/]+)$"));
    const auto match = avatarRule.match(request.path);
    if (!match.hasMatch() || request.method != "GET")
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(match.captured(1).toUtf8(), QCryptographicHash::Md5);
    // An MD5 digest has 16 bytes, but the last cell asks for index 3 + 4 * 3 + 2 = 17, so the
    // index wraps round to byte 1. The cast keeps bytes above 127 from turning negative.
    const auto byte = [&digest](int i) { return static_cast<unsigned char>(digest.at(i % digest.size())); };
    constexpr int kSide = 96;
    constexpr int kCells = 5;
    // A sixth of the side, not a fifth, leaves room for a margin: cells are 16 pixels, five of
    // them take 80, and the inset is (96 - 80) / 2 = 8 on each side.
    constexpr int kCell = kSide / 6;
    constexpr int kInset = (kSide - kCells * kCell) / 2;
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    // Halving and adding 64 keeps each channel between 64 and 191, so the cells stand out from the
    // light background of 240.
    const QColor colour(byte(0) / 2 + 64, byte(1) / 2 + 64, byte(2) / 2 + 64);
    // A left half mirrored to the right, as identicons are drawn.
    for (int row = 0; row < kCells; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The lowest bit of the cell's own digest byte decides: odd is painted, even stays
            // background.
            if ((byte(3 + row * 3 + column) & 1) == 0)
                continue;
            // Column 0 also paints column 4, and column 1 paints column 3. Column 2 is its own
            // mirror and is simply filled twice.
            for (const int x : {column, kCells - 1 - column})
                painter.fillRect(kInset + x * kCell, kInset + row * kCell, kCell, kCell, colour);
        }
    }
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    HttpReply reply;
    reply.body = png;
    reply.with("Content-Type", "image/png").with("Cache-Control", "max-age=300");
    return reply;
}

} // namespace dadav::devstack
