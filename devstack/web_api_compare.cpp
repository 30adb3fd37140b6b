// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_compare.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_curator.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace dadav::devstack {

namespace {

// Handles the two steps of comparing vaults: asking an accepted friend for a comparison, and
// scoring an active one. Scoring reads the piece count and total value of both members, turns each
// pair into dimension scores by fixed formulas, and stores the result with a winner, margin and
// verdict. Each step does its checks and writes in one transaction that is committed last. A
// request creates a 'pending' row, while scoring accepts only 'active', so the status has to
// change in between.
constexpr int kCompareAssessCost = 3;

// The zeros are used: a member without counted pieces gets no row from the totals query and is
// scored from these defaults, which gives an overall of 2.7.
struct CompareSideScore {
    long long pieces = 0;
    double worth = 0;
};

// Keeps a score within 0 to 10 with one decimal: 7.428 becomes 7.4, and 11 becomes 10.
double roundedScore(double value) {
    return std::round(std::clamp(value, 0.0, 10.0) * 10) / 10;
}

// Seven dimensions from a side's count and worth, and their mean as the overall score.
Json compareScores(const CompareSideScore& side) {
    // Four pieces give 2 + 6 = 8; from six pieces on the cap holds it at 10.
    const double breadth = 2 + std::min(8.0, side.pieces * 1.5);
    // Grows with the logarithm, so each tenfold rise in value adds about 2: a total of 999 gives 2
    // + 3 * 2 = 8, and 9999 reaches the cap of 10. The added 1 keeps an empty vault at log10(1) =
    // 0.
    const double worth = 2 + std::min(8.0, std::log10(1 + side.worth) * 2);
    const Json dims{
        {"variety", roundedScore(breadth)},      {"value", roundedScore(worth)},
        {"rarity", roundedScore(worth - 1)},     {"craftsmanship", roundedScore((breadth + worth) / 2)},
        {"steel", roundedScore(breadth - 1)},    {"condition", roundedScore(7)},
        {"story", roundedScore(breadth / 2 + 3)}};
    double sum = 0;
    for (const auto& [key, value] : dims.items())
        sum += value.get<double>();
    // The mean goes into a copy, so `overall` is not counted among the dimensions it averages.
    // Four pieces worth 999 sum to 52 over seven dimensions, which rounds to 7.4.
    Json scores = dims;
    scores["overall"] = roundedScore(sum / static_cast<double>(dims.size()));
    return scores;
}

// Expects a difference that is not negative; a negative one would read as "narrow". Overall scores
// of 7.4 and 6.0 differ by 1.4, which is "clear".
const char* compareMargin(double difference) {
    if (difference == 0)
        return "tied";
    if (difference < 1)
        return "narrow";
    if (difference < 3)
        return "clear";
    return "dominant";
}

} // namespace

