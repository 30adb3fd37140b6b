// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <string>

namespace dadav::loans_test {

// A loan object as the server sends it, with `over` laid on top.
inline Json loanObject(const std::string& id, Json over = Json::object()) {
    // The defaults describe an active loan to a borrower known only by the label Cara, with no
    // linked account.
    Json j = {{"id", id},
              {"state", "active"},
              {"lender_user_id", "11111111-1111-4111-8111-111111111111"},
              {"borrower_user_id", nullptr},
              {"created_by", "11111111-1111-4111-8111-111111111111"},
              {"lender_label", nullptr},
              {"borrower_label", "Cara"},
              {"can_edit_counterparty_label", true},
              {"lender_note", nullptr},
              {"borrower_note", nullptr},
              {"loaned_at", "2026-12-01"},
              {"due_at", nullptr},
              {"returned_on", nullptr},
              {"loan_today", "2026-12-16"},
              {"loan_timezone", "UTC"},
              {"knife_id", "k-1"},
              {"item_brand", "Spyderco"},
              {"item_model", "Para 3"},
              {"item_photo_path", nullptr},
              {"item_photo_url", nullptr},
              {"updated_at", "2026-12-01T10:00:00.000000Z"}};
    // Each key of `over` replaces the whole value or adds a new one; nested objects are not
    // merged. {{"due_at", "2026-12-20"}} changes only the due date, a null value stores null
    // instead of removing the key, and an "id" in `over` beats the argument.
    for (auto it = over.begin(); it != over.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

// A list answer for the scripted member.
inline QByteArray loanPageJson(Json items, bool more = false) {
    // The same id as lender_user_id and created_by in loanObject, so default loans read as lent by
    // the viewer. Change them together.
    return dumpJson(Json{{"viewer_id", "11111111-1111-4111-8111-111111111111"},
                         {"has_more", more},
                         {"items", std::move(items)}});
}

} // namespace dadav::loans_test
