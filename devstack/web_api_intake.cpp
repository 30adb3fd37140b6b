// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_intake.h"

#include "devstack/database.h"
#include "devstack/storage_service.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_curator.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

namespace dadav::devstack {

namespace {

// Answers the intake paths: barcode lookups and photo identification come from fixed tables, while
// retail code observations, identifications and verdicts are written to the database.
// Identification finds the member's own stored cover, hashes it, charges one credit and records
// the outcome, giving the credit back when the photo is unknown. The recorded row links the two
// halves of the flow: a later "incorrect" verdict for the same address looks it up to decide
// whether a credit is still owed. Each credit change shares a transaction with the row that
// records it, so both take effect together at the commit.
struct IntakeSeededCode {
    const char* code;
    // JSON text that is parsed only when the entry matches, so a mistake in it would show up at
    // the request and not at build time.
    const char* draft;
};

// The codes the backend knows; every other code has no draft.
constexpr IntakeSeededCode kIntakeSeededCodes[] = {
    {"4006381333931", R"({"brand":"Benchmade","model":"Bugout","blade_steel":"S30V","category":"knife"})"},
    {"0123456789012", R"({"brand":"Spyderco","model":"Para 3","category":"knife"})"},
    {"C81GP", R"({"brand":"Spyderco","model":"Para Military 2","variant":"C81GP"})"},
    {"012345678905", R"({"brand":"Olight","category":"flashlight"})"},
};

// An optional text member as a parameter; null stands for none, as the app sends it.
std::optional<QByteArray> intakeParam(const ApiBody& body, const char* key) {
    const std::optional<QString> text = body.text(key, NullMember::Absent);
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

struct IntakeKnownPhoto {
    // Must be lower-case hex, because identify() compares it as text with the output of toHex().
    const char* sha256;
    const char* draft;
};

// The photos the backend recognises, by the SHA-256 of their bytes; every other photo is not
// identified. The first is the bytes "DADAV identify fixture: Benchmade Bugout".
constexpr IntakeKnownPhoto kIntakeKnownPhotos[] = {
    {"af0a6e001c66e4798e67ddd2d3b3e10e1597991d6adef0134c5982ddb4ae4651",
     R"({"brand":"Benchmade","model":"Bugout","blade_steel":"S30V","category":"knife"})"},
};

// A match here is by exact hash, so every recognised photo reports this same figure.
constexpr double kIntakeIdentifyConfidence = 0.92;

// The object path ("<member>/<name>") of a public-cover address on this loopback backend in the
// member's own folder; none for anything else (another host, another folder, a sub-folder, a query).
std::optional<QString> intakeOwnCoverPath(const QString& address, const QString& member) {
    const QUrl url(address, QUrl::StrictMode);
    const QString host = url.host();
    // Only plain http to these two host names passes; the port is not compared.
    if (!url.isValid() || url.scheme() != u"http" || (host != u"127.0.0.1" && host != u"localhost") ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    // The closing slash makes the member id match as a whole folder name: folder "abcd" does not
    // pass for member "abc".
    const QString prefix = QStringLiteral("/storage/v1/object/public/knife-covers/") + member + u'/';
    // Decoded first, so that an encoded slash ("%2F") is seen as a slash by the name test below
    // and refused as a sub-folder.
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(prefix))
        return std::nullopt;
    // One to 128 characters, starting with a letter or digit. A slash is not in the set, which
    // rules out sub-folders.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$"));
    const QString file = path.mid(prefix.size());
    // The pattern alone would let "a..b" through, so a double dot is refused separately.
    if (!name.match(file).hasMatch() || file.contains(QStringLiteral("..")))
        return std::nullopt;
    return member + u'/' + file;
}

// A null balance counts as 0 and becomes 1. The change belongs to the transaction passed in, so it
// only lasts if that caller commits.
bool intakeRefundOne(Transaction& tx, const QString& member) {
    return tx
        .exec("update public.profiles set credit_balance = coalesce(credit_balance, 0) + 1 where id = $1",
              {member.toUtf8()})
        .ok();
}

// Seventeen significant digits are enough to restore any double exactly; 0.92 is sent as
// "0.92000000000000004".
std::optional<QByteArray> intakeNumberParam(const ApiBody& body, const char* key) {
    const std::optional<double> number = body.number(key, NullMember::Absent);
    return number ? std::optional(QByteArray::number(*number, 'g', 17)) : std::nullopt;
}

} // namespace

// The path decides before the method: none is returned only for a foreign path, and a known path
// with an unsupported method gets a 405.
std::optional<HttpReply> WebApiIntake::handle(const HttpRequest& request, const QString& subPath,
                                              const Caller& caller) {
    if (subPath == u"vault/identify") {
        if (request.method == "POST")
            return identify(request, caller);
        if (request.method == "PATCH")
            return identifyFeedback(request, caller);
        return apiError(405, "method_not_allowed", "Method not allowed.");
    }
    const bool barcodePath = subPath == u"vault/barcode";
    const bool observationPath = subPath == u"catalog/upc-observation";
    if (!barcodePath && !observationPath)
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    return barcodePath ? barcode(request) : upcObservation(request, caller);
}

HttpReply WebApiIntake::barcode(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> code = body ? body->text("code") : std::nullopt;
    if (!code || code->isEmpty() || code->size() > 64)
        return apiError(400, "bad_request", "A code is required.");
    // The comparison is exact, with no change of case and no trimming or adding of zeros: "C81GP"
    // is found, "c81gp" is not.
    for (const IntakeSeededCode& seeded : kIntakeSeededCodes)
        if (*code == QLatin1String(seeded.code))
            return HttpReply::json(200, Json{{"draft", Json::parse(seeded.draft)}});
    // An unknown code is a normal result: status 200 with an empty object, so the client has to
    // look for `draft`.
    return HttpReply::json(200, Json::object());
}

HttpReply WebApiIntake::upcObservation(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    // Checks only digits and length; no check digit is worked out.
    static const QRegularExpression gtin(QStringLiteral("^[0-9]{6,14}$"));
    const std::optional<QString> code = body->text("code", NullMember::Absent);
    if (!code || !gtin.match(*code).hasMatch())
        return apiError(400, "invalid_request", "A retail code of 6 to 14 digits is required.");
    // Opened as the caller, unlike the credit paths below, which go through Caller::serviceFor().
    Transaction tx(m_db, caller);
    const DbResult recorded =
        tx.exec("insert into public.catalog_upc_observations (code, brand, model, variant, category) "
                "values ($1, $2, $3, $4, $5) returning id",
                {code->toUtf8(), intakeParam(*body, "brand"), intakeParam(*body, "model"),
                 intakeParam(*body, "variant"), intakeParam(*body, "category")});
    // commit() reports an error as a true value. The order matters: after a failed insert the
    // commit is not attempted.
    if (!recorded.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

// Everything that can refuse the photo runs before the charge, so a bad address or a missing photo
// costs nothing.
HttpReply WebApiIntake::identify(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> address = body ? body->text("image_url") : std::nullopt;
    const QString member = caller.userId();
    // The folder comes from the session's member id and not from the request, so an address in
    // another member's folder gives no path.
    const std::optional<QString> path =
        address && address->size() <= 2048 ? intakeOwnCoverPath(*address, member) : std::nullopt;
    if (!path)
        return apiError(400, "invalid_image_url", "Identify a photo you uploaded to this account.");
    // A stored object with no bytes is treated like a missing one.
    const std::optional<QByteArray> photo = m_storage.bytes(QStringLiteral("knife-covers"), *path);
    if (!photo || photo->isEmpty())
        return apiError(404, "image_not_found", "That photo could not be found.");
    const QByteArray sha = QCryptographicHash::hash(*photo, QCryptographicHash::Sha256).toHex();
    std::optional<Json> draft;
    for (const IntakeKnownPhoto& known : kIntakeKnownPhotos)
        if (sha == known.sha256)
            draft = Json::parse(known.draft);

    // The statements below name the member by id themselves, as this transaction does not run as
    // the caller.
    Transaction tx(m_db, Caller::serviceFor(caller));
    bool failed = false;
    // An empty result can mean a database failure or too few credits. `failed` tells them apart
    // and has to be tested first, or a failure would be reported as 402.
    const bool charged = chargeCredits(tx, member, 1, &failed).has_value();
    if (failed)
        return apiServerError();
    if (!charged)
        return apiError(402, "insufficient_credits", "You're out of AI credits.");
    // Nothing recognised: the credit goes back at once.
    const bool refunded = !draft;
    // Charge and refund share the transaction, so an unknown photo leaves the balance unchanged: 5
    // goes to 4 and back to 5. The charge still has to succeed first.
    if (refunded && !intakeRefundOne(tx, member))
        return apiServerError();
    // An unknown photo is stored as already refunded, which keeps identifyFeedback() from paying
    // it back again. The address is stored as sent, and the later verdict has to repeat it exactly
    // to find this row.
    const DbResult recorded = tx.exec(
        "insert into public.intake_identifications "
        "(user_id, image_url, photo_sha256, identified, refunded) "
        "values ($1, $2, $3, $4, $5) returning id",
        {member.toUtf8(), address->toUtf8(), sha, draft ? "true" : "false", refunded ? "true" : "false"});
    // This one commit makes the charge, any refund and the record final.
    if (!recorded.ok() || tx.commit())
        return apiServerError();
    if (!draft)
        return HttpReply::json(200, Json{{"identified", false},
                                         {"reason", "This photo doesn't match an item we know."},
                                         {"verification", Json{{"source", "none"}}},
                                         {"refunded", true}});
    return HttpReply::json(200, Json{{"identified", true},
                                     {"confidence", kIntakeIdentifyConfidence},
                                     {"draft", *draft},
                                     {"verification", Json{{"source", "none"}}},
                                     {"refunded", false}});
}

// Stores the verdict in every accepted case, even when no identification exists for that address;
// only the refund depends on one.
HttpReply WebApiIntake::identifyFeedback(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const std::optional<QString> address = body->text("image_url");
    const std::optional<QString> verdict = body->text("verdict");
    if (!address || address->isEmpty() || address->size() > 2048 || !verdict ||
        (*verdict != u"correct" && *verdict != u"incorrect"))
        return apiError(400, "invalid_request",
                        "image_url and a verdict of correct or incorrect are required.");
    const QString member = caller.userId();
    // Every member is read before anything is written.
    SqlParams params{member.toUtf8(),
                     address->toUtf8(),
                     verdict->toUtf8(),
                     intakeParam(*body, "predicted_brand"),
                     intakeParam(*body, "predicted_model"),
                     intakeParam(*body, "predicted_variant"),
                     intakeParam(*body, "corrected_brand"),
                     intakeParam(*body, "corrected_model"),
                     intakeNumberParam(*body, "confidence"),
                     intakeParam(*body, "verification_source"),
                     intakeNumberParam(*body, "similarity")};
    Transaction tx(m_db, Caller::serviceFor(caller));
    bool refunded = false;
    // Picks the newest identification of this address not yet refunded. Had the member paid for
    // the same address twice, the first "incorrect" would return one credit, the second another,
    // and a third none.
    if (*verdict == u"incorrect") {
        // One refund per charged identification, however often the verdict is sent.
        const DbResult marked =
            tx.exec("update public.intake_identifications set refunded = true where id = ("
                    "select id from public.intake_identifications where user_id = $1 and image_url = $2 "
                    "and identified and not refunded order by created_at desc limit 1) returning id",
                    {member.toUtf8(), address->toUtf8()});
        if (!marked.ok())
            return apiServerError();
        // The update returns a row only if it marked one. No row means nothing is owed, and the
        // verdict is still recorded with `refunded` false.
        refunded = !marked.rows.isEmpty();
        if (refunded && !intakeRefundOne(tx, member))
            return apiServerError();
    }
    // `params` holds $1 to $11 in column order; the refund flag is added last as $12 because it is
    // known only after the update above. A new column has to keep both orders in step.
    const DbResult recorded = tx.exec(
        "insert into public.intake_identification_feedback (user_id, image_url, verdict, predicted_brand, "
        "predicted_model, predicted_variant, corrected_brand, corrected_model, confidence, "
        "verification_source, "
        "similarity, refunded) values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) returning id",
        params << QByteArray(refunded ? "true" : "false"));
    // The mark, the returned credit and the verdict become final together, so a failure here
    // cannot leave a row marked without its credit.
    if (!recorded.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"refunded", refunded}});
}

} // namespace dadav::devstack
