// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_records.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// The viewer in these tests. A `Loan` is built from a server record plus this id, and its role
// getters compare the two, so the same record reads differently for another viewer. `kOther`
// stands in wherever a party or the creator must be someone else.
const QString kMe = u"11111111-1111-4111-8111-111111111111"_s;
const QString kOther = u"22222222-2222-4222-8222-222222222222"_s;
const QUrl kProject(u"https://proj.example.co"_s);

// Builds a complete active loan in which all three user ids are null, so without overrides the
// viewer is neither lender, borrower nor creator. Each case states just the fields it depends on.
// The two notes start out filled, which lets the note tests see whether a text was removed.
Json loanJson(Json over = Json::object()) {
    Json j = {{"id", "l-1"},
              {"state", "active"},
              {"lender_user_id", nullptr},
              {"borrower_user_id", nullptr},
              {"created_by", nullptr},
              {"lender_label", nullptr},
              {"borrower_label", nullptr},
              {"lender_note", "lender's"},
              {"borrower_note", "borrower's"},
              {"loaned_at", "2026-12-01"},
              {"due_at", nullptr},
              {"returned_on", nullptr},
              {"loan_today", "2026-12-16"},
              {"loan_timezone", nullptr},
              {"knife_id", nullptr},
              {"item_brand", "Spyderco"},
              {"item_model", "Para 3"},
              {"item_photo_path", nullptr},
              {"item_photo_url", nullptr},
              {"updated_at", "2026-12-01T10:00:00Z"}};
    // An override replaces the whole value under its key, and a null override leaves the key
    // present with null. It cannot take a key away, which is why the missing-key test erases from
    // the finished object instead.
    for (auto it = over.begin(); it != over.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

// The JSON library takes standard strings, not Qt ones, so the ids are converted once here. These
// must stay below `kMe` and `kOther`: globals of one source file are initialised in the order of
// their definitions.
const Json kMeJson = kMe.toStdString();
const Json kOtherJson = kOther.toStdString();

// The rows pin how role and state combine. Accepting needs a pending loan and its borrower,
// cancelling a pending loan and its creator, returning an active loan and either party. Editing
// details needs a live loan whose viewer is lender or creator. Renaming follows the server's flag,
// but solely while the loan is live and the flag is the boolean true, so the text "true" grants
// nothing.
TEST(LoanGetters, FollowTheViewersRoleAndTheLoansState) {
    // The ten booleans are filled by position, so their order here must match every row below.
    // Overdue is judged against the record's own `loan_today`, 2026-12-16, not the machine's
    // clock: due on 2026-12-16 gives false, due on 2026-12-15 gives true, and a closed loan due on
    // 2026-01-01 gives false again.
    const struct {
        const char* what;
        Json over;
        bool lender, borrower, creator, live, canAccept, canCancel, canReturn, canEditDetails, canRename,
            overdue;
    } cases[] = {
        {"pending, viewer borrows from a member who recorded it",
         {{"state", "pending"},
          {"lender_user_id", kOtherJson},
          {"borrower_user_id", kMeJson},
          {"created_by", kOtherJson}},
         false,
         true,
         false,
         true,
         true,
         false,
         false,
         false,
         false,
         false},
        {"pending, viewer lends",
         {{"state", "pending"},
          {"lender_user_id", kMeJson},
          {"borrower_user_id", kOtherJson},
          {"created_by", kMeJson},
          {"can_edit_counterparty_label", true}},
         true,
         false,
         true,
         true,
         false,
         true,
         false,
         true,
         true,
         false},
        {"pending, viewer is borrower and creator at once",
         {{"state", "pending"}, {"borrower_user_id", kMeJson}, {"created_by", kMeJson}},
         false,
         true,
         true,
         true,
         true,
         true,
         false,
         true,
         false,
         false},
        {"active, viewer borrows",
         {{"lender_user_id", kOtherJson}, {"borrower_user_id", kMeJson}, {"created_by", kOtherJson}},
         false,
         true,
         false,
         true,
         false,
         false,
         true,
         false,
         false,
         false},
        {"active, due today is not overdue",
         {{"lender_user_id", kMeJson}, {"created_by", kMeJson}, {"due_at", "2026-12-16"}},
         true,
         false,
         true,
         true,
         false,
         false,
         true,
         true,
         false,
         false},
        {"active, due the day before is overdue",
         {{"lender_user_id", kMeJson}, {"created_by", kMeJson}, {"due_at", "2026-12-15"}},
         true,
         false,
         true,
         true,
         false,
         false,
         true,
         true,
         false,
         true},
        {"closed with a past due date, rename flag set",
         {{"state", "closed"},
          {"lender_user_id", kMeJson},
          {"created_by", kMeJson},
          {"due_at", "2026-01-01"},
          {"can_edit_counterparty_label", true}},
         true,
         false,
         true,
         false,
         false,
         false,
         false,
         false,
         false,
         false},
        {"returned is not live",
         {{"state", "returned"}, {"lender_user_id", kMeJson}},
         true,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         false},
        {"rename flag other than true",
         {{"lender_user_id", kMeJson}, {"can_edit_counterparty_label", "true"}},
         true,
         false,
         false,
         true,
         false,
         false,
         true,
         true,
         false,
         false},
        {"a stranger",
         {{"lender_user_id", kOtherJson}},
         false,
         false,
         false,
         true,
         false,
         false,
         false,
         false,
         false,
         false},
    };
    // Expectations do not stop the loop, so one run reports every getter that disagrees. The row's
    // text is added to each message because the line number alone would not tell which row failed.
    for (const auto& c : cases) {
        const Loan loan(loanJson(c.over), kMe);
        EXPECT_EQ(loan.lender(), c.lender) << c.what;
        EXPECT_EQ(loan.borrower(), c.borrower) << c.what;
        EXPECT_EQ(loan.creator(), c.creator) << c.what;
        EXPECT_EQ(loan.live(), c.live) << c.what;
        EXPECT_EQ(loan.canAccept(), c.canAccept) << c.what;
        EXPECT_EQ(loan.canCancel(), c.canCancel) << c.what;
        EXPECT_EQ(loan.canReturn(), c.canReturn) << c.what;
        EXPECT_EQ(loan.canEditDetails(), c.canEditDetails) << c.what;
        EXPECT_EQ(loan.canRename(), c.canRename) << c.what;
        EXPECT_EQ(loan.overdue(), c.overdue) << c.what;
    }
}

// Separates fields that may be absent from those a loan cannot do without. A null return date
// becomes an empty optional and a null timezone becomes "UTC", while each of five keys is
// required.
TEST(LoanGetters, TextsDatesTimezoneAndMissingKeys) {
    const Loan loan(
        loanJson({{"due_at", "2026-12-20"}, {"knife_id", "k-9"}, {"loan_timezone", "Europe/Paris"}}), kMe);
    EXPECT_EQ(loan.id(), u"l-1"_s);
    EXPECT_EQ(loan.state(), u"active"_s);
    EXPECT_EQ(loan.loanedAt(), u"2026-12-01"_s);
    EXPECT_EQ(loan.today(), u"2026-12-16"_s);
    EXPECT_EQ(loan.dueAt(), u"2026-12-20"_s);
    EXPECT_EQ(loan.returnedOn(), std::nullopt);
    EXPECT_EQ(loan.knifeId(), u"k-9"_s);
    EXPECT_EQ(loan.updatedAt(), u"2026-12-01T10:00:00Z"_s);
    EXPECT_EQ(loan.timezone(), u"Europe/Paris"_s);
    EXPECT_EQ(Loan(loanJson(), kMe).timezone(), u"UTC"_s);
    // Each round starts from a fresh full record and drops one key, so the exception can be due to
    // that key alone. It must come from the constructor, before a half-filled loan can reach a
    // caller.
    for (const char* required : {"id", "state", "loaned_at", "loan_today", "updated_at"}) {
        Json j = loanJson();
        j.erase(required);
        EXPECT_THROW(Loan(j, kMe), JsonFormatError) << required;
    }
}

// A note belongs to the side that wrote it. The record carries both texts, yet a lender gets the
// lender's, a borrower the borrower's, and someone who holds both roles gets both. Having created
// the loan is not enough: the last row names the viewer as creator and yields neither.
TEST(LoanGetters, KeepOnlyTheViewersOwnNote) {
    const struct {
        Json over;
        std::optional<QString> lenderNote, borrowerNote;
    } cases[] = {
        {{{"lender_user_id", kMeJson}}, u"lender's"_s, std::nullopt},
        {{{"borrower_user_id", kMeJson}}, std::nullopt, u"borrower's"_s},
        {{{"lender_user_id", kMeJson}, {"borrower_user_id", kMeJson}}, u"lender's"_s, u"borrower's"_s},
        {{{"created_by", kMeJson}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const Loan loan(loanJson(c.over), kMe);
        EXPECT_EQ(loan.lenderNote(), c.lenderNote) << c.over.dump();
        EXPECT_EQ(loan.borrowerNote(), c.borrowerNote) << c.over.dump();
        // The withheld note must be gone from the stored JSON too, not just hidden by the getter,
        // as callers can read `json()` directly. The key stays and its value becomes null, so the
        // shape of the record does not change.
        EXPECT_EQ(loan.json().contains("lender_note"), true);
        if (!c.lenderNote) {
            EXPECT_TRUE(loan.json()["lender_note"].is_null());
        }
    }
}

// The title joins brand and model and leaves no stray spaces: a null brand with " Mini " gives
// "Mini", and two nulls give an empty title. The counterparty is the label of the other side, so a
// lender sees "Ada" although the lender label "Me" is also set. Without a label it reads "Member".
TEST(LoanGetters, TitleAndCounterparty) {
    const struct {
        Json over;
        QString title, counterparty;
    } cases[] = {
        {{{"lender_user_id", kMeJson}, {"borrower_label", "Ada"}, {"lender_label", "Me"}},
         u"Spyderco Para 3"_s,
         u"Ada"_s},
        {{{"borrower_user_id", kMeJson}, {"lender_label", "Bob"}}, u"Spyderco Para 3"_s, u"Bob"_s},
        {{{"lender_user_id", kMeJson}, {"item_model", nullptr}}, u"Spyderco"_s, u"Member"_s},
        {{{"item_brand", nullptr}, {"item_model", nullptr}}, QString(), u"Member"_s},
        {{{"item_brand", nullptr}, {"item_model", " Mini "}}, u"Mini"_s, u"Member"_s},
    };
    for (const auto& c : cases) {
        const Loan loan(loanJson(c.over), kMe);
        EXPECT_EQ(loan.title(), c.title) << c.over.dump();
        EXPECT_EQ(loan.counterparty(), c.counterparty) << c.over.dump();
    }
}

// A stored path takes precedence over a stored address. With path "u1/a#b?c.jpg" and a valid https
// address, the result is the project's own URL, with `#` and `?` written as %23 and %3F so that
// they cannot start a fragment or a query. The slashes between path segments stay as they are.
TEST(LoanPhotoUrl, OnlyHttpsAddressesAndPrivateMediaThatPasses) {
    const QString owner = kMe;
    // The last two rows hold the strict part of the rule: a "private-media/" path that fails its
    // check yields no photo at all, even though a usable https address is present. Falling back to
    // the address there would break these rows.
    const struct {
        Json path, url;
        std::optional<QString> expected;
    } cases[] = {
        {nullptr, nullptr, std::nullopt},
        {nullptr, "https://cdn.example/a.jpg", u"https://cdn.example/a.jpg"_s},
        {nullptr, "http://cdn.example/a.jpg", std::nullopt},
        {nullptr, "javascript:alert(1)", std::nullopt},
        {"u1/loan 1/p.jpg", nullptr,
         u"https://proj.example.co/storage/v1/object/public/knife-covers/u1/loan%201/p.jpg"_s},
        {"u1/a#b?c.jpg", "https://cdn.example/a.jpg",
         u"https://proj.example.co/storage/v1/object/public/knife-covers/u1/a%23b%3Fc.jpg"_s},
        {("private-media/" + owner.toStdString() + "/p.jpg"), nullptr,
         u"https://proj.example.co/storage/v1/object/public/private-media/"_s + owner + u"/p.jpg"_s},
        {"private-media/../etc/passwd", "https://cdn.example/a.jpg", std::nullopt},
        {"private-media/not-a-member/p.jpg", "https://cdn.example/a.jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        const Loan loan(loanJson({{"item_photo_path", c.path}, {"item_photo_url", c.url}}), kMe);
        EXPECT_EQ(loan.photoUrl(kProject), c.expected) << c.path.dump() << " " << c.url.dump();
    }
    // A project served over plain http gives no photo of its own.
    EXPECT_EQ(Loan(loanJson({{"item_photo_path", "u1/p.jpg"}}), kMe).photoUrl(QUrl(u"http://127.0.0.1:1"_s)),
              std::nullopt);
}

// The retry flag starts from the status and can be overruled by the body. 500 alone gives true,
// 500 with `retryOnly` false gives false, and 400 with `retryOnly` true gives true. Values of the
// wrong type are ignored: a message of 5 brings the default text, and "yes" leaves a 400 at false.
TEST(LoanFailureMapping, MessageStatusAndRetryOnly) {
    const struct {
        int status;
        std::optional<Json> body;
        QString message;
        bool retryOnly;
    } cases[] = {
        {500, std::nullopt, u"Loans are temporarily unavailable. Please try again."_s, true},
        {503, Json{{"message", "Down"}}, u"Down"_s, true},
        {409, Json{{"message", "Changed meanwhile."}}, u"Changed meanwhile."_s, false},
        {400, Json{{"message", "Bad"}, {"retryOnly", true}}, u"Bad"_s, true},
        {500, Json{{"retryOnly", false}}, u"Loans are temporarily unavailable. Please try again."_s, false},
        {400, Json{{"message", 5}, {"retryOnly", "yes"}},
         u"Loans are temporarily unavailable. Please try again."_s, false},
        {0, std::nullopt, u"Loans are temporarily unavailable. Please try again."_s, false},
    };
    for (const auto& c : cases) {
        const LoanException e = loanFailure(c.status, c.body);
        EXPECT_EQ(e.message(), c.message) << c.status;
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.retryOnly(), c.retryOnly) << c.status << (c.body ? c.body->dump() : "");
    }
    // The message of a `LoanException` is meant for display and passes through. The text of any
    // other exception, here "x", is replaced by the general sentence so that internals do not
    // reach the screen.
    EXPECT_EQ(loanFailureMessage(std::make_exception_ptr(LoanException(u"Mine"_s, 1, false))), u"Mine"_s);
    EXPECT_EQ(loanFailureMessage(std::make_exception_ptr(std::runtime_error("x"))),
              u"Loans are temporarily unavailable. Please try again."_s);
}

// The page keeps the server's order of items. A `has_more` that is not a boolean counts as false,
// whereas a missing list or a missing viewer id fails the whole page, since the repository
// compares that id with its own account.
TEST(LoanPage, ReadsViewerMoreAndItemsInOrder) {
    const LoanPage page =
        LoanPage::fromJson(Json{{"viewer_id", kMeJson},
                                {"has_more", true},
                                {"items", Json::array({loanJson(), loanJson({{"id", "l-2"}})})}});
    EXPECT_EQ(page.viewerId, kMe);
    EXPECT_TRUE(page.hasMore);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[1].id(), u"l-2"_s);
    EXPECT_FALSE(
        LoanPage::fromJson(Json{{"viewer_id", kMeJson}, {"has_more", "true"}, {"items", Json::array()}})
            .hasMore);
    EXPECT_THROW((void)LoanPage::fromJson(Json{{"viewer_id", kMeJson}}), JsonFormatError);
    EXPECT_THROW((void)LoanPage::fromJson(Json{{"items", Json::array()}}), JsonFormatError);
}

TEST(NewLoanId, IsALowerCaseVersion4UuidThatNeverRepeats) {
    // The fixed 4 is the UUID version digit, and the group after it must begin with 8, 9, a or b,
    // the variant bits. The anchors reject braces or any other surrounding text, and capitals do
    // not match.
    static const QRegularExpression shape(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newLoanId();
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A set drops duplicates, so 200 entries after 200 insertions mean that no id came twice.
    EXPECT_EQ(seen.size(), 200);
}

} // namespace
} // namespace dadav
