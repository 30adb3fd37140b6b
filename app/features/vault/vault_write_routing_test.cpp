// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_write_routing.h"

#include "core/async/timeout.h"
#include "core/backend/backend_errors.h"
#include "core/http/http_errors.h"
#include "core/io/atomic_file.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

std::exception_ptr db(const char* code, const char* message = "refused") {
    return std::make_exception_ptr(
        PostgrestException(QString::fromLatin1(message), QString::fromLatin1(code)));
}

const QString kPermanent = QStringLiteral("A change needs review before it can sync. Your edits are still "
                                          "saved on this device; other pieces can keep "
                                          "syncing.");
const QString kUnreachable = QStringLiteral(
    "Could not reach DADAV. Your changes are still saved on this device. Retry when connected.");
const QString kAuthorize = QStringLiteral("DADAV could not authorize this sync. Your changes are still saved "
                                          "on this device. Retry to check your session "
                                          "again.");
const QString kOther =
    QStringLiteral("Sync could not finish. Your changes are still saved on this device. Retry to try again.");

TEST(VaultErrors, TextsAreFixed) {
    const std::vector<std::pair<QString, QString>> cases = {
        {VaultEditConflictException().message(), QStringLiteral("This piece changed elsewhere.")},
        {VaultLoanConflictException().message(),
         QStringLiteral("Close or cancel this item") + QChar(0x2019) +
             QStringLiteral(
                 "s loan in DADAV Loans before selling, listing, transferring or changing its quantity.")},
        {VaultPendingReviewChangedException().message(),
         QStringLiteral(
             "The saved edit changed while you were reviewing it. Nothing was discarded. Review it again.")},
        {VaultReviewAccountException().message(),
         QStringLiteral("Sign back into the account that owns this saved edit, then review it again.")},
        {VaultAccountMergeBusyException().message(),
         QStringLiteral("Another collection/account operation is in progress. Try again when it finishes.")},
        {VaultAccountMergePendingException().message(),
         QStringLiteral("Sync pending local edits before merging accounts. Nothing was discarded.")},
        {VaultOutboxReadException().message(),
         QStringLiteral("Saved changes could not be read. They are still stored on this device.")},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
    EXPECT_FALSE(VaultLoanConflictException().message().contains(QLatin1Char('\'')));
}

TEST(VaultWriteRouting, PermanentRejectionsAndLoanConflicts) {
    struct Case {
        std::exception_ptr error;
        bool permanent;
        bool loan;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(VaultEditConflictException()), true, false},
        {db("406"), true, false},
        {db("PGRST116"), true, false},
        {db("PGRST204"), true, false},
        {db("PGRST301"), false, false},
        {db("PGRST999"), false, false},
        {db("23505"), true, false},
        {db("23514"), true, false},
        {db("42703"), true, false},
        {db("42501"), true, false},
        {db("40001"), false, false},
        {db("40001", "loan_conflict: open loan"), false, true},
        {db("23505", "loan_conflict: open loan"), true, false},
        {db("40P01"), false, false},
        {db("08006"), false, false},
        {db("53300"), false, false},
        {db("57014"), false, false},
        {db("2350a"), false, false},
        {db("500"), false, false},
        {std::make_exception_ptr(AuthException(QStringLiteral("expired"))), false, false},
        {std::make_exception_ptr(HttpSocketException(1, QStringLiteral("refused"))), false, false},
        {std::make_exception_ptr(std::runtime_error("?")), false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(isVaultPermanentRejection(cases[i].error), cases[i].permanent);
        EXPECT_EQ(isVaultLoanConflict(cases[i].error), cases[i].loan);
    }
}

TEST(VaultWriteRouting, FailureCodesAndMessages) {
    struct Case {
        std::exception_ptr error;
        std::optional<QString> code;
        QString message;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(VaultOutboxReadException()), QStringLiteral("local_outbox_unreadable"),
         QStringLiteral("Saved changes could not be read. They are still stored on this device.")},
        {std::make_exception_ptr(VaultEditConflictException()), QStringLiteral("piece_changed"),
         QStringLiteral(
             "A piece changed elsewhere. Your edits are still saved on this device. Review the piece before "
             "retrying.")},
        {std::make_exception_ptr(VaultReviewAccountException()), std::nullopt,
         VaultReviewAccountException().message()},
        {std::make_exception_ptr(VaultPendingReviewChangedException()), std::nullopt,
         VaultPendingReviewChangedException().message()},
        {std::make_exception_ptr(FileSystemError("disk full", "/x")), std::nullopt,
         QStringLiteral(
             "DADAV could not update saved changes on this device. Keep your form open and retry.")},
        {std::make_exception_ptr(HttpSocketException(1, QStringLiteral("refused"))),
         QStringLiteral("network_unavailable"), kUnreachable},
        {std::make_exception_ptr(HttpTimeoutException(HttpTimeoutException::Phase::Receive)),
         QStringLiteral("request_timeout"), kUnreachable},
        {std::make_exception_ptr(TimeoutError()), QStringLiteral("request_timeout"), kUnreachable},
        {db("PGRST116"), QStringLiteral("PGRST116"), kPermanent},
        {db("PGRST301"), QStringLiteral("PGRST301"), kAuthorize},
        {db("42501"), QStringLiteral("42501"), kAuthorize},
        {std::make_exception_ptr(AuthException(QStringLiteral("expired"))), std::nullopt, kAuthorize},
        {db("23514"), QStringLiteral("23514"), kPermanent},
        {db("406"), std::nullopt, kPermanent},
        {db("pgrst116"), std::nullopt, kOther},
        {db("2350"), std::nullopt, kOther},
        {db("40001"), QStringLiteral("40001"), kOther},
        {db("40001", "loan_conflict: x"), QStringLiteral("40001"),
         QStringLiteral(
             "A loan is blocking this change. Your edits are still saved on this device. Close or cancel "
             "the loan, then retry.")},
        {std::make_exception_ptr(std::runtime_error("?")), std::nullopt, kOther},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vaultSyncFailureCode(cases[i].error), cases[i].code);
        EXPECT_EQ(vaultSyncFailureMessage(cases[i].error), cases[i].message);
    }
    EXPECT_TRUE(
        isQuietTransientFailure(std::make_exception_ptr(HttpCancelledException(QStringLiteral("closed")))));
    EXPECT_FALSE(isQuietTransientFailure(std::make_exception_ptr(HttpStatusException(502, {}, QUrl()))));
    EXPECT_FALSE(isQuietTransientFailure(db("40001")));
}

