// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class LoansAccount;
class LoansListController;
class LoansRepository;
class ProviderContainer;

// "/loans": the member's loans one server page at a time, with the "Show" and "Status" filters, the
// pager, "Record a loan" and a panel per loan that opens its page. Keys: "loansScreen",
// "loansRefresh", "loansRecord", "loansShow", "loansStatus", "loansLoading", "loansError",
// "loansRetry", "loansEmpty", "loanRow" (one per loan, read out by its three lines),
// "loansPrevious", "loansNext", "loansSignedOut".
class LoansScreen final : public QWidget {
    Q_OBJECT
public:
    explicit LoansScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The body's controller; none when signed out.
    [[nodiscard]] LoansListController* controller() const { return m_controller; }

private:
    void showBody(std::shared_ptr<LoansRepository> repository);
    void renderPage();
    void open(const QString& location);

    ProviderContainer& m_container;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_pageArea;
    QVBoxLayout* m_pageHost = nullptr;
    QToolButton* m_refresh = nullptr;
    QComboBox* m_show = nullptr;
    QComboBox* m_status = nullptr;
    QPointer<LoansListController> m_controller;
    LoansAccount* m_account = nullptr;
};

} // namespace dadav
