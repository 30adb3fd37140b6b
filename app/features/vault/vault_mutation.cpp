// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_mutation.h"

namespace dadav {

// Turns a queued write into JSON and back, and decides when two writes are the same. Reading
// accepts just what writing produces in kind: a known op, an object as payload and a readable
// instant, or it throws.
Json VaultMutation::toJson() const {
    Json json = Json::object();
    json["op"] = op == VaultMutationOp::Insert ? "insert" : "update";
    json["id"] = id.toStdString();
    json["payload"] = payload;
    json["queuedAt"] = queuedAt.toIso();
    // The key is left out when there is no expected version, and fromJson reads an absent key back
    // as none.
    if (expectedUpdatedAt)
        json["expectedUpdatedAt"] = expectedUpdatedAt->toStdString();
    return json;
}

VaultMutation VaultMutation::fromJson(const Json& json) {
    if (!json.is_object())
        throw JsonFormatError("", "a queued write must be an object");
    VaultMutation m;
    const QString op = json::text(json, "op");
    if (op == QStringLiteral("insert"))
        m.op = VaultMutationOp::Insert;
    else if (op == QStringLiteral("update"))
        m.op = VaultMutationOp::Update;
    else
        throw JsonFormatError("op", "unknown write kind");
    m.id = json::text(json, "id");
    const Json* payload = json::member(json, "payload");
    if (!payload || !payload->is_object())
        throw JsonFormatError("payload", "must be an object");
    // Copied, so the result does not depend on the parsed document afterwards.
    m.payload = *payload;
    const auto queuedAt = Timestamp::tryParse(json::text(json, "queuedAt").toStdString());
    if (!queuedAt)
        throw JsonFormatError("queuedAt", "not an ISO-8601 instant");
    m.queuedAt = *queuedAt;
    m.expectedUpdatedAt = json::textOrNull(json, "expectedUpdatedAt");
    return m;
}

bool sameMutation(const VaultMutation& a, const VaultMutation& b) {
    // The payloads are turned into text last, and only when all the cheaper fields already match.
    return a.op == b.op && a.id == b.id && a.queuedAt == b.queuedAt &&
           a.expectedUpdatedAt == b.expectedUpdatedAt && dumpJsonText(a.payload) == dumpJsonText(b.payload);
}

} // namespace dadav
