// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/item_pages/knife_journal.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace dadav {

class ProviderContainer;
class ProviderSubscription;

inline const QString kJournalLoadFailure = QStringLiteral("Couldn't load this journal.");
inline const QString kJournalAddFailed = QStringLiteral("Couldn't add journal entry");
inline const QString kJournalUpdateFailed = QStringLiteral("Couldn't update journal entry");
inline const QString kJournalDeleteFailed = QStringLiteral("Couldn't delete journal entry");

// The item's journal on its detail page: online only (offline it shows the notice and calls
// nothing), the entries of knifeJournalProvider with their public chips, "Add" opening the
// composer, a right-click or Delete on an entry asking to delete it. Key: "knifeJournalCard".
class KnifeJournalCard final : public QWidget {
    Q_OBJECT
public:
    KnifeJournalCard(ProviderContainer& container, QString knifeId, QWidget* parent = nullptr);

private:
    void followOnline(bool online);
    void render();
    QCoro::Task<void> add();
    QCoro::Task<void> toggle(KnifeJournalEntry entry);
    QCoro::Task<void> remove(KnifeJournalEntry entry);
    using JournalWrite = std::function<QCoro::Task<void>(KnifeJournalRepository&)>;
    // The haptic a successful write answers with.
    enum class JournalWriteFeel { Medium, Selection };
    // One write to the journal: a failure buzzes and shows "<failedPrefix>: <reason>"; a success
    // reloads the journal.
    QCoro::Task<void> write(QString failedPrefix, JournalWriteFeel feel, JournalWrite call);

    ProviderContainer& m_container;
    QString m_knifeId;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    ProviderSubscription* m_journal = nullptr;
    std::optional<bool> m_online;
};

// The composer sheet: answers the draft, or none when dismissed. `today` is the initial date.
QCoro::Task<std::optional<JournalDraft>> composeJournalEntry(QWidget* context, QDate today);

} // namespace dadav
