// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/trading/case_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class ApiClient;
struct HttpRequest;

// The key of one board read: equal fields, the same read. `sort` is "newest" or "views"; `kind`
// "sell", "trade", "both" or "iso"; `category` a key of the shared category table.
struct CaseBrowseFilter {
    std::optional<QString> category;
    std::optional<QString> kind;
    QString q;
    QString sort = QStringLiteral("newest");

    friend bool operator==(const CaseBrowseFilter&, const CaseBrowseFilter&) = default;
};
[[nodiscard]] size_t qHash(const CaseBrowseFilter& filter, size_t seed = 0);

// DELETE "/api/case/wants/" and the id as one percent-encoded path segment ("/" becomes "%2F").
[[nodiscard]] HttpRequest deleteWantRequest(const QString& id);

// What a want is posted with; each optional field is sent only when given.
struct CaseWantDraft {
    QString title;
    std::optional<QString> body;
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<QString> category;
    std::optional<double> budget;
    std::optional<QString> currency;
};

// The board's one road to the web API. Stateless; every failure reaches the caller as ApiException
// (JsonFormatError for an answer of the wrong shape); nothing is retried.
class CaseRepository final {
public:
    explicit CaseRepository(std::shared_ptr<ApiClient> api);

    // GET "/api/trading/case"; a parameter is sent only when it differs from its default.
    QCoro::Task<CaseFeed> browse(CaseBrowseFilter filter = {}, std::optional<QString> id = std::nullopt);
    // The new want's id ("id", else "want"."id"); none when neither is a text.
    QCoro::Task<std::optional<QString>> createWant(CaseWantDraft draft);
    // Done only when the answer confirms {"ok": true, "id": <id>}; else ApiException 0 "delete_failed".
    QCoro::Task<void> deleteWant(QString id);
    QCoro::Task<std::vector<CaseComment>> comments(std::optional<QString> knifeId,
                                                   std::optional<QString> wantId);
    QCoro::Task<void> postComment(QString body, std::optional<QString> knifeId,
                                  std::optional<QString> wantId);
    // The conversation to open; a non-text "id" fails.
    QCoro::Task<QString> messageMember(QString body, std::optional<QString> knifeId,
                                       std::optional<QString> wantId);
    // `type`: "listing" (id = the item's) or "iso" (id = the want's).
    QCoro::Task<void> recordView(QString id, QString type);

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace dadav
