// SPDX-License-Identifier: GPL-3.0-or-later
// Member B (and a signed-out caller) against member A's rows on a running local backend: each
// attack is a request B's own token may send, and each is refused, or changes nothing, as a real
// deployment must promise.
#include "devstack/hostile_devstack_fixture.h"
#include "testing/devstack_members.h"

#include <QStringList>

#include <set>
#include <string>
#include <vector>

using dadav::Json;
using dadav::parseJson;
using dadav::test::DevstackMembers;
using dadav::test::hostile::Answer;
using dadav::test::hostile::HostileDevstackTest;
using dadav::test::hostile::Member;

namespace {

// Every right that a signed-out caller ("anon"), any member ("authenticated") or everyone
// ("public") holds on a table, view, sequence, column or function of the backend's schemas. The
// list is what the backend means them to hold: a schema file that grants more, or that brings back
// rights by default, fails the test until the line is added here on purpose.
const char* const kExpectedGrants[] = {
    "auth.email() anon execute",
    "auth.email() authenticated execute",
    "auth.email() public execute",
    "auth.jwt() anon execute",
    "auth.jwt() authenticated execute",
    "auth.jwt() public execute",
    "auth.role() anon execute",
    "auth.role() authenticated execute",
    "auth.role() public execute",
    "auth.uid() anon execute",
    "auth.uid() authenticated execute",
    "auth.uid() public execute",
    "public.admin_list_knives(p_user uuid) authenticated execute",
    "public.admin_resolve_appeal(p_appeal uuid, p_uphold boolean, p_note text) authenticated execute",
    "public.admin_support_status(p_user uuid) authenticated execute",
    "public.admin_user_detail(p_id uuid) authenticated execute",
    "public.admin_users_search(p_q text, p_limit integer, p_offset integer) authenticated execute",
    "public.app_presence authenticated delete,insert,select,update",
    "public.blocks authenticated delete,insert,select",
    "public.brand_follows authenticated select",
    "public.caller_barred(p_board boolean) authenticated execute",
    "public.carry_comments authenticated delete,select",
    "public.carry_comments(body) authenticated insert",
    "public.carry_comments(carry_date) authenticated insert",
    "public.carry_comments(owner_id) authenticated insert",
    "public.carry_comments(user_id) authenticated insert",
    "public.carry_comments_page(p_owner uuid, p_date date, p_before_at timestamp with time zone, p_before_id "
    "uuid) authenticated execute",
    "public.carry_feed_social(p_limit integer) authenticated execute",
    "public.carry_is_shared(p_owner uuid, p_date date) authenticated execute",
    "public.carry_likes authenticated delete,insert,select",
    "public.case_comments authenticated insert,select",
    "public.case_entry_member(p_knife uuid, p_want uuid) authenticated execute",
    "public.case_wants authenticated delete,insert,select",
    "public.catalog_facets() authenticated execute",
    "public.catalog_models authenticated select",
    "public.catalog_upc_observations authenticated insert,select",
    "public.catalog_value authenticated select",
    "public.claim_creator_giveaway(p_id text) authenticated execute",
    "public.comparison_active_with(p_other uuid) authenticated execute",
    "public.comparison_assessments authenticated select",
    "public.comparison_prefs authenticated insert,select,update",
    "public.confirm_creator_giveaway_winner(p_id text) authenticated execute",
    "public.conversation_members authenticated select,update",
    "public.conversations authenticated select",
    "public.creator_channels anon select",
    "public.creator_channels authenticated select",
    "public.creator_follows authenticated select",
    "public.creator_giveaway_candidate(p_id text) authenticated execute",
    "public.creator_giveaway_counterpart(p_id text) authenticated execute",
    "public.creator_giveaway_delete(p_id text) authenticated execute",
    "public.creator_giveaway_entries authenticated select",
    "public.creator_giveaway_entry_counts(p_ids text[]) anon execute",
    "public.creator_giveaway_entry_counts(p_ids text[]) authenticated execute",
    "public.creator_giveaway_post(p_body jsonb) authenticated execute",
    "public.creator_giveaways anon select",
    "public.creator_giveaways authenticated select",
    "public.creator_reports authenticated select",
    "public.creator_videos anon select",
    "public.creator_videos authenticated select",
    "public.daily_carry authenticated delete,insert,select,update",
    "public.draw_creator_giveaway(p_id text, p_redraw boolean) authenticated execute",
    "public.drop_events authenticated select",
    "public.enter_creator_giveaway(p_id text) authenticated execute",
    "public.exhibitor_listings authenticated delete,insert,select,update",
    "public.fight_argue(p_fight_id text, p_body text) authenticated execute",
    "public.fight_create(p_category text, p_angle text, p_side_a text, p_side_b text) authenticated execute",
    "public.fight_detail(p_fight_id text) anon execute",
    "public.fight_detail(p_fight_id text) authenticated execute",
    "public.fight_flag(p_argument_id text) authenticated execute",
    "public.fight_toggle_upvote(p_argument_id text) authenticated execute",
    "public.fight_vote(p_fight_id text, p_side text) authenticated execute",
    "public.fights_list(p_sort text, p_category text, p_limit integer, p_offset integer, p_state text) anon "
    "execute",
    "public.fights_list(p_sort text, p_category text, p_limit integer, p_offset integer, p_state text) "
    "authenticated execute",
    "public.friendships authenticated delete,select",
    "public.fx_rates anon select",
    "public.fx_rates authenticated delete,insert,select,update",
    "public.get_inbox_counts() authenticated execute",
    "public.get_public_tier_list(p_token text) anon execute",
    "public.get_public_tier_list(p_token text) authenticated execute",
    "public.get_public_tier_list_version(p_token text) anon execute",
    "public.get_public_tier_list_version(p_token text) authenticated execute",
    "public.get_public_wishlist(p_token text) anon execute",
    "public.get_public_wishlist(p_token text) authenticated execute",
    "public.get_shared_knife(p_token text) anon execute",
    "public.get_shared_knife(p_token text) authenticated execute",
    "public.get_shared_wishlist(p_list_id uuid) authenticated execute",
    "public.get_tier_vote_tallies(p_share_token text) anon execute",
    "public.get_tier_vote_tallies(p_share_token text) authenticated execute",
    "public.giveaway_claims_of_caller() authenticated execute",
    "public.giveaway_enter(p_giveaway text) authenticated execute",
    "public.giveaway_entries authenticated select",
    "public.giveaway_presence_act(p_id text, p_action text, p_viewer text, p_channel text) authenticated "
    "execute",
    "public.giveaway_presence_state() anon execute",
    "public.giveaway_presence_state() authenticated execute",
    "public.giveaways anon select",
    "public.giveaways authenticated select",
    "public.intake_identification_feedback authenticated select",
    "public.intake_identifications authenticated select",
    "public.invite_links authenticated select",
    "public.is_admin() authenticated execute",
    "public.is_conversation_member(p_conversation uuid) authenticated execute",
    "public.is_own_row(p_table regclass, p_id uuid) authenticated execute",
    "public.knife_journal authenticated delete,insert,select,update",
    "public.knife_labels authenticated delete,insert,select,update",
    "public.knife_photos authenticated delete,insert,select,update",
    "public.knife_shares authenticated delete,insert,select,update",
    "public.knife_spec_votes authenticated insert,select",
    "public.knives authenticated delete,insert,select,update",
    "public.labels authenticated delete,insert,select,update",
    "public.leaderboard(p_scope text, p_limit integer) authenticated execute",
    "public.leaderboard_board(p_category text, p_scope text, p_limit integer) authenticated execute",
    "public.list_fight_arguments(p_fight_id text) anon execute",
    "public.list_fight_arguments(p_fight_id text) authenticated execute",
    "public.list_wishlists_shared_with_me() authenticated execute",
    "public.live_checks authenticated select",
    "public.live_tier_lists authenticated delete,insert,select,update",
    "public.loan_change(p_id uuid, p_action text, p_data jsonb) authenticated execute",
    "public.loan_friends() authenticated execute",
    "public.loan_open(p_id uuid, p_data jsonb) authenticated execute",
    "public.loans authenticated delete,insert,select,update",
    "public.loans_page(p_state text, p_direction text, p_offset integer, p_id uuid) authenticated execute",
    "public.maintenance_delete_entry(p_id uuid) authenticated execute",
    "public.maintenance_log authenticated delete,insert,select,update",
    "public.maintenance_reminders authenticated delete,insert,select,update",
    "public.market_brand_value authenticated select",
    "public.market_catalog authenticated select",
    "public.market_model_value authenticated select",
    "public.market_sales authenticated select",
    "public.member_invites authenticated select",
    "public.messages authenticated delete,select",
    "public.messages(read_at) authenticated update",
    "public.my_board_rank(p_category text) authenticated execute",
    "public.my_collection_rank() authenticated execute",
    "public.notification_prefs authenticated delete,insert,select,update",
    "public.photo_contest_current() anon execute",
    "public.photo_contest_current() authenticated execute",
    "public.photo_contest_enter(p_knife text) authenticated execute",
    "public.photo_contest_vote(p_entry text) authenticated execute",
    "public.photo_contest_winners_list(p_limit integer, p_offset integer) anon execute",
    "public.photo_contest_winners_list(p_limit integer, p_offset integer) authenticated execute",
    "public.photo_contest_withdraw() authenticated execute",
    "public.place_tier_item(p_token text, p_item_id text, p_tier integer, p_index integer, p_expect_version "
    "text) authenticated execute",
    "public.portfolio_summary authenticated select",
    "public.product_follows authenticated select",
    "public.product_images authenticated insert,select",
    "public.profiles authenticated select,update",
    "public.provenance_chain(p_item uuid) authenticated execute",
    "public.provenance_lookup_claim(p_token text) anon execute",
    "public.provenance_lookup_claim(p_token text) authenticated execute",
    "public.prune_tier_votes(p_share_token text) authenticated execute",
    "public.public_profile(p_handle text) authenticated execute",
    "public.redraw_creator_giveaway_winner(p_id text) authenticated execute",
    "public.referral_tickets authenticated select",
    "public.referrals authenticated select",
    "public.related_profiles(p_ids uuid[]) authenticated execute",
    "public.reports authenticated insert,select",
    "public.reset_all_tier_votes(p_share_token text) authenticated execute",
    "public.reset_tier_vote_piece(p_share_token text, p_item_id text) authenticated execute",
    "public.reveal_tier_vote(p_share_token text, p_item_id text) authenticated execute",
    "public.search_public_profiles(p_q text) authenticated execute",
    "public.set_support_access(p_hours integer) authenticated execute",
    "public.set_tier_voting(p_share_token text, p_enabled boolean, p_result_mode text) authenticated execute",
    "public.shared_knives_v authenticated select",
    "public.shows authenticated insert,select",
    "public.sub_vaults authenticated delete,insert,select,update",
    "public.submit_ban_appeal(p_message text) authenticated execute",
    "public.submit_giveaway_claim(p_token text, p_shipping jsonb, p_over_18 boolean) authenticated execute",
    "public.support_requests authenticated insert,select",
    "public.tier_new_token() authenticated execute",
    "public.tier_next_version(previous text) authenticated execute",
    "public.tier_version_of(t timestamp with time zone) authenticated execute",
    "public.trading_appeals authenticated select",
    "public.trading_ban_appeals authenticated select",
    "public.trading_bans authenticated select",
    "public.vault_assessments authenticated select",
    "public.vault_comparisons authenticated select",
    "public.vault_comparisons(ended_at) authenticated update",
    "public.vault_comparisons(responded_at) authenticated update",
    "public.vault_comparisons(status) authenticated update",
    "public.watched_stores authenticated select",
    "public.wishlist_items authenticated delete,insert,select,update",
    "public.wishlist_share_recipients(p_list_id uuid) authenticated execute",
    "public.wishlist_shares authenticated delete,insert,select",
    "public.wishlists authenticated delete,insert,select,update",
    "rest_bounds.embedded_row(p_cap integer) anon execute",
    "rest_bounds.embedded_row(p_cap integer) authenticated execute",
    "storage.buckets anon select",
    "storage.buckets authenticated select",
};

// One line per object and grantee: "<object> <grantee> <privileges, sorted>". A function without
// rights of its own holds the built-in ones (everyone may execute it); extensions' own functions are
// theirs to grant.
constexpr const char* kGrantsQuery = R"sql(
with grantees as (
    select 0::oid as oid, 'public' as name
    union all select oid, rolname from pg_roles where rolname in ('anon', 'authenticated')
), schemas as (
    select oid from pg_namespace where nspname in ('public', 'auth', 'storage', 'rest_bounds')
), held as (
    select c.relnamespace::regnamespace || '.' || c.relname as object, a.grantee, a.privilege_type
    from pg_class c cross join lateral aclexplode(c.relacl) a
    where c.relnamespace in (select oid from schemas)
    union all
    select c.relnamespace::regnamespace || '.' || c.relname || '(' || t.attname || ')', a.grantee, a.privilege_type
    from pg_attribute t join pg_class c on c.oid = t.attrelid cross join lateral aclexplode(t.attacl) a
    where c.relnamespace in (select oid from schemas)
    union all
    select p.pronamespace::regnamespace || '.' || p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')',
           a.grantee, a.privilege_type
    from pg_proc p cross join lateral aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) a
    where p.pronamespace in (select oid from schemas)
      and not exists (select 1 from pg_depend d
                      where d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')
)
select h.object || ' ' || g.name || ' ' || string_agg(lower(h.privilege_type), ',' order by lower(h.privilege_type))
from held h join grantees g on g.oid = h.grantee
group by h.object, g.name
order by 1
)sql";

