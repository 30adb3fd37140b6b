// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/trading/case_records.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace dadav {

class ProviderContainer;

// What the entry page shows of one board answer: the listing whose item id is the page id, else
// the want whose id is; its member and its thread.
struct CaseEntryView {
    std::optional<CaseListing> listing;
    std::optional<CaseWant> want;

    [[nodiscard]] bool found() const { return listing || want; }
    [[nodiscard]] QString memberId() const;
    [[nodiscard]] QString memberName() const;
    [[nodiscard]] QString threadKey() const;
    // "listing" or "iso".
    [[nodiscard]] QString viewType() const;
    // A listing's brand and model trimmed, a want's title.
    [[nodiscard]] QString sheetTitle() const;
    [[nodiscard]] std::optional<QString> knifeId() const;
    [[nodiscard]] std::optional<QString> wantId() const;
};
[[nodiscard]] CaseEntryView caseEntryView(const CaseFeed& feed, const QString& pageId);

// A comment may be reported unless its author is protected or is the viewer.
[[nodiscard]] bool caseCommentReportable(const CaseComment& comment, const std::optional<QString>& viewer);

// One view per (viewer, entry) for one page: due only when the entry has loaded, a member is
// signed in who is neither the entry's member nor blocked, and that pair was not recorded yet.
// The record itself waits for the next event-loop turn and is dropped when the page has gone or
// the member changed; its outcome is never read.
class CaseViewRecorder final : public QObject {
    Q_OBJECT
public:
    CaseViewRecorder(ProviderContainer& container, QString pageId, QObject* parent = nullptr);

    // Call on every build of the page. `loaded`: the entry is neither loading nor failed.
    void evaluate(bool loaded, const CaseEntryView& entry, const std::optional<QString>& viewer,
                  const QSet<QString>& blocked);
    [[nodiscard]] const std::optional<std::pair<QString, QString>>& lastRecorded() const { return m_last; }

private:
    ProviderContainer& m_container;
    QString m_pageId;
    std::optional<std::pair<QString, QString>> m_last;
};

// The discussion's composer: one comment at a time.
class CaseCommentComposer final : public QObject {
    Q_OBJECT
public:
    CaseCommentComposer(ProviderContainer& container, QString pageId, QObject* parent = nullptr);

    [[nodiscard]] bool sending() const { return m_sending; }
    // Nothing for blanks or while sending. On success: `sent` (clear the field), medium haptic, the
    // thread and the entry read again. On failure: logged, error haptic and "Couldn't post that
    // comment. Please try again."; the text stays.
    QCoro::Task<void> send(QString text, CaseEntryView entry);

Q_SIGNALS:
    void changed();
    void sent();
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    QString m_pageId;
    bool m_sending = false;
};

// The "Message <name>" sheet: its own text and sending flag, new for each sheet.
class CaseMessageSheet final : public QObject {
    Q_OBJECT
public:
    CaseMessageSheet(ProviderContainer& container, CaseEntryView entry, QObject* parent = nullptr);

    [[nodiscard]] bool sending() const { return m_sending; }
    // Nothing for blanks or while sending. Heavy haptic, then the conversation's start; `started`
    // with its id, or on failure logged, error haptic, sending cleared and "Couldn't start that
    // conversation. Please try again.".
    QCoro::Task<void> send(QString text);

Q_SIGNALS:
    void changed();
    void started(const QString& conversationId);
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    CaseEntryView m_entry;
    bool m_sending = false;
};

} // namespace dadav
