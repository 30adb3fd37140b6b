// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_curator.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include "data/steels.h"

#include <QRegularExpression>

#include <cmath>

namespace dadav::devstack {

namespace {

// Answers questions about a member's collection, scores it, values single items and looks up steel
// hardness, all by fixed rules instead of a model. The metered paths open one service transaction,
// take the credits in it, do their reads and writes, and commit last, so the charge and the stored
// result belong together. An early return leaves before that commit. The balance left after the
// charge travels back with the answer, while the hardness lookup uses neither the caller nor the
// database.
constexpr int kAskCost = 1;
constexpr int kHighAskCost = 2;
constexpr int kAssessCost = 5;
constexpr int kValueCost = 1;

HttpReply outOfCredits() {
    return apiError(402, "insufficient_credits", "You're out of AI credits.");
}

// A failed query, no rows and a null all count as 0, so a caller that must tell failure from
// emptiness has to test ok() first, as ask() does.
long long countOf(const DbResult& result) {
    return result.ok() && !result.rows.isEmpty() ? result.value(0, 0).value_or("0").toLongLong() : 0;
}

// The answer's bytes in pieces: the first piece ends inside the first many-byte character, so that
// the client meets a character split across two pieces; the trailer goes last.
QList<QByteArray> answerPieces(const QByteArray& answer, long long balance) {
    // In UTF-8 a byte from 0xC0 up starts a multi-byte character, and its continuation bytes lie
    // below that. Cutting right after the lead byte leaves the rest of the character to the second
    // piece: an em dash, E2 80 94, is cut after E2.
    qsizetype split = 0;
    for (qsizetype i = 0; i < answer.size(); ++i) {
        if (static_cast<unsigned char>(answer.at(i)) >= 0xC0) {
            split = i + 1;
            break;
        }
    }
    // A lead byte found at index 0 already gives 1, so 0 can only mean that the text is plain
    // ASCII; it is then cut in half.
    if (split == 0) {
        split = answer.size() / 2;
    }
    // Halves what is left: with 30 bytes and a split at 10, middle is 20 and the pieces hold 10
    // bytes each.
    const qsizetype middle = split + (answer.size() - split) / 2;
    // The length must be given because the marker starts with a NUL byte; without it the
    // constructor would stop there and yield an empty array. It counts the NUL, the newline and 14
    // characters.
    QByteArray trailer("\0\n__DADAV_META__", 16);
    trailer += dumpJson(Json{{"balance", balance}});
    return {answer.left(split), answer.mid(split, middle - split), answer.mid(middle), trailer};
}

} // namespace

// Tests and takes the credits in one UPDATE, whose right-hand sides all see the old row. With an
// allowance of 3, credits of 10 and a cost of 5, the allowance drops to 0, the credits pay the
// missing 2 and become 8, and 8 is returned. If the allowance covers the cost, the credits stay
// untouched. Fractions are cut from each balance separately before adding, so 0.5 and 0.5 report
// 0.
std::optional<long long> chargeCredits(Transaction& tx, const QString& member, int cost, bool* failed) {
    const DbResult result =
        tx.exec("update public.profiles set "
                "allowance_balance = case when coalesce(allowance_balance, 0) >= $2 "
                "then coalesce(allowance_balance, 0) - $2 else 0 end, "
                "credit_balance = case when coalesce(allowance_balance, 0) >= $2 then credit_balance "
                "else coalesce(credit_balance, 0) - ($2 - coalesce(allowance_balance, 0)) end "
                "where id = $1 and coalesce(credit_balance, 0) + coalesce(allowance_balance, 0) >= $2 "
                "returning trunc(coalesce(credit_balance, 0)) + trunc(coalesce(allowance_balance, 0))",
                {member.toUtf8(), QByteArray::number(cost)});
    *failed = !result.ok();
    // An update that succeeds without a row means that the WHERE clause matched no profile: too
    // few credits, or no such member. `*failed` stays false then, and callers answer 402.
    if (!result.ok() || result.rows.isEmpty()) {
        return std::nullopt;
    }
    return result.value(0, 0).value_or("0").toDouble();
}

std::optional<HttpReply> WebApiCurator::handle(const HttpRequest& request, const QString& subPath,
                                               const Caller& caller) {
    static const QRegularExpression valueRule(QStringLiteral("^knives/([^/]+)/value$"));
    // Runs the handler only if the method fits; otherwise the path is known but answers 405.
    const auto only = [&](const char* wanted, auto&& handler) {
        return request.method == wanted ? handler()
                                        : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    if (subPath == u"vault/ask") {
        return only("POST", [&] { return ask(request, caller); });
    }
    if (subPath == u"vault/assess") {
        return only("POST", [&] { return assess(caller); });
    }
    // The pattern takes any single segment as the id; value() itself checks that it is a UUID.
    if (const auto match = valueRule.match(subPath); match.hasMatch()) {
        return only("POST", [&] { return value(match.captured(1), caller); });
    }
    if (subPath == u"hardness") {
        return only("GET", [&] { return hardness(request); });
    }
    return std::nullopt;
}

// Checks all input before the transaction opens, so a refused question costs nothing. The charge
// and both reads then share one transaction, and the text is put together after the commit.
HttpReply WebApiCurator::ask(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    // Without a body there is no question either, so the test below covers both, and the later
    // uses of `body` are reached only when it holds a value.
    const std::optional<QString> question = body ? body->text("question") : std::nullopt;
    if (!question || question->isEmpty()) {
        return apiError(400, "invalid_request", "Ask a question.");
    }
    // The fixed rules read no history, but it is checked like every member.
    (void)body->list("history");
    const QString scope = body->text("subVault").value_or(QStringLiteral("all"));
    if (scope != u"all" && scope != u"main" && !isUuidText(scope)) {
        return apiError(400, "invalid_request", "Unknown scope.");
    }
    QStringList labels;
    // No list means no narrowing by label. One bad entry refuses the whole request; the string
    // test comes first because get<std::string>() throws on other JSON types.
    if (const Json* ids = body->list("labelIds")) {
        for (const Json& id : *ids) {
            if (!id.is_string() || !isUuidText(QString::fromStdString(id.get<std::string>()))) {
                return apiError(400, "invalid_request", "Unknown label.");
            }
            labels << QString::fromStdString(id.get<std::string>());
        }
    }
    const bool high = body->flag("high").value_or(false);
    const QString member = caller.userId();

    Transaction tx(m_db, Caller::serviceFor(caller));
    bool failed = false;
    const std::optional<long long> balance =
        chargeCredits(tx, member, high ? kHighAskCost : kAskCost, &failed);
    if (!balance) {
        return failed ? apiServerError() : outOfCredits();
    }
    // The items in scope: the whole collection, the main one, or one sub-vault, narrowed by labels.
    const QByteArray inScope =
        "from public.knives k where k.user_id = $1 and not k.is_archived "
        "and k.sold_at is null "
        "and ($2 = 'all' or ($2 = 'main' and k.sub_vault_id is null) "
        "or k.sub_vault_id::text = $2) "
        "and (cardinality($3::uuid[]) = 0 or exists (select 1 from public.knife_labels l "
        "where l.knife_id = k.id and l.label_id = any($3::uuid[])))";
    // The labels become a PostgreSQL array literal such as {id1,id2}, joined without quoting,
    // which relies on the UUID check above. No labels give {}, whose cardinality of 0 switches the
    // label filter off. The scope is compared as text because it may also be "all" or "main",
    // which no uuid cast would accept.
    const SqlParams params{member.toUtf8(), scope.toUtf8(), (u'{' + labels.join(u',') + u'}').toUtf8()};
    const DbResult count = tx.exec("select count(*) " + inScope, params);
    // Finds the most frequent steel; a tie goes to the one that sorts first, so the answer is
    // repeatable.
    const DbResult steel = tx.exec("select k.blade_steel " + inScope +
                                       " and k.blade_steel <> '' group by k.blade_steel "
                                       "order by count(*) desc, k.blade_steel limit 1",
                                   params);
    // commit() returns true on failure, and short-circuiting keeps it from running when either
    // read failed.
    if (!count.ok() || !steel.ok() || tx.commit()) {
        return apiServerError();
    }
    const long long items = countOf(count);
    QString answer;
    // An empty scope is an ordinary answer: the charge is already committed and the trailer shows
    // the reduced balance.
    if (items == 0) {
        answer = QStringLiteral("There is nothing in this scope yet — add an item and ask again.");
    } else {
        answer = QStringLiteral("This scope holds %1 item%2 — ")
                     .arg(items)
                     .arg(items == 1 ? QString() : QStringLiteral("s"));
        answer += steel.rows.isEmpty()
                      ? QStringLiteral("none of them has a blade steel on record.")
                      // Named as a collector would write it: the row holds the steel's key.
                      : QStringLiteral("the steel seen most is %1.")
                            .arg(steelName(QString::fromUtf8(steel.value(0, 0).value_or(QByteArray()))));
    }
    HttpReply reply;
    reply.with("Content-Type", "text/plain; charset=utf-8");
    reply.pieces = answerPieces(answer.toUtf8(), *balance);
    return reply;
}

// Charges, counts, scores and stores in one transaction; the reply carries just the new row's id
// and the balance, not the scores.
HttpReply WebApiCurator::assess(const Caller& caller) {
    const QString member = caller.userId();
    Transaction tx(m_db, Caller::serviceFor(caller));
    bool failed = false;
    const std::optional<long long> balance = chargeCredits(tx, member, kAssessCost, &failed);
    if (!balance) {
        return failed ? apiServerError() : outOfCredits();
    }
    // nullif turns an empty steel or brand into null, which count(distinct ...) skips, so blanks
    // don't add to the variety.
    const DbResult figures =
        tx.exec("select count(*), count(distinct nullif(blade_steel, '')), count(distinct nullif(brand, '')) "
                "from public.knives where user_id = $1 and not is_archived and sold_at is null",
                {member.toUtf8()});
    if (!figures.ok()) {
        return apiServerError();
    }
    const double items = figures.value(0, 0).value_or("0").toDouble();
    const double steels = figures.value(0, 1).value_or("0").toDouble();
    const double brands = figures.value(0, 2).value_or("0").toDouble();
    // Caps at 10 and rounds to one decimal. Seven items give an overall of 2 + 3.5 = 5.5; from 16
    // items on it stays at 10.
    const auto score = [](double x) { return std::round(std::min(10.0, x) * 10) / 10; };
    const Json scores{{"overall", score(2 + items * 0.5)},
                      {"steel_quality", score(3 + steels)},
                      {"brand_caliber", score(3 + brands)},
                      {"diversity", score(steels + brands)},
                      {"coherence", score(6)},
                      {"value_density", score(4 + items * 0.2)},
                      {"rarity", score(2)},
                      {"maintenance", score(7)}};
    const Json highlights = Json::array(
        {{{"label", "Steel range"}, {"why", std::to_string(int(steels)) + " different blade steels."}}});
    const Json weaknesses = Json::array({"Few rare pieces."});
    const Json recommendations =
        Json::array({{{"action", "Add a piece in a steel you do not own yet"},
                      {"dimension", "diversity"},
                      {"rationale", "A new steel widens the range the collection shows."}}});
    const DbResult stored =
        tx.exec("insert into public.vault_assessments (user_id, scores, summary, highlights, weaknesses, "
                "recommendations) values ($1, $2::jsonb, $3, $4::jsonb, $5::jsonb, $6::jsonb) returning id",
                {member.toUtf8(), dumpJson(scores),
                 QStringLiteral("A collection of %1 items from %2 brands.").arg(items).arg(brands).toUtf8(),
                 dumpJson(highlights), dumpJson(weaknesses), dumpJson(recommendations)});
    if (!stored.ok() || tx.commit()) {
        return apiServerError();
    }
    return HttpReply::json(200, Json{{"ok", true},
                                     {"id", stored.value(0, 0).value_or(QByteArray()).toStdString()},
                                     {"balance", *balance}});
}

// Looks the item up before charging, so an unknown id costs nothing. An item of another member
// gives the same 404 as one that doesn't exist.
HttpReply WebApiCurator::value(const QString& knifeId, const Caller& caller) {
    if (!isUuidText(knifeId)) {
        return apiError(404, "not_found", "Item not found.");
    }
    const QString member = caller.userId();
    Transaction tx(m_db, Caller::serviceFor(caller));
    // Only the caller's own item, whatever the id names.
    const DbResult item = tx.exec("select coalesce(retail_price, purchase_price, 100) from public.knives "
                                  "where id = $1 and user_id = $2",
                                  {knifeId.toUtf8(), member.toUtf8()});
    if (!item.ok()) {
        return apiServerError();
    }
    if (item.rows.isEmpty()) {
        return apiError(404, "not_found", "Item not found.");
    }
    bool failed = false;
    const std::optional<long long> balance = chargeCredits(tx, member, kValueCost, &failed);
    if (!balance) {
        return failed ? apiServerError() : outOfCredits();
    }
    // Nine tenths of the retail price, else of the purchase price, else of 100, rounded to a whole
    // number. An item with no price gets 90, and the update below sets its range to 81 through 99.
    const double estimate = std::round(item.value(0, 0).value_or("100").toDouble() * 0.9);
    const DbResult updated =
        tx.exec("update public.knives set current_value = $3, current_value_low = $3 * 0.9, "
                "current_value_high = $3 * 1.1, value_source = 'ai', value_updated_at = now() "
                "where id = $1 and user_id = $2",
                {knifeId.toUtf8(), member.toUtf8(), QByteArray::number(estimate)});
    if (!updated.ok() || tx.commit()) {
        return apiServerError();
    }
    return HttpReply::json(200, Json{{"value", estimate}, {"balance", *balance}});
}

HttpReply WebApiCurator::hardness(const HttpRequest& request) {
    // A few steels with measured figures; anything else has none.
    struct Steel {
        const char* key;
        double median;
        double min;
        double max;
        int tests;
    };
    static const Steel steels[] = {
        {"s30v", 59.8, 58.0, 61.5, 24},     {"m390", 61.2, 59.5, 62.8, 17}, {"s90v", 61.0, 60.0, 62.5, 9},
        {"magnacut", 62.1, 61.0, 63.4, 12}, {"d2", 60.4, 58.5, 61.9, 31},   {"14c28n", 59.0, 58.0, 60.2, 2},
    };
    const QString asked = request.queryValue(QStringLiteral("steel")).value_or(QString());
    // Lower-casing must come first, since the removal of "cpm" is case-sensitive. "CPM S-30V"
    // becomes "s30v", the form of the keys above.
    const QString key = asked.toLower().remove(QStringLiteral("cpm")).remove(u' ').remove(u'-');
    // An unknown or missing steel still answers 200, with the credit and an empty `matches` but no
    // `stats`; clients must allow for that.
    Json reply{{"credit", {{"name", "Local Hardness Bench"}, {"url", "https://hardness.example/tests"}}},
               {"matches", Json::array()}};
    for (const Steel& steel : steels) {
        if (key != QLatin1String(steel.key)) {
            continue;
        }
        // The median, range and test count come from the table; the single maker entry reuses the
        // median with a fixed count of 2.
        reply["stats"] = {
            {"n", steel.tests},
            {"median", steel.median},
            {"min", steel.min},
            {"max", steel.max},
            {"makers", Json::array({{{"brand", "Local Forge"}, {"median", steel.median}, {"n", 2}}})}};
        reply["matches"].push_back({{"hrc", {{"min", steel.min}, {"max", steel.max}, {"n", steel.tests}}},
                                    // A bench names the steel it measured, whatever spelling it was asked by.
                                    {"steel", steelName(QLatin1String(steel.key)).toStdString()},
                                    {"notes", Json::array({"Measured on the local bench"})},
                                    {"method", Json::array({"Rockwell C, three points on the flat"})}});
    }
    return HttpReply::json(200, reply);
}

} // namespace dadav::devstack