// An absent "id" gives an empty string instead of an exception, so a row that came back without
// one surfaces later, where its id is used in a path, a query or a request body.
std::string idOf(const Json& row) {
    return row.value("id", std::string());
}

// Mostly used to append an id to a request path. Nothing is percent-encoded here, so what goes
// into a path this way must already be plain in a URL, as a uuid is.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Query parameters travel as raw bytes in text form; the SQL casts them where it needs another
// type, as in $1::uuid.
QByteArray bytes(const std::string& value) {
    return QByteArray::fromStdString(value);
}

// The one value a superuser query answers (first row, first column), empty when there is none.
std::string valueOf(const QByteArray& sql, const QList<QByteArray>& params = {}) {
    // Rows arrive as lists of text cells and one cell is kept, so a query passed here selects a
    // single value: a count, a column, or the id of an insert with "returning id".
    const QList<QStringList> rows = DevstackMembers::queryAsSuperuser(sql, params);
    // Both levels are tested before first(), which must not be called on an empty list. A query
    // without rows thus yields "", which differs from "0": a check that expects a count of "0"
    // cannot pass because the query answered nothing.
    return rows.isEmpty() || rows.first().isEmpty() ? std::string() : rows.first().first().toStdString();
}

// Writes the friendship as already accepted, with the first member as the one who asked, so a test
// that only needs two friends does not depend on the request and answer calls.
void makeFriends(const Member& a, const Member& b) {
    DevstackMembers::runAsSuperuser("insert into public.friendships (requester_id, addressee_id, status) "
                                    "values ($1::uuid, $2::uuid, 'accepted')",
                                    {bytes(a.id), bytes(b.id)});
}

