// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_ai.h"

#include "devstack/database.h"
#include "devstack/seed_images.h"
#include "devstack/storage_service.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_curator.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace dadav::devstack {

namespace {

constexpr int kValueCreditsPerPiece = 2;
constexpr int kDraftCredits = 1;
// What a valued piece is worth here: a fixed figure, so that tests can name it.
constexpr const char* kFixedValue = "150";
// The most ids one request may name: this many for valuing, and kPieceChunk for enriching and for
// images. A longer list is refused whole, not cut.
constexpr int kValueChunk = 6;
constexpr int kPieceChunk = 5;

// The columns of a knife's specs that it may lack, with the SQL that writes a bound text into each.
struct SpecColumn {
    // Used both as the key in the knife's and the model's JSON and as the column name joined into
    // the SQL text, where it can't be bound. It must stay a constant that names a real column.
    const char* name;
    // Empty binds the text as it is, and "numeric" is appended to the placeholder as a cast.
    // "jsonb" marks a text array column, which enrichBatch fills by unpacking a JSON array.
    const char* cast;
};
constexpr SpecColumn kSpecColumns[] = {{"blade_steel", ""},
                                       {"blade_shape", ""},
                                       {"blade_grind", ""},
                                       {"blade_finish", ""},
                                       {"blade_color", ""},
                                       {"damascus_pattern", ""},
                                       {"handle_material", ""},
                                       {"scale_color", ""},
                                       {"pocket_clip", ""},
                                       {"clip_material", ""},
                                       {"backspacer_material", ""},
                                       {"pivot_collar_material", ""},
                                       {"inlay_material", ""},
                                       {"lock_type", ""},
                                       {"opener", "jsonb"},
                                       {"bearings", ""},
                                       {"blade_length_mm", "numeric"},
                                       {"blade_thickness_mm", "numeric"},
                                       {"weight_g", "numeric"}};

// Null, an empty text and an empty array count as missing. A zero or false does not, so such a
// value is kept on the knife and is copied from the model.
bool missing(const Json& value) {
    return value.is_null() || (value.is_string() && value.get<std::string>().empty()) ||
           (value.is_array() && value.empty());
}

// Up to `most` ids as texts; a reply refusing the body otherwise.
std::optional<HttpReply> readIds(const ApiBody& body, std::size_t most, QStringList* ids) {
    // An absent list is refused, but an empty one passes and simply leads to no pieces.
    const Json* list = body.list("knife_ids");
    if (!list || list->size() > most)
        return apiError(400, "invalid_request",
                        QStringLiteral("Send up to %1 knife_ids.").arg(most).toUtf8().constData());
    for (const Json& id : *list) {
        // Only the type is checked here. An id that names nothing isn't refused: idArrayParam
        // leaves it out of the query, and images() still reports on it.
        if (!id.is_string())
            return apiError(400, "invalid_request", "knife_ids must be texts.");
        *ids << QString::fromStdString(id.get<std::string>());
    }
    return std::nullopt;
}

// A text array parameter of the ids that can name a piece at all, so that no id reshapes it.
QByteArray idArrayParam(const QStringList& ids) {
    // Braces and commas shape a database array literal, so only uuids are joined into it. If none
    // is left the result is "{}", which matches no row.
    QStringList uuids;
    for (const QString& id : ids) {
        if (isUuidText(id))
            uuids << id;
    }
    return (u'{' + uuids.join(u',') + u'}').toUtf8();
}

} // namespace

