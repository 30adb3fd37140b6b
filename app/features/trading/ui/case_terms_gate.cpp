// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/case_terms_gate.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/profile/profile_providers.h"
#include "features/trading/case_terms_controllers.h"
#include "features/trading/ui/case_ui_parts.h"
#include "shared/dadav_browser.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

// Puts a consent page in front of a board page and builds the board page only when
// caseTermsAcceptedProvider holds true. The consent page passes its checkbox and button on to
// CaseTermsConsent and redraws from that object's state whenever it signals a change. The two
// widgets don't call each other back: the gate listens to the provider, reads it again on a change
// and picks one of three stacked pages. Both classes finish their constructors with render(),
// after the widgets it touches exist.
CaseTermsConsentPage::CaseTermsConsentPage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("caseTermsConsent"));
    m_consent = new CaseTermsConsent(container, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new FrostedAppBar(QStringLiteral("The Case"), this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                               theme::spacing::xxl);
    column->setSpacing(theme::spacing::lg);
    auto* icon = new QLabel(body);
    icon->setPixmap(iconPixmap(Icon::People, theme::color(theme::Role::Accent), 48, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    QLabel* headline = themedLabel(QStringLiteral("Before you enter The Case"),
                                   theme::uiFont(24, QFont::Bold), theme::Role::Text, body);
    headline->setAlignment(Qt::AlignCenter);
    column->addWidget(headline);
    QLabel* text =
        mutedNote(QStringLiteral("DADAV is a venue, not a party to member arrangements. We never handle "
                                 "the money or verify identity, ownership, authenticity, condition, "
                                 "legality, payment, shipping, or returns."),
                  body);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* read = new QPushButton(QStringLiteral("Read Terms section 5"), body);
    read->setObjectName(QStringLiteral("caseTermsRead"));
    read->setAccessibleName(QStringLiteral("Read Terms section 5"));
    theme::setVariant(*read, QStringLiteral("text"));
    connect(read, &QPushButton::clicked, this, [this] {
        runDetached(openDadavBrowser(this, AppConfig::current().siteUrl + QStringLiteral("/terms")),
                    QStringLiteral("Case terms page"));
    });
    column->addWidget(read, 0, Qt::AlignCenter);
    m_agree = new QCheckBox(
        QStringLiteral("I agree that any sale, trade, loan, or dispute is between the members involved."),
        body);
    m_agree->setObjectName(QStringLiteral("caseTermsAgree"));
    m_agree->setAccessibleName(m_agree->text());
    connect(m_agree, &QCheckBox::toggled, m_consent, &CaseTermsConsent::setAgreed);
    column->addWidget(m_agree);
    m_accept = new QPushButton(QStringLiteral("Agree & enter The Case"), body);
    m_accept->setObjectName(QStringLiteral("caseTermsAccept"));
    m_accept->setAccessibleName(QStringLiteral("Agree & enter The Case"));
    m_accept->setMinimumHeight(44);
    connect(m_accept, &QPushButton::clicked, this,
            [this] { runDetached(m_consent->accept(), QStringLiteral("Accept Case terms")); });
    column->addWidget(m_accept);
    m_spinner = busyBar(body, QStringLiteral("caseTermsAccepting"), QStringLiteral("Recording acceptance"));
    column->addWidget(m_spinner);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    connect(m_consent, &CaseTermsConsent::changed, this, &CaseTermsConsentPage::render);
    connect(m_consent, &CaseTermsConsent::snackBar, this,
            [this](const QString& text) { caseSnack(this, text); });
    render();
}

// Derives the three widgets from m_consent and keeps no state of its own, so it can run at any
// time after construction. While a submission runs the box is locked, which stops the member from
// changing the agreement under a request already sent, and the busy bar shows.
void CaseTermsConsentPage::render() {
    m_agree->setEnabled(!m_consent->submitting());
    m_accept->setEnabled(m_consent->canAccept());
    m_spinner->setVisible(m_consent->submitting());
}

// Takes the factory by value and moves it into m_makePage, since it is called later from render(),
// possibly long after the caller's scope has ended.
CaseTermsGate::CaseTermsGate(ProviderContainer& container, PageFactory page, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_makePage(std::move(page)) {
    setObjectName(QStringLiteral("caseTermsGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    // Created without a parent; the stack takes ownership when it is added below.
    m_loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(m_loading);
    (void)addCentredLoading(*loadingColumn, m_loading, QStringLiteral("caseTermsLoading"));
    m_stack->addWidget(m_loading);
    // Both arguments are ignored because render() reads the current value itself. The gate is
    // passed as the listener's owner, and the direct call after it picks the starting page without
    // waiting for a change.
    container.listen(this, caseTermsAcceptedProvider, [this](const auto&, const auto&) { render(); });
    render();
}

// Chooses the page from the provider's state and may run any number of times, since pages are
// created once and then reused. A first load gives the spinner, a settled true the board, and a
// settled false or an error the consent page.
void CaseTermsGate::render() {
    const AsyncValue<bool> accepted = m_container.read(caseTermsAcceptedProvider);
    // Only a load with nothing known yet gets the spinner. A refresh that still carries an earlier
    // value or error falls through, so a member who is reading the consent page is not thrown back
    // to a spinner.
    if (accepted.isLoading() && !accepted.hasValue() && !accepted.hasError()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    // A value still being refreshed doesn't open the gate, even if it is true; it has to settle
    // first.
    const bool open = !accepted.isLoading() && accepted.isData() && accepted.value();
    if (open) {
        // m_page is a QPointer, so it turns null if the page is destroyed, and the factory then
        // runs again. Otherwise the same page returns with its state after the consent page has
        // covered it.
        if (!m_page) {
            m_page = m_makePage(m_stack);
            m_stack->addWidget(m_page);
        }
        m_stack->setCurrentWidget(m_page);
        return;
    }
    // Without this check, a refresh of an accepted state would reach the lines below and cover the
    // open board with the consent page until the answer came.
    if (accepted.isLoading() && m_page)
        return; // a refresh keeps the page it shows
    // Reached when the terms are not accepted, when reading them failed, or when a refresh runs
    // before a board page was ever built. An open board is hidden here, not deleted.
    if (!m_consentPage) {
        m_consentPage = new CaseTermsConsentPage(m_container, m_stack);
        m_stack->addWidget(m_consentPage);
    }
    m_stack->setCurrentWidget(m_consentPage);
}

} // namespace dadav