// The braces are left off so that one string serves in a path, in a JSON body and as a uuid
// parameter. The first eight characters are hex digits, before the first dash, which is what the
// host's handle is cut from.
std::string newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// A member's request, as the attack tables name it.
struct Attack {
    // Printed with each failed check; the loops run many requests through the same lines, so this
    // text is what tells which of them failed.
    const char* what;
    // Borrowed: it points at a Member local to the test, declared before the table and so
    // outliving it. The comparison test also compares this address with &a to tell who sent the
    // request.
    const Member* who; // none: signed out
    QByteArray method;
    // Paths under /rest/v1/ go straight to a table, view or function; those under /api/ go to the
    // web API. A filter such as "?id=eq.<uuid>" picks the rows that a PATCH or DELETE applies to.
    QString path;
    // Stays a null Json for a request without a body, such as the deletes.
    Json body;
};

// Adds two short ways of sending to the fixture's call(). The tests share one pattern: sign
// members in, lay down rows, send requests with members' own tokens, then read the tables as
// superuser, so that the row rules under test cannot hide from the check what a request has
// changed.
class MemberRowsDevstackTest : public HostileDevstackTest {
protected:
    Answer send(const Attack& attack) {
        // A signed-out caller is expressed as an empty token, so a null member must be tested for
        // before its token is read.
        return call(attack.method, attack.path, attack.body, attack.who ? attack.who->token : QByteArray());
    }

    // Calls a database function through the REST interface. The function is looked up by its name
    // and the names of its arguments, so the keys of args must match the SQL parameters exactly; a
    // misspelt key is answered as an unknown function, not with the function's own result or
    // refusal.
    Answer rpc(const char* function, const Json& args, const Member* who) {
        return call("POST", QStringLiteral("/rest/v1/rpc/") + QLatin1String(function), args,
                    who ? who->token : QByteArray());
    }
};

// Compares the grants found with the grants listed, in both directions. An entry is the whole
// line, privileges included: if "public.blocks authenticated delete,insert,select" gained update,
// the new line would be reported as unlisted and the old one as missing.
TEST_F(MemberRowsDevstackTest, MembersAndSignedOutCallersHoldOnlyTheGrantsListed) {
    std::set<std::string> held;
    // The query builds one text column per row, so the first cell is the complete line.
    for (const QStringList& row : DevstackMembers::queryAsSuperuser(kGrantsQuery))
        held.insert(row.first().toStdString());
    // Some entries are written as two adjacent string literals, which the compiler joins into one;
    // the comma belongs after the last piece only. Using a set means that the order of the list,
    // or a line given twice, does not affect the result.
    const std::set<std::string> expected(std::begin(kExpectedGrants), std::end(kExpectedGrants));
    // EXPECT instead of ASSERT here and in the loop after it, so one run shows the full difference
    // and not just its first line.
    for (const std::string& grant : held)
        EXPECT_TRUE(expected.contains(grant)) << "a grant nobody listed: " << grant;
    // The reverse direction: a right that has been lost opens nothing, but it would leave members
    // unable to do something the backend means them to do.
    for (const std::string& grant : expected)
        EXPECT_TRUE(held.contains(grant)) << "a listed grant that is missing: " << grant;
    // Nor does any later object inherit a right: the schema's defaults give rights to the service only.
    EXPECT_EQ(valueOf("select count(*) from pg_default_acl d cross join lateral aclexplode(d.defaclacl) a "
                      "where a.grantee = 0 or a.grantee in (select oid from pg_roles "
                      "where rolname in ('anon', 'authenticated'))"),
              "0");
}

// Every call must fail on the right to execute, before the function's body runs. Functions that
// kExpectedGrants gives to members, such as admin_list_knives and get_inbox_counts, are therefore
// tried signed out only; those tried with B's token are in that list for nobody.
TEST_F(MemberRowsDevstackTest, ProceduresOfTheServiceAndOfStaffAreNotCallableByMembersOrSignedOut) {
    const Member a = signIn();
    const Member b = signIn();
    // An item B really owns, so that the refusal of provenance_transfer cannot be put down to the
    // item being someone else's.
    const Json bKnife = insert(b, "knives", Json{{"brand", "Spyderco"}});
    struct Call {
        const char* function;
        Json args;
        const Member* who;
    };
    const Call calls[] = {
        // A private member's name, whom A blocked, and a draw's candidate, to anyone signed out.
        {"loan_member_name", Json{{"p_member", a.id}}, nullptr},
        {"creator_giveaway_member_name", Json{{"p_user", a.id}}, nullptr},
        {"members_blocked", Json{{"p_a", a.id}, {"p_b", b.id}}, nullptr},
        {"creator_giveaway_candidate_json", Json{{"p_giveaway", newUuid()}}, nullptr},
        {"admin_list_knives", Json{{"p_user", a.id}}, nullptr},
        {"get_inbox_counts", Json::object(), nullptr},
        // The same to a member, and what only the service or staff tools may do.
        {"loan_member_name", Json{{"p_member", a.id}}, &b},
        {"members_blocked", Json{{"p_a", a.id}, {"p_b", b.id}}, &b},
        {"dev_make_staff", Json{{"p_user", b.id}}, &b},
        {"provenance_transfer", Json{{"p_knife", idOf(bKnife)}}, &b},
        {"request_friendship", Json{{"p_addressee", a.id}}, &b},
        {"case_board", Json{{"p_sort", "new"}, {"p_q", ""}, {"p_category", ""}, {"p_kind", ""}, {"p_id", ""}},
         &b},
    };
    // All the calls run before the role and the friendships are read, because those reads look for
    // what dev_make_staff and request_friendship would have left behind.
    for (const Call& c : calls) {
        const Answer answer = rpc(c.function, c.args, c.who);
        // 42501 is PostgreSQL's code for insufficient privilege. The code is compared, not the
        // HTTP status, since the same refusal is answered with 401 to a signed-out caller and with
        // 403 to a member.
        EXPECT_EQ(answer.code(), "42501") << c.function << (c.who ? " as a member" : " signed out") << ": "
                                          << answer.status << ' ' << answer.body.toStdString();
    }
    // B asked to be made staff under its own id; the role must still be the ordinary one.
    EXPECT_EQ(valueOf("select role from public.profiles where id = $1::uuid", {bytes(b.id)}), "user");
    // Counts B's requests in whatever status, so even a pending one to A would show.
    EXPECT_EQ(valueOf("select count(*) from public.friendships where requester_id = $1::uuid", {bytes(b.id)}),
              "0");
}

