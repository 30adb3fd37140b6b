// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/cancel_token.h"
#include "core/json/json.h"
#include "features/loans/loans_records.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// The bounds of a loan photo, in bytes, both included.
inline constexpr qint64 kLoanPhotoMaxBytes = 8 * 1024 * 1024;
// Rows of `knives` per read of the loanable items.
inline constexpr int kLoanableItemsPage = 500;

// The one road of the loan screens to the server, bound to one signed-in account for its whole life:
// "/api/loans" and "/api/friends" on the web API (not through ApiCall: every failure becomes a
// LoanException), the loanable items from `knives`, loan photos in "knife-covers". The member is
// checked before each request and after each answer; `dispose` cancels what is in flight and fails
// every later call. Nothing is cached.
class LoansRepository final {
public:
    LoansRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<BackendClient> backend, QString userId);
    LoansRepository(const LoansRepository&) = delete;
    LoansRepository& operator=(const LoansRepository&) = delete;

    [[nodiscard]] const QString& userId() const { return m_userId; }
    // The backend project's address, for `Loan::photoUrl`.
    [[nodiscard]] QUrl projectUrl() const;

    // GET "/api/loans"; a page for another viewer fails "Sign in to see your loans.".
    QCoro::Task<LoanPage> list(QString state = QStringLiteral("live"),
                               QString direction = QStringLiteral("all"), int offset = 0,
                               std::optional<QString> id = std::nullopt);
    // `list` for one id over every state: none fails 404, several fail as a malformed answer.
    QCoro::Task<Loan> byId(QString id);
    // POST "/api/loans" with exactly `body`; only an answer with "ok": true counts.
    QCoro::Task<void> save(Json body);
    // "<member>/<loan id>/<new id>.jpg" in "knife-covers", never overwriting; answers that path.
    QCoro::Task<QString> uploadPhoto(QString loanId, QByteArray jpeg);
    // The accepted friends, in the server's order.
    QCoro::Task<std::vector<LoanChoice>> friends();
    // The member's single, owned, unlisted, unsold, unarchived items, by brand, model and id.
    QCoro::Task<std::vector<LoanChoice>> loanableItems();

    void dispose();

private:
    QCoro::Task<Json> request(QString path, std::optional<Json> body, QList<QPair<QString, QString>> query);
    void checkAccount() const;

    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<BackendClient> m_backend;
    QString m_userId;
    CancelToken m_cancel;
};

} // namespace dadav