std::optional<HttpReply> WebApiCompare::handle(const HttpRequest& http, const QString& subPath,
                                               const Caller& caller) {
    static const QRegularExpression assessRule(QStringLiteral("^compare/([^/]+)/assess$"));
    if (subPath != u"compare" && !subPath.startsWith(u"compare/"))
        return std::nullopt;
    // Comes before the path is matched in full, so another method gets 405 on anything under
    // "compare/", while a POST to an unknown path there gives none.
    if (http.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    if (subPath == u"compare")
        return request(http, caller);
    const auto match = assessRule.match(subPath);
    if (match.hasMatch())
        return assess(match.captured(1), caller);
    return std::nullopt;
}

HttpReply WebApiCompare::request(const HttpRequest& http, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(http);
    const std::optional<QString> partner = body ? body->text("partner_id") : std::nullopt;
    if (!partner || !isUuidText(*partner))
        return apiError(400, "invalid_request", "Choose a collector to compare with.");
    if (*partner == caller.userId())
        return apiError(400, "invalid_request", "You can't compare your vault with itself.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    // Either member may have sent the friend request, so both directions are tried.
    const DbResult friends =
        tx.exec("select 1 from public.friendships where status = 'accepted' and "
                "((requester_id = $1 and addressee_id = $2) or (requester_id = $2 and addressee_id = $1))",
                {caller.userId().toUtf8(), partner->toUtf8()});
    if (!friends.ok())
        return apiServerError();
    if (friends.rows.isEmpty())
        return apiError(403, "not_friends", "You can only compare with accepted friends.");
    const DbResult inserted =
        tx.exec("insert into public.vault_comparisons (initiator_id, partner_id, status, expires_at) "
                "values ($1, $2, 'pending', now() + interval '7 days') "
                "returning json_build_object('id', id, 'status', status, 'expires_at', expires_at)::text",
                {caller.userId().toUtf8(), partner->toUtf8()});
    // A failed insert and one that returned no row are treated alike; the commit is then not
    // attempted.
    const std::optional<QByteArray> row = inserted.ok() ? inserted.value(0, 0) : std::nullopt;
    if (!row || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json::parse(row->toStdString(), nullptr, false));
}

HttpReply WebApiCompare::assess(const QString& comparisonId, const Caller& caller) {
    if (!isUuidText(comparisonId))
        return apiError(404, "not_found", "That comparison was not found.");
    const QByteArray member = caller.userId().toUtf8();
    Transaction tx(m_db, Caller::serviceFor(caller));
    // Membership is part of the lookup, so a comparison between two other members answers the same
    // 404 as one that does not exist. A null expires_at means no expiry.
    const DbResult found =
        tx.exec("select initiator_id::text, partner_id::text, "
                "(status = 'active' and (expires_at is null or expires_at > now()))::text "
                "from public.vault_comparisons where id = $1 and $2::uuid in (initiator_id, partner_id)",
                {comparisonId.toUtf8(), member});
    if (!found.ok())
        return apiServerError();
    if (found.rows.isEmpty())
        return apiError(404, "not_found", "That comparison was not found.");
    if (found.value(0, 2) != QByteArray("true"))
        return apiError(409, "not_active", "This comparison is no longer active.");
    const QByteArray initiator = found.value(0, 0).value_or(QByteArray());
    const QByteArray partner = found.value(0, 1).value_or(QByteArray());

    bool failed = false;
    // Only the member who asks pays. The charge shares its transaction with the assessment, and
    // the one commit at the end makes both permanent.
    if (!chargeCredits(tx, caller.userId(), kCompareAssessCost, &failed))
        return failed ? apiServerError() : apiError(402, "insufficient_credits", "You're out of AI credits.");
    // Counts active, unsold pieces only; pieces without a value still add to the count, and the
    // coalesce makes a sum of nothing but nulls 0.
    const DbResult totals = tx.exec(
        "select user_id::text, count(*)::text, coalesce(sum(current_value), 0)::text from public.knives "
        "where user_id in ($1, $2) and deleted_at is null and not is_archived and sold_at is null "
        "group by user_id",
        {initiator, partner});
    if (!totals.ok())
        return apiServerError();
    CompareSideScore initiatorSide;
    CompareSideScore partnerSide;
    for (int i = 0; i < totals.rows.size(); ++i) {
        // The query admits just these two ids, so a row that is not the initiator's is the
        // partner's.
        CompareSideScore& side = totals.value(i, 0) == initiator ? initiatorSide : partnerSide;
        side.pieces = totals.value(i, 1).value_or("0").toLongLong();
        side.worth = totals.value(i, 2).value_or("0").toDouble();
    }
    const Json initiatorScores = compareScores(initiatorSide);
    const Json partnerScores = compareScores(partnerSide);
    const double a = initiatorScores["overall"].get<double>();
    const double b = partnerScores["overall"].get<double>();
    // The rounded overall scores decide, so vaults that differ by less than the rounding shows can
    // tie. A tie stores a null winner, and the margin and verdict follow from the same two
    // numbers.
    const std::optional<QByteArray> winner =
        a == b ? std::nullopt : std::optional<QByteArray>(a > b ? initiator : partner);
    QByteArray verdict = "Dead even: both vaults score the same.";
    if (a != b)
        verdict = QByteArray("The ") + (a > b ? "initiator" : "partner") +
                  "'s vault edges ahead on breadth and worth.";
    // The scores are stored as JSON, and the two recommendations are fixed texts that do not
    // depend on them. The whole new row comes back as the reply's `assessment`.
    const DbResult inserted = tx.exec(
        "insert into public.comparison_assessments (comparison_id, winner_id, margin, verdict, "
        "initiator_scores, partner_scores, recommendation_for_initiator, recommendation_for_partner) "
        "values ($1, $2::uuid, $3, $4, $5::jsonb, $6::jsonb, $7, $8) returning "
        "to_jsonb(comparison_assessments)::text",
        {comparisonId.toUtf8(), winner, compareMargin(std::abs(a - b)), verdict,
         QByteArray::fromStdString(initiatorScores.dump()), QByteArray::fromStdString(partnerScores.dump()),
         QByteArray("Add a fixed blade to round out the vault."),
         QByteArray("Try a titanium-framed flipper.")});
    const std::optional<QByteArray> row = inserted.ok() ? inserted.value(0, 0) : std::nullopt;
    if (!row || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"assessment", Json::parse(row->toStdString(), nullptr, false)}});
}

} // namespace dadav::devstack
