// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/database.h"
#include "devstack/http_exchange.h"
#include "devstack/web_api_ai.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class AuthService;
class StorageService;

// The maker's web-API paths that the app calls ("/api/..."), answered simply and deterministically.
// Each path needs the member's bearer token; errors answer {error, message}.
class WebApi final {
public:
    WebApi(Database& db, const AuthService& auth, StorageService& storage, QString shareBase);

    // `subPath` follows "/api/" ("app/seen", "knives/<id>/share").
    [[nodiscard]] HttpReply handle(const HttpRequest& request, const QString& subPath);
    // The eBay side's site pages and dev paths (web_api_ebay.h), and its record of every eBay request;
    // none for any other path.
    [[nodiscard]] std::optional<HttpReply> ebaySite(const HttpRequest& request);
    // The dev control "/__dev/ai" (web_api_ai.h).
    [[nodiscard]] HttpReply armAiReply(const HttpRequest& request) { return m_aiControls.arm(request); }
    // The dev control "/__dev/merge-codes" (web_api_account.h).
    [[nodiscard]] HttpReply mergeCodes(const HttpRequest& request);

private:
    HttpReply route(const HttpRequest& request, const QString& subPath, const Caller& caller);
    HttpReply appSeen(const HttpRequest& request, const Caller& caller);
    HttpReply media(const HttpRequest& request, const Caller& caller);
    HttpReply share(const QString& knifeId, const Caller& caller);
    HttpReply addShared(const HttpRequest& request, const Caller& caller);
    HttpReply valueStatus(const Caller& caller);
    HttpReply valueRemaining(const Caller& caller);
    HttpReply notifications(const HttpRequest& request, const Caller& caller);
    HttpReply presencePing(const HttpRequest& request, const Caller& caller);
    HttpReply acceptTerms(const Caller& caller, const char* column);
    HttpReply startConversation(const HttpRequest& request, const Caller& caller);
    HttpReply startStaffConversation(const Caller& caller);
    HttpReply sendMessage(const QString& conversationId, const HttpRequest& request, const Caller& caller);

    Database& m_db;
    const AuthService& m_auth;
    StorageService& m_storage;
    QString m_shareBase;
    AiReplyControls m_aiControls;
};

[[nodiscard]] HttpReply apiError(int status, const char* error, const char* message);
// 500 {"error": "server_error"}: a failure the member can do nothing about.
[[nodiscard]] HttpReply apiServerError();
// A lower-case UUID, as the database writes them.
[[nodiscard]] bool isUuidText(const QString& text);
// Runs one statement as `caller` in its own transaction and commits; none on any database failure
// (a failed statement is logged).
[[nodiscard]] std::optional<DbResult> runStatement(Database& db, const Caller& caller, const QByteArray& sql,
                                                   const SqlParams& params = {});
// The refusal of a write by a member who may not make it, none when they may: 403 "banned" for a
// banned account and, with `board`, 403 "suspended" for a member suspended from the trading board.
[[nodiscard]] std::optional<HttpReply> barredReply(Database& db, const Caller& caller, bool board);

} // namespace dadav::devstack