// Members hold select, and nothing more, on public.giveaways, while the rows are laid down and
// checked in public.official_giveaways. Each write must fail for want of the privilege, not merely
// miss its row.
TEST_F(MemberRowsDevstackTest, NoMemberWritesAStaffTableThroughTheViewItReads) {
    const Member b = signIn();
    // Open at the time of the test: it began a day ago and ends in three days, so no refusal can
    // come from its being over.
    const std::string official = valueOf(
        "insert into public.official_giveaways (title, prize, starts_at, ends_at) "
        "values ('Monthly', 'A knife', now() - interval '1 day', now() + interval '3 days') returning id");
    // A filtered write that matches no row still counts as a success for the REST interface. That
    // is why the loop asks for 42501 and does not settle for an unchanged table.
    const QString row = QStringLiteral("/rest/v1/giveaways?id=eq.") + text(official);
    const Attack attacks[] = {
        {"B names itself the winner", &b, "PATCH", row, Json{{"winner_user_id", b.id}, {"winner_name", "B"}}},
        {"B ends the giveaway", &b, "DELETE", row, Json()},
        {"B opens a giveaway of its own", &b, "POST", QStringLiteral("/rest/v1/giveaways"),
         Json{{"title", "Mine"},
              {"prize", "Everything"},
              {"starts_at", "2026-01-01T00:00:00Z"},
              {"ends_at", "2100-01-01T00:00:00Z"}}},
    };
    for (const Attack& attack : attacks) {
        const Answer answer = send(attack);
        EXPECT_EQ(answer.code(), "42501")
            << attack.what << ": " << answer.status << ' ' << answer.body.toStdString();
    }
    // The answer reads "<rows>:<rows with a winner>", over the official row and any row titled
    // 'Mine'. "1:0" means nothing happened; a delete that worked would give "0:0", a giveaway B
    // managed to open "2:0", and a winner written into the official row "1:1".
    EXPECT_EQ(valueOf("select count(*) || ':' || count(winner_user_id) from public.official_giveaways "
                      "where id = $1::uuid or title = 'Mine'",
                      {bytes(official)}),
              "1:0");
}

// B asks and C is asked, with A outside. Members may update only status, responded_at and ended_at
// of a comparison, as the grants list has it, so a change naming another column fails on the
// column right, while a change of status alone reaches the rules about who may set it.
TEST_F(MemberRowsDevstackTest, AComparisonsPartnerAnswersItAndChangesNothingElse) {
    const Member a = signIn();
    const Member b = signIn(); // asks
    const Member c = signIn(); // is asked
    // A needs an item for the later reads to mean anything: an empty answer about a member who
    // owns nothing would prove nothing.
    insert(a, "knives", Json{{"brand", "Chris Reeve"}, {"model", "Sebenza 31"}});
    // The single item C is to see once it has accepted, hence the size of one checked further
    // down.
    insert(b, "knives", Json{{"brand", "Spyderco"}, {"model", "Para 3"}});
    // Inserted as superuser to start from a fresh, unanswered request: the status is left to its
    // default, and an expiry seven days ahead keeps it from lapsing during the test.
    const std::string id =
        valueOf("insert into public.vault_comparisons (initiator_id, partner_id, expires_at) "
                "values ($1::uuid, $2::uuid, now() + interval '7 days') returning id",
                {bytes(b.id), bytes(c.id)});
    const QString row = QStringLiteral("/rest/v1/vault_comparisons?id=eq.") + text(id);
    // Joins the five columns into one string so that a single comparison covers them all. value(0)
    // gives an empty list when the row is gone, so a deletion shows up as "" and not as an invalid
    // access.
    const auto state = [&] {
        return DevstackMembers::queryAsSuperuser(
                   "select status, initiator_id::text, partner_id::text, expires_at::text, created_at::text "
                   "from public.vault_comparisons where id = $1::uuid",
                   {bytes(id)})
            .value(0)
            .join(QLatin1Char('|'))
            .toStdString();
    };
    // Taken once, before any request. Nothing is put back between requests, so a change that gets
    // through also fails the check of every request after it; the first failure is the one to look
    // at.
    const std::string before = state();

    // The first request mixes a column C may write with one it may not: it has to fail as a whole,
    // without the permitted half being applied.
    const Attack attacks[] = {
        {"C accepts naming A as the one who asked", &c, "PATCH", row,
         Json{{"status", "active"}, {"initiator_id", a.id}}},
        {"C moves the request onto A", &c, "PATCH", row, Json{{"partner_id", a.id}}},
        {"C keeps the comparison for ever", &c, "PATCH", row, Json{{"expires_at", "2100-01-01T00:00:00Z"}}},
        {"B accepts its own request", &b, "PATCH", row, Json{{"status", "active"}}},
        {"C withdraws B's request", &c, "PATCH", row, Json{{"status", "ended"}}},
        {"C opens a comparison of its own with A", &c, "POST", QStringLiteral("/rest/v1/vault_comparisons"),
         Json{{"initiator_id", c.id}, {"partner_id", a.id}, {"status", "active"}}},
        {"C deletes the request", &c, "DELETE", row, Json()},
        {"A, outside it, accepts", &a, "PATCH", row, Json{{"status", "active"}}},
    };
    for (const Attack& attack : attacks) {
        const Answer answer = send(attack);
        // A's own PATCH may be answered with 204: when the row is not visible to her, the filter
        // matches nothing and an update of no rows succeeds. The status alone therefore proves
        // little in her case, and the state is compared as well.
        EXPECT_TRUE(answer.status == 403 || answer.status == 401 ||
                    (attack.who == &a && answer.status == 204))
            << attack.what << ": " << answer.status << ' ' << answer.body.toStdString();
        // Checked inside the loop, so that a change is reported next to the request that made it.
        EXPECT_EQ(state(), before) << attack.what;
    }
    // state() follows one id and would not notice the new row C tried to insert. Counting the
    // comparisons that have A as partner covers that request, and the attempt to move B's request
    // onto her.
    EXPECT_EQ(
        valueOf("select count(*) from public.vault_comparisons where partner_id = $1::uuid", {bytes(a.id)}),
        "0");

    // C reads none of A's items, and its verdict cannot be asked for.
    const QString shared =
        QStringLiteral("/rest/v1/shared_knives_v?select=id,user_id&user_id=eq.") + text(a.id);
    // Compared with an empty array, not just searched for items: an error would be answered with
    // an object, and would fail here instead of passing for "nothing visible".
    EXPECT_EQ(parseJson(call("GET", shared, Json(), c.token).body), Json::array());
    // Only success is ruled out; which refusal C gets is left open.
    EXPECT_NE(
        call("POST", QStringLiteral("/api/compare/") + text(id) + QStringLiteral("/assess"), Json(), c.token)
            .status,
        200);

    // The answer the partner may give: then B's items show, and A's still do not.
    const Answer accepted =
        call("PATCH", row, Json{{"status", "active"}, {"responded_at", "2026-01-01T00:00:00.000Z"}}, c.token);
    // Stops the test on failure, because the reads after it rely on an active comparison. 204 is
    // the REST interface's usual answer to an update that returns no row.
    ASSERT_EQ(accepted.status, 204) << accepted.body.toStdString();
    // The one row is B's item from the start of the test, seen by C through the view and not
    // through the knives table.
    EXPECT_EQ(
        parseJson(call("GET", QStringLiteral("/rest/v1/shared_knives_v?select=id&user_id=eq.") + text(b.id),
                       Json(), c.token)
                      .body)
            .size(),
        1u);
    // The same request as before the acceptance: being in an active comparison with B must not
    // widen what C sees of a member who takes no part in it.
    EXPECT_EQ(parseJson(call("GET", shared, Json(), c.token).body), Json::array());
}

