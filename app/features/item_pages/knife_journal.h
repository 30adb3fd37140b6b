// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class BackendClient;

// One dated entry of an item's journal.
struct KnifeJournalEntry {
    QString id;
    QString entryDate; // as stored, normally "YYYY-MM-DD"
    QString body;
    bool isPublic = false;

    // Strict: `id`, `knife_id`, `user_id`, `entry_date`, `body` and `created_at` must be texts and
    // `is_public` a bool or missing; anything else throws, which fails the whole list.
    [[nodiscard]] static KnifeJournalEntry fromJson(const Json& row);
    friend bool operator==(const KnifeJournalEntry&, const KnifeJournalEntry&) = default;
};

// The composer's answer: the day ("YYYY-MM-DD"), the trimmed body and the public flag.
struct JournalDraft {
    QString entryDate;
    QString body;
    bool isPublic = false;
};

inline constexpr int kJournalBodyMaxLength = 4000;

// An entry date as shown: "Mar 5, 2024"; a text that is not a date is shown as it is.
[[nodiscard]] QString journalDisplayDate(const QString& stored);

// The journal rows of the signed-in member, straight through the backend client (online only, no
// offline queue). Every call acts for the member signed in when it starts and filters by that
// member too, so a row of someone else is never listed or changed even where the backend would
// let it through; a member change during a call fails it rather than answering another's rows.
class KnifeJournalRepository final {
public:
    explicit KnifeJournalRepository(std::shared_ptr<BackendClient> backend);

    // Newest day first; within a day the entry made later first.
    QCoro::Task<std::vector<KnifeJournalEntry>> list(QString knifeId);
    QCoro::Task<void> add(QString knifeId, QString entryDate, QString body, bool isPublic);
    QCoro::Task<void> remove(QString id);
    QCoro::Task<void> setPublic(QString id, bool isPublic);

private:
    std::shared_ptr<BackendClient> m_backend;
};

extern const Provider<std::shared_ptr<KnifeJournalRepository>> knifeJournalRepositoryProvider;
// By item id; reloads when the member changes (a token renewal for the same member does not).
extern const FutureProviderFamily<std::vector<KnifeJournalEntry>, QString> knifeJournalProvider;

} // namespace dadav