// Keeps changes for a later reply to the same bearer token and path, which take() hands out.
// Nothing about the request being changed is checked here, not even whether its path exists.
HttpReply AiReplyControls::arm(const HttpRequest& request) {
    const QByteArray token = request.bearerToken();
    const std::optional<Json> body = request.jsonBody();
    // The order matters: value() may only be called on an object, so is_object() comes before it.
    // An absent `path` defaults to null and fails, while absent `flags` and `extraLine` default to
    // an object and pass. `endAfter` has to be a whole number of zero or more.
    const bool shaped = request.method == "POST" && !token.isEmpty() && body && body->is_object() &&
                        body->value("path", Json()).is_string() &&
                        body->value("flags", Json::object()).is_object() &&
                        (!body->contains("endAfter") || (*body)["endAfter"].is_number_unsigned()) &&
                        body->value("extraLine", Json::object()).is_object();
    if (!shaped)
        return HttpReply::json(400, Json{{"error", "invalid_request"},
                                         {"message", "Expected a bearer token and {path, flags, endAfter, "
                                                     "extraLine}."}});
    AiReplyControl control;
    control.flags = body->value("flags", Json::object());
    // The limit is applied while the number is still 64 bits wide, so 5000000000 becomes 1000
    // instead of overflowing the int.
    if (body->contains("endAfter"))
        control.endAfter =
            static_cast<int>(std::min<std::uint64_t>((*body)["endAfter"].get<std::uint64_t>(), 1000));
    // Set only when sent, since an empty object set by default would add a line to the stream.
    if (body->contains("extraLine"))
        control.extraLine = (*body)["extraLine"];
    // The key is the token, a space and the path. take() must build it in the same way, or an
    // armed control is never found.
    m_armed.insert(token + ' ' + QString::fromStdString((*body)["path"].get<std::string>()).toUtf8(),
                   control);
    return HttpReply::json(200, Json{{"ok", true}});
}

// Looks up and removes the control in one go, so it changes a single request and the next one gets
// the plain reply.
std::optional<AiReplyControl> AiReplyControls::take(const HttpRequest& request) {
    const QByteArray token = request.bearerToken();
    if (m_armed.isEmpty() || token.isEmpty())
        return std::nullopt;
    const auto found = m_armed.constFind(token + ' ' + request.path.toUtf8());
    if (found == m_armed.constEnd())
        return std::nullopt;
    // Copied before the erase, which ends the life of the entry that `found` points to.
    AiReplyControl control = found.value();
    m_armed.erase(found);
    return control;
}

// Joins the lines into one stream but cuts it at awkward places: inside a character and between a
// carriage return and its line feed. A reader therefore has to put pieces together before decoding
// or splitting. Joined again, the pieces give the text unchanged.
QList<QByteArray> aiStreamPieces(const std::vector<Json>& lines) {
    QList<QByteArray> pieces;
    QByteArray current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QByteArray text = dumpJson(lines[i]);
        // In UTF-8 a byte of 0xC0 or above starts a character of several bytes. The cut falls
        // right after the first one in the line: a long dash, E2 80 94, leaves E2 at the end of
        // one piece and 80 94 at the start of the next.
        qsizetype wide = -1;
        for (qsizetype at = 0; at < text.size() && wide < 0; ++at) {
            if (static_cast<uchar>(text.at(at)) >= 0xC0)
                wide = at;
        }
        if (wide >= 0) {
            pieces << current + text.left(wide + 1);
            current = text.mid(wide + 1);
        } else {
            current += text;
        }
        // Line endings take turns: line feed, carriage return, then both. Three plain lines A, B
        // and C give two pieces: the first runs from A to the carriage return after C, the second
        // is the lone line feed.
        switch (i % 3) {
        case 0:
            current += '\n';
            break;
        case 1:
            current += '\r';
            break;
        default:
            pieces << current + '\r';
            current = "\n";
            break;
        }
    }
    // Holds the rest of the last line, or only the line feed after every third one. With no lines
    // nothing is added and the list stays empty.
    if (!current.isEmpty())
        pieces << current;
    return pieces;
}

// Dropping the issuer's path leaves the server's own address, to which images() appends the
// storage path of a cover.
WebApiAi::WebApiAi(Database& db, StorageService& storage, AiReplyControls& controls, const QString& issuer)
    : m_db(db)
    , m_storage(storage)
    , m_controls(controls)
    , m_origin(QUrl(issuer).adjusted(QUrl::RemovePath).toString()) {}

