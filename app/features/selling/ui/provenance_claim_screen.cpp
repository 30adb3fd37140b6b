// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/provenance_claim_screen.h"

#include "core/async/detached.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/selling/flows/provenance_claim_controller.h"
#include "shared/ambient_glow.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace dadav {

using namespace provenance_claim_text;

// Shows one hand-off claim as a page that is rebuilt whenever the controller reports `changed`.
// The constructor lays out the lasting frame, a glow behind a scrolled column, then creates the
// controller, and `render` fills the column with one of three views: a loading bar, a dead end or
// the claim card. Clicks go to the controller as `back` or `press`, and their effect comes back
// through `changed`. The controller has to exist before `render` runs, since the first thing that
// does is read it.
ProvenanceClaimScreen::ProvenanceClaimScreen(ProviderContainer& container, QString token, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("ProvenanceClaimScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        460, QMargins(theme::spacing::xxl, theme::spacing::xxxl, theme::spacing::xxl, theme::spacing::xxl),
        this);
    outer->addWidget(scroll.scroll);
    m_host = scroll.column;
    // The queued move below runs on a later event-loop turn, when the screen may be destroyed;
    // this pointer then reads as null and the move is dropped.
    QPointer<ProvenanceClaimScreen> self(this);
    // Leaving destroys the screen, so the move waits for the click to be handled.
    m_controller =
        std::make_unique<ProvenanceClaimController>(container, std::move(token), [self](const QString& to) {
            QTimer::singleShot(0, [self, to] {
                if (!self)
                    return;
                // The empty pointer is the fallback, so without a router to read the move does
                // nothing.
                if (const auto router = readOr(self->m_container, routerProvider, std::shared_ptr<Router>()))
                    router->go(to);
            });
        });
    // Connected after the controller is built, so the state it starts in is drawn by the direct
    // `render` call that follows.
    connect(m_controller.get(), &ProvenanceClaimController::changed, this, &ProvenanceClaimScreen::render);
    render();
}

// Defined here because the header only forward-declares the controller, and `unique_ptr` needs the
// complete type to delete it.
ProvenanceClaimScreen::~ProvenanceClaimScreen() = default;

// The order of the checks picks the view: loading hides the rest, a dead end comes next, and the
// claim card is what remains. Labels and buttons are created anew on each call, so don't keep
// pointers to them between renders.
void ProvenanceClaimScreen::render() {
    ProvenanceClaimController& c = *m_controller;
    // Has to come before `m_content` is read: the new widgets below take that content widget as
    // their parent.
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    QWidget* content = m_content;
    if (c.loading()) {
        auto* ring = busyBar(content, QStringLiteral("claimLoading"), QStringLiteral("Loading the hand-off"));
        ring->setFixedWidth(120);
        column->addWidget(ring, 0, Qt::AlignCenter);
        column->addStretch(1);
        return;
    }
    if (const std::optional<ClaimDeadEnd> dead = c.deadEnd()) {
        auto* panel = new GlassPanel(content);
        panel->setObjectName(QStringLiteral("claimDeadEnd"));
        auto* body = new QWidget(panel);
        panel->setChild(body);
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(theme::spacing::md);
        inner->addWidget(themedLabel(dead->title, theme::uiFont(24, QFont::DemiBold), theme::Role::Text, body,
                                     QStringLiteral("claimDeadEndTitle")));
        inner->addWidget(mutedNote(dead->message, body, QStringLiteral("claimDeadEndMessage")));
        auto* back = new QPushButton(kBack, body);
        back->setObjectName(QStringLiteral("claimBack"));
        back->setAccessibleName(kBack);
        theme::setVariant(*back, QStringLiteral("text"));
        connect(back, &QPushButton::clicked, this, [this] { m_controller->back(); });
        inner->addWidget(back, 0, Qt::AlignLeft);
        column->addWidget(panel);
        column->addStretch(1);
        return;
    }
    const std::optional<ProvenanceClaimPreview> preview = c.preview();
    auto* hero = new HeroCard(AmbientGlow::defaultFirst(), theme::spacing::xl, content);
    hero->setObjectName(QStringLiteral("claimCard"));
    auto* body = new QWidget(hero);
    hero->setChild(body);
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(theme::spacing::md);
    inner->addWidget(new SectionLabel(kCaption, theme::color(theme::Role::Accent), body));
    // The card can be drawn without a preview; the title is then empty instead of reading an empty
    // optional.
    inner->addWidget(themedLabel(preview ? preview->title() : QString(), theme::uiFont(24, QFont::DemiBold),
                                 theme::Role::Text, body, QStringLiteral("claimTitle")));
    inner->addWidget(themedLabel(c.detailLine(), theme::monoFont(12), theme::Role::MutedText, body,
                                 QStringLiteral("claimDetail")));
    inner->addWidget(plainLabel(kExplainer, body, QStringLiteral("claimExplainer")));
    auto* button = new QPushButton(c.buttonText(), body);
    button->setObjectName(QStringLiteral("claimButton"));
    button->setAccessibleName(c.buttonText());
    // Disabled while the controller is busy, so a second click can't start another claim; a later
    // render enables it again.
    button->setEnabled(!c.busy());
    button->setDefault(true);
    // `press` returns a task and a click handler can't await it, so it is run detached.
    connect(button, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->press(), QStringLiteral("provenance claim")); });
    inner->addWidget(button);
    if (!c.signedIn())
        inner->addWidget(mutedNote(kAccountNote, body, QStringLiteral("claimAccountNote")));
    // A failed claim keeps the card and its button and adds the reason beneath, so the visitor can
    // try again.
    if (!c.error().isEmpty())
        inner->addWidget(themedLabel(c.error(), theme::uiFont(13), theme::Role::Error, body,
                                     QStringLiteral("claimError")));
    column->addWidget(hero);
    column->addStretch(1);
}

} // namespace dadav
