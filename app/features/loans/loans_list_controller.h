// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/loans/loans_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class LoansRepository;

// The loans list moves its offset in steps of this many loans, and no further than kLoansMaxOffset.
inline constexpr int kLoansPageStep = 50;
inline constexpr int kLoansMaxOffset = 100000;

// What the loans list shows: the filters, the offset and the page in view. Every load asks the
// server again; a load that a newer one replaced changes nothing.
class LoansListController final : public QObject {
    Q_OBJECT
public:
    enum class Phase { Loading, Failed, Loaded };

    // Starts the first page ("live", "all", 0).
    explicit LoansListController(std::shared_ptr<LoansRepository> repository, QObject* parent = nullptr);

    [[nodiscard]] const QString& directionFilter() const { return m_direction; }
    [[nodiscard]] const QString& stateFilter() const { return m_state; }
    [[nodiscard]] int offset() const { return m_offset; }
    [[nodiscard]] Phase phase() const { return m_phase; }
    // The loaded page; none while loading or after a failure.
    [[nodiscard]] const std::optional<LoanPage>& page() const { return m_page; }
    // The failure's sentence, when the page failed.
    [[nodiscard]] const QString& failure() const { return m_failure; }
    [[nodiscard]] bool canPrevious() const { return m_offset != 0; }
    [[nodiscard]] bool canNext() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] const LoansRepository& repository() const { return *m_repository; }

    // Loads the page of the filters and offset; `first` goes back to offset 0 first.
    void load(bool first = false);
    void setDirection(const QString& direction);
    void setState(const QString& state);
    void previous();
    void next();
    // The page as it finishes loading, for tests and the screen's own waits.
    [[nodiscard]] QCoro::Task<void> settled();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> run(int generation);

    std::shared_ptr<LoansRepository> m_repository;
    QString m_direction = QStringLiteral("all");
    QString m_state = QStringLiteral("live");
    int m_offset = 0;
    Phase m_phase = Phase::Loading;
    std::optional<LoanPage> m_page;
    QString m_failure;
    int m_generation = 0;
};

// The state line of a list row and of the loan page: the server's state word, " · Overdue" when
// overdue, then (in the list) " · Due " and the date.
[[nodiscard]] QString loanListStateLine(const Loan& loan);
// "Lent to <counterparty>" or "Borrowed from <counterparty>".
[[nodiscard]] QString loanSideLine(const Loan& loan);

} // namespace dadav