QCoro::Task<QString> countedAnswer(QString value, int& calls) {
    ++calls;
    co_return value;
}

QCoro::Task<QString> failWith(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return QString();
}

TEST(VaultWriteRouting, RunVaultWriteFallsBackToTheQueueOnlyForTransientFailures) {
    int queued = 0;
    int remoteCalls = 0;
    const auto queue = [&] { return countedAnswer(QStringLiteral("queued"), queued); };
    EXPECT_EQ(runTask(runVaultWrite(false, queue,
                                    [&] { return countedAnswer(QStringLiteral("remote"), remoteCalls); })),
              QStringLiteral("queued"));
    EXPECT_EQ(remoteCalls, 0);
    EXPECT_EQ(runTask(runVaultWrite(true, queue,
                                    [&] { return countedAnswer(QStringLiteral("remote"), remoteCalls); })),
              QStringLiteral("remote"));

    const std::vector<std::exception_ptr> toQueue = {
        std::make_exception_ptr(HttpTimeoutException(HttpTimeoutException::Phase::Connect)),
        std::make_exception_ptr(HttpSocketException(1, QStringLiteral("down"))),
        std::make_exception_ptr(AuthException(QStringLiteral("expired"))),
        db("40001"),
        db("PGRST301"),
        std::make_exception_ptr(std::runtime_error("unexpected")),
    };
    for (const auto& error : toQueue) {
        queued = 0;
        EXPECT_EQ(runTask(runVaultWrite(true, queue, [&] { return failWith(error); })),
                  QStringLiteral("queued"));
        EXPECT_EQ(queued, 1);
    }

    queued = 0;
    EXPECT_THROW(runTask(runVaultWrite(true, queue, [&] { return failWith(db("23505")); })),
                 PostgrestException);
    EXPECT_THROW(
        runTask(runVaultWrite(true, queue, [&] { return failWith(db("40001", "loan_conflict: x")); })),
        VaultLoanConflictException);
    EXPECT_THROW(
        runTask(runVaultWrite(
            true, queue, [&] { return failWith(std::make_exception_ptr(VaultReviewAccountException())); })),
        VaultReviewAccountException);
    EXPECT_THROW(runTask(runVaultWrite(
                     true, queue,
                     [&] { return failWith(std::make_exception_ptr(VaultAccountMergeBusyException())); })),
                 VaultAccountMergeBusyException);
    EXPECT_EQ(queued, 0);
}

TEST(VaultWriteRouting, OnlyWritesThatLeaveTheSaleAloneMayWait) {
    const Json row{{"id", "k1"}, {"sold_price", 120}, {"sold_at", nullptr}};
    struct Case {
        VaultMutationOp op;
        Json payload;
        std::optional<Json> cached;
        bool queueable;
    };
    const std::vector<Case> cases = {
        {VaultMutationOp::Update, Json{{"name", "x"}}, row, true},
        {VaultMutationOp::Update, Json{{"sold_price", 120.0}}, row, true}, // equal by value
        {VaultMutationOp::Update, Json{{"sold_price", 121}}, row, false},
        {VaultMutationOp::Update, Json{{"sold_price", nullptr}}, row, false}, // clearing a sale
        {VaultMutationOp::Update, Json{{"sold_at", nullptr}}, row, true},
        {VaultMutationOp::Update, Json{{"sold_notes", nullptr}}, row, true}, // absent counts as null
        {VaultMutationOp::Update, Json{{"sold_to", "Sam"}}, row, false},
        {VaultMutationOp::Update, Json{{"sold_fees", 2}}, std::nullopt, false},
        {VaultMutationOp::Update, Json{{"sold_fees", nullptr}}, std::nullopt, true},
        {VaultMutationOp::Insert, Json{{"sold_at", "2026-01-01T00:00:00Z"}}, std::nullopt, false},
        {VaultMutationOp::Insert, Json{{"sold_price", 120}}, row, false}, // an insert never compares
        {VaultMutationOp::Insert, Json{{"sold_at", nullptr}, {"name", "x"}}, std::nullopt, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(canQueueVaultMutation(cases[i].op, cases[i].payload, cases[i].cached), cases[i].queueable);
    }
}

} // namespace
} // namespace dadav