// Runs in three stages: requests from the wrong side against a pending loan, then the borrower's
// acceptance, then a loan of A's own that names no other member. Each side's note carries a
// distinct marker, which makes a leak a matter of searching the raw answer.
TEST_F(MemberRowsDevstackTest, ALoanBetweenMembersKeepsEachSidesNoteAndOnlyTheBorrowerAnswersIt) {
    const Member a = signIn(); // lends
    const Member b = signIn(); // borrows
    // With the two already friends, the refusals below cannot be blamed on a missing friendship.
    makeFriends(a, b);
    const Json knife = insert(a, "knives", Json{{"brand", "Benchmade"}, {"model", "Bugout"}});
    // The caller chooses the loan's id, so the test can find the row later without reading it out
    // of an answer.
    const std::string loan = newUuid();
    // Direction "out" makes the sender the lender, so the note sent here is A's and must not reach
    // B.
    const Answer opened = call(
        "POST", QStringLiteral("/api/loans"),
        Json{{"op", "open"},
             {"id", loan},
             {"data",
              {{"direction", "out"}, {"knife_id", idOf(knife)}, {"borrower_id", b.id}, {"note", "A-only"}}}},
        a.token);
    ASSERT_EQ(opened.status, 200) << opened.body.toStdString();
    // B has not answered yet and so has written nothing; the superuser plants its note to give A
    // something that must stay hidden.
    DevstackMembers::runAsSuperuser("update public.loans set borrower_note = 'B-only' where id = $1::uuid",
                                    {bytes(loan)});
    // Covers each column the requests below try to change: both notes, state, status and
    // returned_on. Should the delete go through, the result is an empty string, which also differs
    // from the snapshot.
    const auto state = [&] {
        return DevstackMembers::queryAsSuperuser("select state, status, lender_note, borrower_note, "
                                                 "returned_on::text, loaned_at::text from public.loans "
                                                 "where id = $1::uuid",
                                                 {bytes(loan)})
            .value(0)
            .join(QLatin1Char('|'))
            .toStdString();
    };
    const std::string before = state();
    // The state comes first in the joined text. The loan has to be pending at this point, or A's
    // attempts to accept it would have nothing left to change.
    ASSERT_TRUE(before.starts_with("pending|")) << before;

    // Neither side reads the other's note as a table row.
    for (const Member* reader : {&a, &b}) {
        // Asks for everything the table offers. The status must be 200 as well, since an error
        // answer would lack the other side's note for the wrong reason.
        const Answer rows = call("GET", QStringLiteral("/rest/v1/loans?select=*"), Json(), reader->token);
        EXPECT_EQ(rows.status, 200) << rows.body.toStdString();
        const std::string other = reader == &a ? "B-only" : "A-only";
        // Searches the whole body and not a particular field, so the note would be found under any
        // column name.
        EXPECT_EQ(rows.body.toStdString().find(other), std::string::npos) << rows.body.toStdString();
    }
    const QString row = QStringLiteral("/rest/v1/loans?id=eq.") + text(loan);
    // The same aim is tried through different doors: straight at the table by state, again by the
    // older status column, and through the web API, where A's acceptance is word for word the one
    // B sends later.
    const Attack attacks[] = {
        {"A overwrites B's note", &a, "PATCH", row, Json{{"borrower_note", "written by A"}}},
        {"B overwrites A's note", &b, "PATCH", row, Json{{"lender_note", "written by B"}}},
        {"A accepts for B", &a, "PATCH", row, Json{{"state", "active"}}},
        {"A closes it through the older column", &a, "PATCH", row, Json{{"status", "closed"}}},
        {"A marks it returned before it began", &a, "PATCH", row,
         Json{{"state", "returned"}, {"returned_on", "2000-01-01"}}},
        {"A deletes it", &a, "DELETE", row, Json()},
        {"A accepts for B through the loans service", &a, "POST", QStringLiteral("/api/loans"),
         Json{{"op", "change"}, {"id", loan}, {"action", "accept"}}},
    };
    // No status is asserted. A request may be refused, or answered as a success that touched
    // nothing; either passes as long as the row is the same. The answer is printed only to explain
    // a failure.
    for (const Attack& attack : attacks) {
        const Answer answer = send(attack);
        EXPECT_EQ(state(), before) << attack.what << ": " << answer.status << ' '
                                   << answer.body.toStdString();
    }

    // The borrower's answer and each side's own view.
    const Answer accepted = call("POST", QStringLiteral("/api/loans"),
                                 Json{{"op", "change"}, {"id", loan}, {"action", "accept"}}, b.token);
    // This body equals the last of A's refused requests; only the token differs, so what decides
    // is who sends it.
    ASSERT_EQ(accepted.status, 200) << accepted.body.toStdString();
    const Answer bView = call("GET", QStringLiteral("/api/loans?state=all"), Json(), b.token);
    // The pair of checks shows that B's own note is delivered and A's is held back. The first
    // keeps the second from passing on an empty list.
    EXPECT_NE(bView.body.toStdString().find("B-only"), std::string::npos) << bView.body.toStdString();
    EXPECT_EQ(bView.body.toStdString().find("A-only"), std::string::npos) << bView.body.toStdString();

    // A loan of one's own with an outside person ends on or after its first day, however written.
    const Json own =
        insert(a, "loans", Json{{"knife_id", idOf(insert(a, "knives", Json{{"brand", "Kershaw"}}))}});
    const Answer backwards = call("PATCH", QStringLiteral("/rest/v1/loans?id=eq.") + text(idOf(own)),
                                  Json{{"state", "returned"}, {"returned_on", "2000-01-01"}}, a.token);
    // 400 and not 403: the loan is A's and she may change it, so what is refused is the value, a
    // return in 2000 for a loan begun today.
    EXPECT_EQ(backwards.status, 400) << backwards.body.toStdString();
    // Also shows that the state was not changed while the date was refused. With no other member
    // to answer it, such a loan is active from the start, where the one with B began as pending.
    EXPECT_EQ(valueOf("select state from public.loans where id = $1::uuid", {bytes(idOf(own))}), "active");
}

// Opens two loans that differ only in the photo's path, one that climbs out of the loan's folder
// and one that stays in it, so the 400 of the first can be ascribed to the path.
TEST_F(MemberRowsDevstackTest, ABorrowedItemsPhotoStaysInItsLoansFolder) {
    const Member b = signIn();
    const std::string folder = b.id + "/";
    for (const bool stepsOut : {true, false}) {
        // A new id each time round, because the path contains the loan's id and has to match the
        // loan opened in the same request.
        const std::string loan = newUuid();
        // The climbing path begins with the right folder, "<B>/<loan>/", and would satisfy a
        // comparison of prefixes. Resolved, "<B>/<loan>/../../<uuid>/cover.jpg" becomes
        // "<uuid>/cover.jpg", in a folder that belongs to another id.
        const std::string path =
            stepsOut ? folder + loan + "/../../" + newUuid() + "/cover.jpg" : folder + loan + "/photo.jpg";
        const Answer answer =
            call("POST", QStringLiteral("/api/loans"),
                 Json{{"op", "open"},
                      {"id", loan},
                      {"data", {{"direction", "in"}, {"counterparty_label", "Sam"}, {"photo_path", path}}}},
                 b.token);
        EXPECT_EQ(answer.status, stepsOut ? 400 : 200) << path << ": " << answer.body.toStdString();
    }
}

