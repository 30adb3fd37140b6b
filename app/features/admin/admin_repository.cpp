// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/admin_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/time/lenient_iso.h"
#include "features/admin/admin_json.h"
#include "features/admin/admin_read_repository.h"

#include <QUrl>

namespace dadav {

namespace {

template <typename T>
std::vector<T> records(std::vector<Json> rows) {
    std::vector<T> out;
    out.reserve(rows.size());
    for (Json& row : rows)
        out.emplace_back(std::move(row));
    return out;
}

// A remote procedure that must answer a list of objects.
std::vector<Json> rpcList(const Json& answer) {
    if (!answer.is_array())
        throw JsonFormatError("", "The procedure did not answer a list.");
    return adminRows(answer);
}

const QString kAdmin = QStringLiteral("/api/admin/");

QString userPath(const QString& memberId, const QString& tail = {}) {
    return kAdmin + QStringLiteral("users/") + adminPathSegment(memberId) + tail;
}

} // namespace

QString adminPathSegment(const QString& id) {
    // Dots are encoded too, so that "." and ".." can never act as path steps.
    return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArray(), "."));
}

QString adminQuery(const QString& name, const QString& value) {
    return QStringLiteral("?") + QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
           QString::fromLatin1(QUrl::toPercentEncoding(value));
}

AdminRepository::AdminRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_api(std::move(api)) {}

QCoro::Task<Json> AdminRepository::call(QByteArray method, QString path, Json body) {
    return adminApiObject(*m_api, std::move(method), std::move(path), std::move(body));
}