std::optional<HttpReply> WebApiAi::handle(const HttpRequest& request, const QString& subPath,
                                          const Caller& caller) {
    const bool value = subPath == u"vault/value-batch";
    const bool enrich = subPath == u"vault/enrich-batch";
    const bool photos = subPath == u"vault/images";
    // Drafting has no flag of its own: it is what remains when the other three are false. A new
    // path needs its own flag here and in the test further down, or it would be drafted.
    if (!value && !enrich && !photos && subPath != u"vault/draft-from-text")
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    // Answered before take(), so a draft request never uses up an armed control.
    if (!value && !enrich && !photos)
        return draftFromText(*body, caller);
    // Taken before the work is done, so the control is spent even if the request is then refused
    // or fails.
    const std::optional<AiReplyControl> control = m_controls.take(request);
    if (photos)
        return images(*body, caller, control);
    // Both batches answer with one JSON object, so only the control's flags apply, overwriting
    // keys of the same name. `endAfter` and `extraLine` have meaning for the stream of lines
    // alone. A reply other than 200 is passed on as it is.
    HttpReply reply = enrich ? enrichBatch(*body, caller) : valueBatch(*body, caller);
    if (!control || reply.status != 200)
        return reply;
    Json object = parseJson(reply.body);
    object.update(control->flags);
    return HttpReply::json(200, object);
}

HttpReply WebApiAi::draftFromText(const ApiBody& body, const Caller& caller) {
    const std::optional<QString> transcript = body.text("transcript");
    // Trimming serves only the length check; the search below gets the transcript as it was sent.
    if (!transcript || transcript->trimmed().size() < 3)
        return apiError(400, "invalid_request", "A transcript is required.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    bool failed = false;
    // The charge comes first and stands only if the commit is reached. chargeCredits returns false
    // both for an empty balance and for a database error, and `failed` tells which; the other
    // methods here read it in the same way.
    if (!chargeCredits(tx, caller.userId(), kDraftCredits, &failed)) {
        if (failed)
            return apiServerError();
        return apiError(402, "insufficient_credits", "You're out of AI credits.");
    }
    // The longest model named wins, so that "Paramilitary 2" is not read as "Para 3"'s neighbour.
    const DbResult hit = tx.exec("select c.draft::text from public.catalog_models c "
                                 "where position(lower(c.brand) in lower($1)) > 0 "
                                 "and position(lower(c.model) in lower($1)) > 0 "
                                 "order by length(c.model) desc, c.id limit 1",
                                 {transcript->toUtf8()});
    if (!hit.ok())
        return apiServerError();
    if (hit.rows.isEmpty()) // left uncommitted: the charge is undone
        return HttpReply::json(
            200,
            Json{{"drafted", false}, {"reason", "Name a maker and a model we know."}, {"refunded", true}});
    // Parsing with exceptions off gives a discarded value for bad text instead of throwing.
    const Json draft = Json::parse(hit.value(0, 0).value_or(QByteArray("{}")).toStdString(), nullptr, false);
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"drafted", true}, {"draft", draft}});
}

HttpReply WebApiAi::valueBatch(const ApiBody& body, const Caller& caller) {
    QStringList wanted;
    if (std::optional<HttpReply> refused = readIds(body, kValueChunk, &wanted))
        return *refused;
    const bool force = body.flag("force", NullMember::Absent).value_or(false);
    const QString member = caller.userId();
    Transaction tx(m_db, Caller::serviceFor(caller));
    // The caller's own pieces only, as bound parameters.
    const DbResult due =
        tx.exec("select k.id from public.knives k where k.user_id = $1 and k.id::text = any($2::text[]) "
                "and not k.is_archived and k.sold_at is null and coalesce(k.value_source, '') <> 'user' "
                "and ($3 = 'true' or k.value_updated_at is null) order by k.id",
                {member.toUtf8(), idArrayParam(wanted), force ? "true" : "false"});
    if (!due.ok())
        return apiServerError();
    int valued = 0;
    bool insufficient = false;
    for (int row = 0; row < due.rows.size(); ++row) {
        bool failed = false;
        // Running out ends the loop but not the transaction, so the pieces paid for so far are
        // kept. With 5 credits and three pieces due at 2 each, two are valued and the reply says
        // `insufficient_credits`. A database error returns instead and keeps nothing.
        if (!chargeCredits(tx, member, kValueCreditsPerPiece, &failed)) {
            if (failed)
                return apiServerError();
            insufficient = true;
            break;
        }
        const QByteArray id = due.value(row, 0).value_or(QByteArray());
        const DbResult set =
            tx.exec("update public.knives set current_value = $2::numeric, value_source = 'ai', "
                    "value_updated_at = now() where id = $1::uuid and user_id = $3",
                    {id, kFixedValue, member.toUtf8()});
        if (!set.ok())
            return apiServerError();
        ++valued;
    }
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"valued", valued}, {"insufficient_credits", insufficient}});
}