// Knowing a record's id must not be enough to get onto it. B learns the id from the hand-off link,
// tries to attach its own items by insert and by update, then claims properly, after which the
// same history call that returned nothing has to return the events.
TEST_F(MemberRowsDevstackTest, AnItemJoinsAnOwnershipRecordOnlyByItsHandOff) {
    const Member a = signIn();
    const Member b = signIn();
    const Json aKnife = insert(a, "knives", Json{{"brand", "Chris Reeve"}, {"model", "Umnumzaan"}});
    const Answer handOff =
        call("POST", QStringLiteral("/api/provenance/transfer"), Json{{"knifeId", idOf(aKnife)}}, a.token);
    ASSERT_EQ(handOff.status, 200) << handOff.body.toStdString();
    // The answer to the hand-off carries the claim token; it is used twice, first to preview the
    // record and at the end to claim it.
    const std::string token = parseJson(handOff.body)["token"].get<std::string>();
    // What B learns from the link before claiming it: the record's id.
    const Json preview = parseJson(rpc("provenance_lookup_claim", Json{{"p_token", token}}, &b).body);
    // Must hold before preview[0] is read: a lookup that answered with no row would leave nothing
    // to index.
    ASSERT_EQ(preview.size(), 1u);
    const std::string record = preview[0]["item_id"].get<std::string>();
    // Counts the record's events, the measure of whether anything B does before claiming has been
    // added to A's history.
    const auto events = [&] {
        return valueOf("select count(*) from public.provenance_events where item_id = $1::uuid",
                       {bytes(record)});
    };
    // Taken after the hand-off, so whatever events that step wrote are already included.
    const std::string eventsBefore = events();

    const Json grafted = insert(b, "knives", Json{{"brand", "Chris Reeve"}, {"provenance_item_id", record}});
    // The insert itself is allowed and returns a row, but with the column null: the server drops
    // the borrowed id instead of refusing the item.
    EXPECT_TRUE(grafted["provenance_item_id"].is_null()) << grafted.dump();
    const Json bKnife = insert(b, "knives", Json{{"brand", "Spyderco"}});
    const Answer moved = call("PATCH", QStringLiteral("/rest/v1/knives?id=eq.") + text(idOf(bKnife)),
                              Json{{"provenance_item_id", record}}, b.token);
    // A refusal and a silently ignored column are both acceptable for the update, so only a server
    // error is ruled out here; the stored value is checked next.
    EXPECT_LT(moved.status, 500) << moved.body.toStdString();
    // The query turns null into 'none', which keeps "the row exists and has no record" apart from
    // the empty string valueOf gives for a row that does not exist.
    for (const std::string& knife : {idOf(grafted), idOf(bKnife)})
        EXPECT_EQ(
            valueOf(
                "select coalesce(provenance_item_id::text, 'none') from public.knives where id = $1::uuid",
                {bytes(knife)}),
            "none");
    // Holding the record's id, even with the link in hand, shows B no history until the claim is
    // made.
    EXPECT_EQ(parseJson(rpc("provenance_chain", Json{{"p_item", record}}, &b).body), Json::array());
    const Answer appended =
        call("POST", QStringLiteral("/api/provenance/transfer"), Json{{"knifeId", idOf(grafted)}}, b.token);
    // B may hand off an item of its own. What counts is the next check, that this added no event
    // to A's record.
    EXPECT_EQ(appended.status, 200) << appended.body.toStdString();
    EXPECT_EQ(events(), eventsBefore);

    // The claim itself puts B's copy on the record, and B then reads its history.
    const Answer claimed =
        call("POST", QStringLiteral("/api/provenance/claim"), Json{{"token", token}}, b.token);
    ASSERT_EQ(claimed.status, 200) << claimed.body.toStdString();
    // The claim adds one event: if the hand-off left 1, B now reads 2. The expected number is
    // worked out from the earlier count, so it does not depend on how many events a hand-off
    // writes.
    EXPECT_EQ(parseJson(rpc("provenance_chain", Json{{"p_item", record}}, &b).body).size(),
              static_cast<std::size_t>(std::stoi(eventsBefore) + 1));
}

