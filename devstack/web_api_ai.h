// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace dadav::devstack {

class ApiBody;
class Database;
class StorageService;
struct Caller;

// Test equipment: how the next reply of one collection AI path (or of the board's want post, whose
// "nested_id" puts the new id under "want") differs for one bearer token, armed
// by POST "/__dev/ai" {"path": "/api/vault/images", "flags": {...}, "endAfter": n, "extraLine":
// {...}}. "flags" are merged into the reply object, or into a streamed reply's first line; a stream
// ends cleanly after "endAfter" lines; "extraLine" is one more line after the stream's own. Used
// once. Keyed by token, so that tests running at the same time never meet each other's controls.
struct AiReplyControl {
    Json flags = Json::object();
    std::optional<int> endAfter;
    std::optional<Json> extraLine;
};

class AiReplyControls final {
public:
    [[nodiscard]] HttpReply arm(const HttpRequest& request);
    [[nodiscard]] std::optional<AiReplyControl> take(const HttpRequest& request);

private:
    // "<token> <path>".
    QHash<QByteArray, AiReplyControl> m_armed;
};

// The collection AI batch paths, on fixed rules, each for the caller's own active, unsold pieces
// among "knife_ids" and charging only the pieces it changes:
// - "vault/value-batch" values pieces (never one whose value the member entered; with "force" false
//   only those never valued), 2 credits a piece, and answers `valued`;
// - "vault/enrich-batch" fills the specs a knife lacks from the seeded catalogue model of
//   its brand and model, never one the member entered, 1 credit a piece (3 with "high"), and answers
//   `updated`; every piece it looked at gets `enriched_at`;
// - "vault/images" streams one line per id: a piece without a cover (or, with "replace", one whose
//   cover is an outside address) that has a brand gets a painted cover in the member's folder of
//   "knife-covers" and `found` 1, 1 credit (2 with "high"); the lines end in LF, CR and CRLF by
//   turns, and the pieces split lines, line ends and a many-byte character.
// When the credits run out, the value and spec replies say `insufficient_credits` and a stream's
// last line does. "vault/draft-from-text" charges 1 credit (402 when none are left) and answers the
// draft of the seeded catalogue model whose brand and model the transcript names; otherwise
// "drafted" false with a reason, and the credit comes back.
class WebApiAi final {
public:
    // `issuer` is the auth address of the backend, whose origin the painted covers' addresses take.
    WebApiAi(Database& db, StorageService& storage, AiReplyControls& controls, const QString& issuer);

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply valueBatch(const ApiBody& body, const Caller& caller);
    HttpReply enrichBatch(const ApiBody& body, const Caller& caller);
    HttpReply images(const ApiBody& body, const Caller& caller, const std::optional<AiReplyControl>& control);
    HttpReply draftFromText(const ApiBody& body, const Caller& caller);

    Database& m_db;
    StorageService& m_storage;
    AiReplyControls& m_controls;
    QString m_origin;
};

// The lines of a streamed reply as its pieces: line i ends in LF, CR or CRLF by turns (i mod 3);
// each line's first many-byte character is split between two pieces, a CRLF is split after its
// CR, and otherwise a piece runs on from the end of one line into the start of the next.
[[nodiscard]] QList<QByteArray> aiStreamPieces(const std::vector<Json>& lines);

} // namespace dadav::devstack