HttpReply WebApiAi::enrichBatch(const ApiBody& body, const Caller& caller) {
    QStringList wanted;
    if (std::optional<HttpReply> refused = readIds(body, kPieceChunk, &wanted))
        return *refused;
    // The price for each piece that gains something, not for the whole request.
    const int cost = body.flag("high", NullMember::Absent).value_or(false) ? 3 : 1;
    const QString member = caller.userId();
    Transaction tx(m_db, Caller::serviceFor(caller));
    // Each row carries the whole knife as JSON and the draft of the model with the same maker and
    // name, ignoring case. No such model gives null, read below as an empty object that knows
    // nothing. Only pieces with no `enriched_at` are due, so each is handled once.
    const DbResult due = tx.exec(
        "select k.id::text, to_jsonb(k)::text, (select c.draft::text from public.catalog_models c "
        "where lower(c.brand) = lower(k.brand) and lower(c.model) = lower(k.model) order by c.id limit 1) "
        "from public.knives k where k.user_id = $1 and k.id::text = any($2::text[]) and not k.is_archived "
        "and k.sold_at is null and k.category = 'knife' and k.enriched_at is null order by k.id",
        {member.toUtf8(), idArrayParam(wanted)});
    if (!due.ok())
        return apiServerError();
    int updated = 0;
    bool insufficient = false;
    for (int row = 0; row < due.rows.size(); ++row) {
        const QByteArray id = due.value(row, 0).value_or(QByteArray());
        const Json knife = parseJson(due.value(row, 1).value_or(QByteArray("{}")));
        const Json draft = parseJson(due.value(row, 2).value_or(QByteArray("{}")));
        // Only what the knife lacks and the model knows; what the member entered stays.
        QByteArray sql("update public.knives set enriched_at = now()");
        // $1 and $2 are taken by the id and the member, so the first filled column is $3.
        SqlParams params{id, member.toUtf8()};
        for (const SpecColumn& column : kSpecColumns) {
            const Json known = draft.value(column.name, Json());
            if (!missing(knife.value(column.name, Json())) || missing(known))
                continue;
            // A text is bound without its JSON quotes; a number or an array is bound as its JSON
            // text, which the cast then reads.
            params << (known.is_string() ? QByteArray::fromStdString(known.get<std::string>())
                                         : dumpJson(known));
            // Read after the value is appended, so the size is that value's own placeholder
            // number.
            const QByteArray slot = '$' + QByteArray::number(params.size());
            const QByteArray cast(column.cast);
            // For a weight as the first filled column this adds ", weight_g = $3::numeric". The
            // opener list is unpacked into an array of texts instead, and a plain text column
            // takes the placeholder alone.
            sql += QByteArray(", ") + column.name + " = " +
                   (cast == "jsonb"  ? "array(select jsonb_array_elements_text(" + slot + "::jsonb))"
                    : cast.isEmpty() ? slot
                                     : slot + "::" + cast);
        }
        sql += " where id = $1::uuid and user_id = $2";
        // More than the two fixed parameters means that at least one column gets a value.
        // Otherwise the piece is not charged or counted, yet the update still sets `enriched_at`,
        // so it isn't looked at again.
        const bool fills = params.size() > 2;
        if (fills) {
            bool failed = false;
            if (!chargeCredits(tx, member, cost, &failed)) {
                if (failed)
                    return apiServerError();
                // Leaving before the update keeps `enriched_at` null, so this piece and those
                // after it are still due on a later request.
                insufficient = true;
                break;
            }
        }
        if (!tx.exec(sql, params).ok())
            return apiServerError();
        if (fills)
            ++updated;
    }
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"updated", updated}, {"insufficient_credits", insufficient}});
}