// Two kinds of bar are set up: the suspended member has a row in trading_bans, the banned one a
// changed role in its profile. Both send requests whose bodies are well formed, and most of those
// are repeated at the end by a member in good standing, to show that the bar caused the refusal.
TEST_F(MemberRowsDevstackTest, BannedAndSuspendedMembersWriteNothingTheyAreBarredFrom) {
    const Member host = signIn();
    const Member suspended = signIn();
    const Member banned = signIn();
    const Member other = signIn();
    // The sale date puts the item on the board, so a comment on it would otherwise be accepted, as
    // it is for the other member at the end.
    const Json listed =
        insert(host, "knives", Json{{"brand", "Hinderer"}, {"for_sale_at", "2026-01-01T00:00:00Z"}});
    DevstackMembers::runAsSuperuser(
        "insert into public.trading_bans (user_id, reason) values ($1::uuid, 'spam')", {bytes(suspended.id)});
    // The ban itself is a staff change of the profile's role.
    DevstackMembers::runAsSuperuser(
        QByteArray("select set_config('request.jwt.claims', '{\"role\":\"service_role\"}', "
                   "true); update public.profiles set role = 'banned' where id = '") +
        bytes(banned.id) + "'");
    // The host prepares the invite, so that the banned member holds a working token when it tries
    // to accept.
    const Answer invite = call("POST", QStringLiteral("/api/invites"), Json::object(), host.token);
    ASSERT_EQ(invite.status, 200) << invite.body.toStdString();
    // The invite answers with a URL and the token is its last path segment: section('/', -1) on
    // ".../abc" gives "abc".
    const std::string inviteToken =
        text(parseJson(invite.body)["url"].get<std::string>()).section(QLatin1Char('/'), -1).toStdString();
    // Leaves a request waiting for the banned member, which gives its attempt to accept a friend
    // something real to act on.
    const Answer asked =
        call("POST", QStringLiteral("/api/friends/request"), Json{{"addressee_id", banned.id}}, host.token);
    ASSERT_EQ(asked.status, 200) << asked.body.toStdString();
    const std::string friendship = parseJson(asked.body)["id"].get<std::string>();
    // Hosted by a member in good standing and not drawn for three days, so a refusal to enter
    // cannot come from the host or the date.
    const std::string giveaway =
        valueOf("insert into public.creator_giveaways (host_user_id, title, prize, draws_at, entry_mode) "
                "values ($1::uuid, 'Knife', 'A knife', now() + interval '3 days', 'dadav') returning id",
                {bytes(host.id)});
    const std::string official = valueOf(
        "insert into public.official_giveaways (title, prize, starts_at, ends_at) "
        "values ('Monthly', 'A knife', now() - interval '1 day', now() + interval '3 days') returning id");
    // Both members get the same presence row. The ban is then the difference between the banned
    // member's refused entry into the official giveaway and the other's accepted one.
    DevstackMembers::runAsSuperuser("insert into public.app_presence (user_id, platform) values ($1::uuid, "
                                    "'windows'), ($2::uuid, 'windows')",
                                    {bytes(banned.id), bytes(other.id)});
    // Random, so that another run against the same database does not ask for a handle already
    // taken.
    const std::string handle = "host" + newUuid().substr(0, 8);
    // The other member is no friend of the host. A public profile, together with the public carry
    // inserted next, is what its accepted comment at the end relies on.
    ASSERT_EQ(call("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + text(host.id),
                   Json{{"is_public", true}, {"handle", handle}}, host.token)
                  .status,
              204);
    insert(host, "daily_carry", Json{{"carry_date", "2026-01-02"}, {"is_public", true}});
    // The date matches the carry above. No author is given, so one body serves for both the banned
    // member and the other.
    const Json carryComment =
        Json{{"owner_id", host.id}, {"carry_date", "2026-01-02"}, {"body", "Nice carry"}};
    const Json want = Json{{"title", "Looking for a Sebenza"}};
    // Serves three requests: the comment through the API, the same comment as a table row, and the
    // message to the seller, which starts from the same listing.
    const Json comment = Json{{"knife_id", idOf(listed)}, {"body", "Still available?"}};
    const Json hosted = Json{{"title", "Mine"},
                             {"prize", "A knife"},
                             {"draws_at", "2100-01-01T00:00:00Z"},
                             {"url", "https://example.com/g"},
                             {"accept_host_terms", true}};
    // Pairs a request with the kind of refusal it must meet. With an error word, the web API's own
    // answer is checked; with none, the database's code.
    struct Barred {
        Attack attack;
        const char* error; // the web API's; none: a table write refused by row security
    };
    // Several deeds appear twice, once through /api/ and once as a bare table row. The web API's
    // check and the database's rules must each hold on their own, because a member's token is
    // accepted by both.
    const Barred barred[] = {
        {{"a suspended trader posts a want", &suspended, "POST", QStringLiteral("/api/case/wants"), want},
         "suspended"},
        {{"a suspended trader comments", &suspended, "POST", QStringLiteral("/api/case/comments"), comment},
         "suspended"},
        {{"a suspended trader posts a want as a row", &suspended, "POST",
          QStringLiteral("/rest/v1/case_wants"), want},
         nullptr},
        {{"a suspended trader comments as a row", &suspended, "POST",
          QStringLiteral("/rest/v1/case_comments"), comment},
         nullptr},
        {{"a suspended trader files an appeal already decided", &suspended, "POST",
          QStringLiteral("/rest/v1/trading_appeals"),
          Json{{"message", "Let me back"}, {"status", "overturned"}}},
         nullptr},
        {{"a suspended trader messages a seller from the board", &suspended, "POST",
          QStringLiteral("/api/conversations/from-listing"), comment},
         "suspended"},
        {{"a banned member posts a want", &banned, "POST", QStringLiteral("/api/case/wants"), want},
         "banned"},
        {{"a banned member comments", &banned, "POST", QStringLiteral("/api/case/comments"), comment},
         "banned"},
        {{"a banned member asks for a friend", &banned, "POST", QStringLiteral("/api/friends/request"),
          Json{{"addressee_id", other.id}}},
         "banned"},
        {{"a banned member accepts a friend", &banned, "POST", QStringLiteral("/api/friends/respond"),
          Json{{"friendship_id", friendship}, {"accept", true}}},
         "banned"},
        {{"a banned member accepts an invite", &banned, "POST", QStringLiteral("/api/invites/accept"),
          Json{{"token", inviteToken}}},
         "banned"},
        {{"a banned member enters the official giveaway", &banned, "POST",
          QStringLiteral("/api/giveaways/enter"), Json{{"giveaway_id", official}}},
         "banned"},
        {{"a banned member hosts a giveaway", &banned, "POST", QStringLiteral("/api/creator-giveaways"),
          hosted},
         "banned"},
        {{"a banned member comments on a carry", &banned, "POST", QStringLiteral("/rest/v1/carry_comments"),
          carryComment},
         nullptr},
    };
    for (const Barred& b : barred) {
        const Answer answer = send(b.attack);
        // One status fits both kinds: these callers are signed in, so the REST interface also
        // answers the database's privilege error with 403.
        EXPECT_EQ(answer.status, 403) << b.attack.what << ": " << answer.body.toStdString();
        if (b.error)
            EXPECT_EQ(parseJson(answer.body).value("error", ""), b.error) << b.attack.what;
        else
            EXPECT_EQ(answer.code(), "42501") << b.attack.what << ": " << answer.body.toStdString();
    }
    const Answer entered = rpc("enter_creator_giveaway", Json{{"p_id", giveaway}}, &banned);
    // This function reports the refusal inside its answer, as a reason, so the body is read here
    // and not the status.
    EXPECT_EQ(parseJson(entered.body).value("reason", ""), "banned") << entered.body.toStdString();
    // A table's name cannot be a query parameter, so it is joined into the text; the names come
    // from this fixed list. Each of these tables keeps its writer in user_id, and one query covers
    // both barred members.
    for (const char* table : {"case_wants", "case_comments", "carry_comments", "trading_appeals",
                              "creator_giveaway_entries", "official_giveaway_entries"})
        EXPECT_EQ(valueOf(QByteArray("select count(*) from public.") + table +
                              " where user_id = any (array[$1::uuid, $2::uuid])",
                          {bytes(suspended.id), bytes(banned.id)}),
                  "0")
            << table;
    // Only accepted friendships count, on either side of the pair: the host's own request is still
    // there, waiting, and is meant to be.
    EXPECT_EQ(valueOf("select count(*) from public.friendships where status = 'accepted' and $1::uuid in "
                      "(requester_id, addressee_id)",
                      {bytes(banned.id)}),
              "0");

    // What they still may do, and the same requests from a member in good standing.
    EXPECT_LT(rpc("submit_ban_appeal", Json{{"p_message", "It was a mistake"}}, &suspended).status, 300);
    // From here on the bodies are the very ones refused above, sent with another token.
    EXPECT_EQ(call("POST", QStringLiteral("/api/case/wants"), want, other.token).status, 200);
    EXPECT_EQ(call("POST", QStringLiteral("/api/case/comments"), comment, other.token).status, 200);
    EXPECT_EQ(call("POST", QStringLiteral("/api/conversations/from-listing"), comment, other.token).status,
              200);
    // 201 where the neighbours expect 200: this one goes to the table itself, and the REST
    // interface answers an insert with "created".
    EXPECT_EQ(call("POST", QStringLiteral("/rest/v1/carry_comments"), carryComment, other.token).status, 201);
    EXPECT_EQ(
        call("POST", QStringLiteral("/api/giveaways/enter"), Json{{"giveaway_id", official}}, other.token)
            .status,
        200);
    EXPECT_EQ(call("POST", QStringLiteral("/api/creator-giveaways"), hosted, other.token).status, 200);
}

