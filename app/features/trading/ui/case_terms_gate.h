// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace dadav {

class CaseTermsConsent;
class ProviderContainer;

// The consent page of the board terms, shown in place of a board page until they are accepted.
// Keys: "caseTermsRead", "caseTermsAgree", "caseTermsAccept" and its spinner "caseTermsAccepting".
class CaseTermsConsentPage final : public QWidget {
    Q_OBJECT
public:
    explicit CaseTermsConsentPage(ProviderContainer& container, QWidget* parent = nullptr);
    [[nodiscard]] CaseTermsConsent& consent() const { return *m_consent; }

private:
    void render();

    CaseTermsConsent* m_consent = nullptr;
    QCheckBox* m_agree = nullptr;
    QPushButton* m_accept = nullptr;
    QProgressBar* m_spinner = nullptr;
};

// Builds the protected board page only once the member has accepted the board terms: a centred
// spinner while that is being read, the consent page when not accepted or unreadable. Key
// "caseTermsGate"; the spinner "caseTermsLoading".
class CaseTermsGate final : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(QWidget* parent)>;
    CaseTermsGate(ProviderContainer& container, PageFactory page, QWidget* parent = nullptr);

    // The page behind the gate, once built.
    [[nodiscard]] QWidget* page() const { return m_page; }

private:
    void render();

    ProviderContainer& m_container;
    PageFactory m_makePage;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QPointer<CaseTermsConsentPage> m_consentPage;
    QPointer<QWidget> m_page;
};

} // namespace dadav