HttpReply WebApiAi::images(const ApiBody& body, const Caller& caller,
                           const std::optional<AiReplyControl>& control) {
    QStringList wanted;
    if (std::optional<HttpReply> refused = readIds(body, kPieceChunk, &wanted))
        return *refused;
    const int cost = body.flag("high", NullMember::Absent).value_or(false) ? 2 : 1;
    const bool replace = body.flag("replace", NullMember::Absent).value_or(false);
    const QString member = caller.userId();
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult rows =
        tx.exec("select k.id::text, k.category, k.brand, coalesce(k.handle_material, ''), "
                "coalesce(k.cover_image_url, '') from public.knives k where k.user_id = $1 "
                "and k.id::text = any($2::text[]) and not k.is_archived and k.sold_at is null",
                {member.toUtf8(), idArrayParam(wanted)});
    if (!rows.ok())
        return apiServerError();
    auto text = [&rows](int r, int column) {
        return QString::fromUtf8(rows.value(r, column).value_or(QByteArray()));
    };
    // The query promises no order and omits ids that don't qualify, so rows are found by id while
    // the loop below follows the request.
    QHash<QString, int> rowOf;
    for (int r = 0; r < rows.rows.size(); ++r)
        rowOf.insert(text(r, 0), r);

    std::vector<Json> lines;
    // Each id asked for gets a line, in the order sent, until credits run out. An id with no
    // matching row is reported as nothing found, like a piece that keeps its cover.
    for (const QString& id : wanted) {
        Json line{{"knife_id", id.toStdString()}, {"done", 1}, {"found", 0}};
        const int r = rowOf.value(id, -1);
        const QString cover = r < 0 ? QString() : text(r, 4);
        // An owner's own upload is never replaced; an outside address only when asked.
        const bool open = cover.isEmpty() || (replace && !cover.contains(u"/storage/v1/object/"));
        // Checked before the charge, so a piece left as it is costs nothing. The test for a
        // missing row comes first, because the text of row -1 must not be read.
        if (r < 0 || !open || text(r, 2).trimmed().isEmpty()) {
            line["note"] = "Nothing found \u2014 the cover stays as it is.";
            lines.push_back(std::move(line));
            continue;
        }
        bool failed = false;
        if (!chargeCredits(tx, member, cost, &failed)) {
            if (failed)
                return apiServerError();
            // This line is the last one: the pieces after it get none, while the covers already
            // paid for are kept by the commit.
            line["insufficient_credits"] = true;
            lines.push_back(std::move(line));
            break;
        }
        // The id has matched one of the member's rows by now, so the path is built from a known
        // piece. The resulting address contains "/storage/v1/object/", so a cover written here
        // counts as stored and a later `replace` leaves it.
        const QString path = member + u'/' + id + QStringLiteral("/ai-cover.jpg");
        const QByteArray jpeg = paintSeedPicture(
            {.path = path, .category = text(r, 1), .brand = text(r, 2), .material = text(r, 3), .view = 0});
        const QString address = m_origin + QStringLiteral("/storage/v1/object/public/knife-covers/") + path;
        // The picture is stored before the knife points to it, and a failed store skips the
        // update.
        if (!m_storage.put(QStringLiteral("knife-covers"), path, jpeg, QStringLiteral("image/jpeg"),
                           QStringLiteral("3600"), member) ||
            !tx.exec("update public.knives set cover_image_url = $3 where id = $1::uuid and user_id = $2",
                     {id.toUtf8(), member.toUtf8(), address.toUtf8()})
                 .ok())
            return apiServerError();
        line["found"] = 1;
        line["note"] = QString(QStringLiteral("Cover found \u2014 ") + text(r, 2)).toStdString();
        lines.push_back(std::move(line));
    }
    if (tx.commit())
        return apiServerError();

    // Applied after the commit, so a control changes what the reply says and not what was charged
    // or stored. The extra line is added after the cut and survives it: three lines with
    // `endAfter` 1 and an extra line give the first, with the flags, and then the extra one.
    if (control) {
        if (!lines.empty())
            lines.front().update(control->flags);
        if (control->endAfter && static_cast<std::size_t>(*control->endAfter) < lines.size())
            lines.resize(static_cast<std::size_t>(*control->endAfter));
        if (control->extraLine)
            lines.push_back(*control->extraLine);
    }
    // The body goes out as pieces, one JSON document to a line, in place of the single JSON object
    // the other paths send.
    HttpReply reply;
    reply.headers = {{"Content-Type", "application/x-ndjson; charset=utf-8"}};
    reply.pieces = aiStreamPieces(lines); // none: an empty body, answered at once
    return reply;
}

} // namespace dadav::devstack