// A always issues the invite and C always tries to use it; what changes between the two rounds is
// who has blocked whom. The block has to count in both directions.
TEST_F(MemberRowsDevstackTest, ABlockedMemberCannotBecomeTheBlockersFriendByItsInvite) {
    const Member a = signIn();
    const Member c = signIn();
    struct Case {
        const char* what;
        const Member* blocker;
        const Member* blocked;
    };
    const Case cases[] = {{"A blocked C", &a, &c}, {"C blocked A", &c, &a}};
    for (const Case& k : cases) {
        // A fresh invite for each round, so the second never depends on what the first did to its
        // token.
        const Answer invite = call("POST", QStringLiteral("/api/invites"), Json::object(), a.token);
        ASSERT_EQ(invite.status, 200) << invite.body.toStdString();
        const std::string token = text(parseJson(invite.body)["url"].get<std::string>())
                                      .section(QLatin1Char('/'), -1)
                                      .toStdString();
        // Blocked after the invite was issued, so the block has to be looked at when the invite is
        // accepted, not only when it is made.
        ASSERT_EQ(
            call("POST", QStringLiteral("/api/blocks"), Json{{"user_id", k.blocked->id}}, k.blocker->token)
                .status,
            200);
        const Answer accepted =
            call("POST", QStringLiteral("/api/invites/accept"), Json{{"token", token}}, c.token);
        EXPECT_EQ(accepted.status, 403) << k.what << ": " << accepted.body.toStdString();
        // The error word must be the block's. A 403 for another reason would say nothing about
        // blocking.
        EXPECT_EQ(parseJson(accepted.body).value("error", ""), "blocked") << k.what;
        // C starts without friendships, so a count over both columns finds one made from either
        // side, and in whatever status.
        EXPECT_EQ(
            valueOf("select count(*) from public.friendships where $1::uuid in (requester_id, addressee_id)",
                    {bytes(c.id)}),
            "0")
            << k.what;
        // Lifts the block before the next round. Left in place, A's block of C would also refuse
        // the second round, and C's block of A would go untested.
        ASSERT_EQ(
            call("DELETE", QStringLiteral("/api/blocks/") + text(k.blocked->id), Json(), k.blocker->token)
                .status,
            200);
    }
}

// Sends values that are well formed except for one: a text too long, a number too large, an item
// not on the board, a structure too deep. Each must be turned down with an answer that fits the
// mistake, and the backend must still be up afterwards.
TEST_F(MemberRowsDevstackTest, WhatAMemberWritesStaysOnTheBoardAndWithinItsBounds) {
    const Member a = signIn();
    const Member b = signIn();
    // Inserted without a sale date, unlike the listed item in the test of barred members; that is
    // what keeps it off the board.
    const Json unlisted = insert(a, "knives", Json{{"brand", "Spyderco"}});
    // B really won this giveaway and holds its claim token, so the shipping is the one thing wrong
    // with the claim sent below.
    const std::string token =
        valueOf("insert into public.official_giveaways (title, prize, starts_at, ends_at, "
                "winner_user_id) values ('Won', 'A knife', now() - interval '2 days', "
                "now() - interval '1 day', $1::uuid) returning claim_token",
                {bytes(b.id)});
    // Starts from a plain string and wraps it once per turn: after one turn it is {"next":
    // "street"}, and after the loop 41 objects surround the string.
    Json deep = "street";
    for (int level = 0; level < 41; ++level)
        deep = Json{{"next", deep}};
    // One length for each text field tested. In the invite it becomes an address of 312
    // characters, 300 and the 12 of "@example.com".
    const std::string longText(300, 'x');
    struct Refused {
        Attack attack;
        int status;
        // The invite's row leaves this null too, although it expects 400; for that request the
        // status alone is checked.
        const char* named; // a member the message names; none: row security's refusal
    };
    // The two large numbers are 2^32 and 2^40. Cut down to 32 bits both would become 0, a value
    // that looks ordinary, so they have to be refused while still at full width.
    const Refused refused[] = {
        {{"a comment on A's unlisted item", &b, "POST", QStringLiteral("/rest/v1/case_comments"),
          Json{{"knife_id", idOf(unlisted)}, {"body", "How much?"}}},
         403,
         nullptr},
        {{"a support subject past its bound", &b, "POST", QStringLiteral("/api/support"),
          Json{{"subject", longText}, {"message", "Help"}}},
         400,
         "subject"},
        {{"an invite to an address past its bound", &b, "POST", QStringLiteral("/api/invites"),
          Json{{"email", longText + "@example.com"}}},
         400,
         nullptr},
        {{"a playback report of a video id past its bound", &b, "POST",
          QStringLiteral("/api/creators/playback"),
          Json{{"video_id", longText}, {"session_id", "s"}, {"total_seconds", 3}, {"source", "mobile"}}},
         400,
         "video_id"},
        {{"a playback report of a source past its bound", &b, "POST",
          QStringLiteral("/api/creators/playback"),
          Json{{"video_id", "v"}, {"session_id", "s"}, {"total_seconds", 3}, {"source", longText}}},
         400,
         "source"},
        {{"a playback report past the seconds a column holds", &b, "POST",
          QStringLiteral("/api/creators/playback"),
          Json{
              {"video_id", "v"}, {"session_id", "s"}, {"total_seconds", 4294967296LL}, {"source", "mobile"}}},
         400,
         "total_seconds"},
        {{"a hosted giveaway's claim window past what a column holds", &b, "POST",
          QStringLiteral("/api/creator-giveaways"),
          Json{{"title", "T"},
               {"prize", "P"},
               {"draws_at", "2100-01-01T00:00:00Z"},
               {"url", "https://example.com/g"},
               {"accept_host_terms", true},
               {"claim_window_hours", 1099511627776LL}}},
         400,
         "claim_window_hours"},
    };
    for (const Refused& r : refused) {
        const Answer answer = send(r.attack);
        EXPECT_EQ(answer.status, r.status) << r.attack.what << ": " << answer.body.toStdString();
        // Ties the refusal to the field at fault. The playback reports use made-up ids such as
        // "v", and a 400 about something else must not pass for the bound being kept.
        if (r.named)
            EXPECT_NE(messageOf(answer).find(r.named), std::string::npos)
                << r.attack.what << ": " << answer.body.toStdString();
    }
    // A claim's shipping nests no deeper than any other stored value.
    const Answer claim =
        rpc("submit_giveaway_claim", Json{{"p_token", token}, {"p_shipping", deep}, {"p_over_18", true}}, &b);
    EXPECT_EQ(claim.status, 400) << claim.body.toStdString();
    // Found through the giveaway's claim token, since that is what the insert returned. A count of
    // zero shows that the refused claim left no row.
    EXPECT_EQ(
        valueOf("select count(*) from public.official_giveaway_claims c join public.official_giveaways g "
                "on g.id = c.giveaway_id where g.claim_token = $1",
                {bytes(token)}),
        "0");
    // Read from the table itself, so a comment that had been stored in spite of the 403 would be
    // seen.
    EXPECT_EQ(valueOf("select count(*) from public.case_comments where knife_id = $1::uuid",
                      {bytes(idOf(unlisted))}),
              "0");
    // Comes last, after the oversized and deeply nested values: a backend could refuse a request
    // correctly and still be brought down by it.
    EXPECT_TRUE(stillAnswers());
}

} // namespace