QCoro::Task<Json> AdminRepository::rpc(QString function, Json params) {
    const PostgrestQuery query = m_backend->rpc(function, params);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

QCoro::Task<std::vector<AdminUserRow>> AdminRepository::usersSearch(QString query, int offset) {
    const QString trimmed = query.trimmed();
    Json params = {{"p_q", trimmed.isEmpty() ? Json() : Json(trimmed.toStdString())},
                   {"p_limit", 100},
                   {"p_offset", offset}};
    co_return records<AdminUserRow>(
        rpcList(co_await rpc(QStringLiteral("admin_users_search"), std::move(params))));
}

QCoro::Task<AdminUserRow> AdminRepository::userDetail(QString memberId) {
    Json params = Json::object();
    params["p_id"] = memberId.toStdString();
    const Json answer = co_await rpc(QStringLiteral("admin_user_detail"), std::move(params));
    const std::vector<Json> rows = rpcList(answer);
    if (rows.empty())
        throw ApiException(404, QStringLiteral("not_found"), QStringLiteral("User not found."));
    co_return AdminUserRow(rows.front());
}

QCoro::Task<std::vector<AdminCreditEntry>> AdminRepository::userCredits(QString memberId) {
    const Json answer = co_await call("GET", userPath(memberId, QStringLiteral("/credits")));
    co_return records<AdminCreditEntry>(adminList(answer, "entries"));
}

QCoro::Task<void> AdminRepository::userAction(QString memberId, QString action) {
    Json body = {{"action", action.toStdString()}};
    (void)co_await call("POST", userPath(memberId), std::move(body));
}

QCoro::Task<void> AdminRepository::userMessage(QString memberId, Json message) {
    (void)co_await call("POST", userPath(memberId, QStringLiteral("/message")), std::move(message));
}

QCoro::Task<void> AdminRepository::userEmail(QString memberId, QString email) {
    Json body = {{"email", email.toStdString()}};
    (void)co_await call("POST", userPath(memberId, QStringLiteral("/email")), std::move(body));
}

QCoro::Task<void> AdminRepository::userComp(QString memberId, Json adjustment) {
    (void)co_await call("POST", userPath(memberId, QStringLiteral("/comp")), std::move(adjustment));
}

QCoro::Task<std::vector<AdminKnife>> AdminRepository::userKnives(QString memberId) {
    Json body = {{"p_user", memberId.toStdString()}};
    co_return records<AdminKnife>(
        rpcList(co_await rpc(QStringLiteral("admin_list_knives"), std::move(body))));
}

QCoro::Task<std::optional<Timestamp>> AdminRepository::supportStatus(QString memberId) {
    Json body = {{"p_user", memberId.toStdString()}};
    const Json answer = co_await rpc(QStringLiteral("admin_support_status"), std::move(body));
    if (answer.is_null())
        co_return std::nullopt;
    const QString text = answer.is_string() ? QString::fromStdString(answer.get<std::string>())
                                            : QString::fromStdString(answer.dump());
    co_return parseLenientIso(text);
}

QCoro::Task<std::vector<AdminUnconfirmed>> AdminRepository::unconfirmed() {
    const Json answer = co_await call("GET", kAdmin + QStringLiteral("users/unconfirmed"));
    co_return records<AdminUnconfirmed>(adminList(answer, "users"));
}

QCoro::Task<std::vector<AdminSupportRequest>> AdminRepository::support(std::optional<QString> status) {
    const QString path = kAdmin + QStringLiteral("support") +
                         (status ? adminQuery(QStringLiteral("status"), *status) : QString());
    co_return records<AdminSupportRequest>(adminList(co_await call("GET", path), "requests"));
}

QCoro::Task<void> AdminRepository::setSupportStatus(QString requestId, QString status) {
    Json body = {{"id", requestId.toStdString()}, {"status", status.toStdString()}};
    (void)co_await call("POST", kAdmin + QStringLiteral("support"), std::move(body));
}

QCoro::Task<AdminCounted<AdminInvite>> AdminRepository::invites() {
    const Json answer = co_await call("GET", kAdmin + QStringLiteral("invites"));
    co_return AdminCounted<AdminInvite>{records<AdminInvite>(adminList(answer, "invites")),
                                        adminCount(answer, "pending")};
}

QCoro::Task<std::vector<AdminReport>> AdminRepository::reports() {
    const QString path =
        kAdmin + QStringLiteral("reports") + adminQuery(QStringLiteral("status"), QStringLiteral("open"));
    co_return records<AdminReport>(adminList(co_await call("GET", path), "reports"));
}

QCoro::Task<void> AdminRepository::resolveReport(QString reportId, QString action) {
    Json body = {{"action", action.toStdString()}};
    (void)co_await call("POST", kAdmin + QStringLiteral("reports/") + adminPathSegment(reportId),
                        std::move(body));
}

QCoro::Task<std::vector<AdminAppeal>> AdminRepository::appeals() {
    co_return records<AdminAppeal>(
        adminList(co_await call("GET", kAdmin + QStringLiteral("appeals")), "appeals"));
}

QCoro::Task<void> AdminRepository::resolveAppeal(QString appealId, bool uphold) {
    Json body = {{"p_appeal", appealId.toStdString()}, {"p_uphold", uphold}, {"p_note", nullptr}};
    (void)co_await rpc(QStringLiteral("admin_resolve_appeal"), std::move(body));
}

QCoro::Task<AdminImagesResult> AdminRepository::adminImages() {
    co_return AdminImagesResult(co_await call("GET", kAdmin + QStringLiteral("images")));
}

QCoro::Task<void> AdminRepository::reviewImage(QString imageId, QString action) {
    Json body = {{"id", imageId.toStdString()}, {"action", action.toStdString()}};
    (void)co_await call("POST", kAdmin + QStringLiteral("images/review"), std::move(body));
}

QCoro::Task<std::vector<AdminComparison>> AdminRepository::comparisons() {
    co_return records<AdminComparison>(
        adminList(co_await call("GET", kAdmin + QStringLiteral("comparisons")), "comparisons"));
}

QCoro::Task<std::vector<AdminSponsor>> AdminRepository::sponsors() {
    co_return records<AdminSponsor>(
        adminList(co_await call("GET", kAdmin + QStringLiteral("sponsors")), "sponsors"));
}

QCoro::Task<void> AdminRepository::saveSponsor(Json sponsor) {
    (void)co_await call("POST", kAdmin + QStringLiteral("sponsors"), std::move(sponsor));
}

QCoro::Task<void> AdminRepository::deleteSponsor(QString sponsorId) {
    (void)co_await call("DELETE",
                        kAdmin + QStringLiteral("sponsors") + adminQuery(QStringLiteral("id"), sponsorId));
}

QCoro::Task<AdminCounted<AdminKnife>> AdminRepository::knives() {
    const Json answer = co_await call("GET", kAdmin + QStringLiteral("knives"));
    co_return AdminCounted<AdminKnife>{records<AdminKnife>(adminList(answer, "knives")),
                                       adminCount(answer, "total")};
}

QCoro::Task<AdminOverview> AdminRepository::overview() {
    co_return AdminOverview(co_await call("GET", kAdmin + QStringLiteral("overview")));
}

QCoro::Task<std::vector<AdminAction>> AdminRepository::actions(std::optional<QString> category) {
    const QString path = kAdmin + QStringLiteral("actions") +
                         (category ? adminQuery(QStringLiteral("category"), *category) : QString());
    co_return records<AdminAction>(adminList(co_await call("GET", path), "actions"));
}

QCoro::Task<std::optional<QString>> AdminRepository::theme() {
    const Json answer = co_await call("GET", kAdmin + QStringLiteral("theme"));
    co_return json::textOrNull(answer, "season");
}

QCoro::Task<void> AdminRepository::setTheme(QString season) {
    Json body = {{"season", season.toStdString()}};
    (void)co_await call("POST", kAdmin + QStringLiteral("theme"), std::move(body));
}

QCoro::Task<Json> AdminRepository::newsletterSend(QString action, QString audience, QString bodyHtml,
                                                  QString preheader, std::optional<Timestamp> scheduledAt,
                                                  QString subject) {
    Json content = {{"bodyHtml", bodyHtml.toStdString()}};
    if (!preheader.isEmpty())
        content["preheader"] = preheader.toStdString();
    Json body = Json::object();
    body["subject"] = subject.toStdString();
    body["content"] = std::move(content);
    body["action"] = action.toStdString();
    body["audience"] = audience.toStdString();
    if (scheduledAt && action == u"send" && audience != u"operational") {
        const bool wholeMillis = scheduledAt->micros() % 1000 == 0;
        body["scheduledAt"] =
            scheduledAt->toIso(wholeMillis ? Timestamp::Precision::Millis : Timestamp::Precision::Micros);
    }
    co_return co_await call("POST", kAdmin + QStringLiteral("newsletter/send"), std::move(body));
}

QCoro::Task<Json> AdminRepository::newsletterImage(QString query) {
    Json body = {{"query", query.toStdString()}};
    co_return co_await call("POST", kAdmin + QStringLiteral("newsletter/image"), std::move(body));
}

QCoro::Task<Json> AdminRepository::newsletterAi(QString mode, std::optional<QString> prompt) {
    Json body = {{"mode", mode.toStdString()}};
    if (prompt)
        body["prompt"] = prompt->toStdString();
    co_return co_await call("POST", kAdmin + QStringLiteral("newsletter/ai"), std::move(body));
}

QCoro::Task<std::pair<std::int64_t, std::int64_t>> AdminRepository::newsletterStats() {
    const Json answer = co_await call("GET", kAdmin + QStringLiteral("newsletter/stats"));
    co_return std::make_pair(adminCount(answer, "active"), adminCount(answer, "total"));
}

} // namespace dadav
