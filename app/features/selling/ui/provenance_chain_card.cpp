// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/provenance_chain_card.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/selling/flows/provenance_chain_controller.h"
#include "shared/dadav_dialog.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/share_link_dialog.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Draws an item's ownership record and, for its owner, the controls to hand it on.
// ProvenanceChainController holds the state; on its changed signal, render replaces the content
// and builds it again from the controller's current values. Clicks go back to the controller, with
// asynchronous work started detached, so results reach the card through the controller's state and
// not as return values. When the account changes, restart puts a new controller in place and
// renders at once.
const QString kClosing = QStringLiteral(
    "An ownership record shows where a piece has been, based on what its owners recorded. It is not a "
    "certificate of authenticity and does not verify that a physical item matches this record.");

// Lays out one event: a dot coloured by confidence, then kind and date side by side, the actor
// beneath, and up to two notes. The notes are optional, and a missing one leaves no gap.
QWidget* eventRow(const ProvenanceEvent& event, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("provenanceEvent"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, theme::spacing::xs, 0, theme::spacing::xs);
    line->setSpacing(theme::spacing::md);
    auto* dot = new QFrame(row);
    dot->setFixedSize(8, 8);
    // A radius of 4 is half the frame's 8, which turns the square into a round dot.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg(provenanceConfidenceColour(confidenceOf(event))));
    line->addWidget(dot, 0, Qt::AlignTop | Qt::AlignHCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(theme::spacing::xxs);
    auto* first = new QHBoxLayout;
    auto* kind = themedLabel(provenanceKindLabel(event), theme::uiFont(14, QFont::DemiBold),
                             theme::Role::Text, row, QStringLiteral("provenanceEventKind"));
    first->addWidget(kind, 1);
    auto* date = themedLabel(provenanceEventDate(event), theme::monoFont(11), theme::Role::MutedText, row,
                             QStringLiteral("provenanceEventDate"));
    // Kept on one line, so that a long kind, which has the row's stretch, gives way and not the
    // date.
    date->setWordWrap(false);
    first->addWidget(date, 0, Qt::AlignRight | Qt::AlignTop);
    text->addLayout(first);
    text->addWidget(plainLabel(provenanceActorLine(event), row, QStringLiteral("provenanceEventActor"),
                               QStringLiteral("muted")));
    // Goes by presence alone: an event that comes without a reference gets no private line.
    if (event.counterpartyRef)
        text->addWidget(plainLabel(
            QStringLiteral("Your note: ") + *event.counterpartyRef + QStringLiteral(" (private to you)"), row,
            QStringLiteral("provenanceEventPrivateNote"), QStringLiteral("muted")));
    if (event.note)
        text->addWidget(plainLabel(*event.note, row, QStringLiteral("provenanceEventNote")));
    line->addLayout(text, 1);
    return row;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    theme::setVariant(*line, QStringLiteral("divider"));
    return line;
}

// Asks before the links are cancelled. The false and true given with the buttons are the answers
// read back at the end.
QCoro::Task<bool> askCancelLinks(QWidget* context) {
    DialogContent content{.title = QStringLiteral("Cancel unclaimed hand-off links?"),
                          .message = QStringLiteral(
                              "Buyers will no longer be able to claim these links. Recorded history stays.")};
    content.buttons.push_back({QStringLiteral("Keep links"), QStringLiteral("provenanceKeepLinks"), false,
                               DialogButton::Kind::Text});
    content.buttons.push_back({QStringLiteral("Cancel links"), QStringLiteral("provenanceCancelLinks"), true,
                               DialogButton::Kind::Destructive});
    // Button 0 is "Keep links", so the default choice changes nothing.
    content.defaultButton = 0;
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    // A dialog closed without a result counts as keeping the links, because the empty result gives
    // false before toBool is reached.
    co_return result && result->toBool();
}

} // namespace

// Builds just the frame that outlives a render: the outer layout, the glass panel and the column.
// Everything the user reads is put into that column by render.
ProvenanceChainCard::ProvenanceChainCard(ProviderContainer& container, Knife item, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_item(std::move(item)) {
    setObjectName(QStringLiteral("provenanceChainCard"));
    setAccessibleName(QStringLiteral("Ownership record"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(this);
    outer->addWidget(panel);
    auto* body = new QWidget(panel);
    panel->setChild(body);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Comes last because restart renders straight away and needs m_column.
    restart();
}

// Defaulted here and not in the header, where the controller is only forward declared: the
// unique_ptr needs the complete type to delete it.
ProvenanceChainCard::~ProvenanceChainCard() = default;

// Assigning the new controller destroys the old one, and Qt drops the old one's connections with
// it, so both signals have to be connected again each time. m_item is kept in the card so that
// each new controller can start from it.
void ProvenanceChainCard::restart() {
    m_controller = std::make_unique<ProvenanceChainController>(m_container, m_item);
    connect(m_controller.get(), &ProvenanceChainController::changed, this, &ProvenanceChainCard::render);
    // Queued: the controller that reports the change is replaced, not destroyed inside its signal.
    connect(m_controller.get(), &ProvenanceChainController::accountChanged, this,
            &ProvenanceChainCard::restart, Qt::QueuedConnection);
    // Shows the new controller's first state without waiting for a changed signal, so the former
    // account's content does not linger.
    render();
}

// Rebuilds the whole content in order: header, record, owner's section, closing note. It runs on
// the controller's changed signal, so code added here should read state and not alter it, or it
// could end up calling itself.
void ProvenanceChainCard::render() {
    ProvenanceChainController& c = *m_controller;
    QVBoxLayout* column = replacePageContent(m_content, *m_column, this);
    column->setSpacing(theme::spacing::sm);
    // Read after the replacement, as the widgets below need the new content widget for a parent
    // and not the one just removed.
    QWidget* content = m_content;

    auto* header = new QHBoxLayout;
    header->addWidget(
        new SectionLabel(QStringLiteral("OWNERSHIP RECORD"), theme::color(theme::Role::Accent), content), 1);
    // Without a summary the section label has the header row to itself.
    if (const std::optional<QString> summary = c.summary()) {
        auto* label = themedLabel(*summary, theme::monoFont(11), theme::Role::MutedText, content,
                                  QStringLiteral("provenanceSummary"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        header->addWidget(label, 1);
    }
    column->addLayout(header);

    // The three states exclude each other: a busy bar, an error line, or the events. A loaded
    // record with no events shows the empty note, and the loop then adds nothing.
    switch (c.recordState()) {
    case ProvenanceChainController::RecordState::Loading: {
        auto* ring = busyBar(content, QStringLiteral("provenanceLoading"),
                             QStringLiteral("Loading the ownership record"));
        ring->setFixedWidth(96);
        column->addWidget(ring, 0, Qt::AlignLeft);
        break;
    }
    case ProvenanceChainController::RecordState::Failed:
        column->addWidget(plainLabel(QStringLiteral("Ownership record unavailable: ") + c.recordError(),
                                     content, QStringLiteral("provenanceError"), QStringLiteral("error")));
        break;
    case ProvenanceChainController::RecordState::Loaded:
        if (c.events().empty())
            column->addWidget(
                mutedNote(provenance_chain_text::kEmpty, content, QStringLiteral("provenanceEmpty")));
        for (const ProvenanceEvent& event : c.events())
            column->addWidget(eventRow(event, content));
        break;
    }

    // Stands outside the switch, so the owner gets these controls even while the record is loading
    // or after it failed. Other viewers go straight to the closing note.
    if (c.owner()) {
        column->addWidget(divider(content));
        // One or the other: without a transfer the owner can start a hand-off, and with one the
        // link takes that button's place.
        if (!c.transfer()) {
            auto* handOff = new QPushButton(
                c.busy() ? QStringLiteral("Working\u2026")
                         : QStringLiteral("Sold to another DADAV member? Pass the chain to them"),
                content);
            handOff->setObjectName(QStringLiteral("provenanceHandOff"));
            handOff->setAccessibleName(QStringLiteral("Pass the chain to the buyer"));
            // Disabled while the controller is busy, so a second click cannot start another
            // hand-off during the first.
            handOff->setEnabled(!c.busy());
            // Uses m_controller at the time of the click and not c, which is a local reference
            // belonging to this render.
            connect(handOff, &QPushButton::clicked, this, [this] {
                runDetached(m_controller->recordHandOff(), QStringLiteral("provenance hand-off"));
            });
            column->addWidget(handOff);
            column->addWidget(mutedNote(
                QStringLiteral("Creates a claim link for the buyer. What you paid or sold it for is "
                               "never shared \u2014 only that it changed hands."),
                content, QStringLiteral("provenanceHandOffNote")));
        } else {
            column->addWidget(new SectionLabel(QStringLiteral("SEND THIS TO THE BUYER"), content));
            auto* link = themedLabel(c.transfer()->webLink, theme::monoFont(13), theme::Role::Text, content,
                                     QStringLiteral("provenanceLink"));
            // Lets the owner select the link by mouse or keyboard, without needing the Copy
            // button.
            link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            column->addWidget(link);
            auto* buttons = new QHBoxLayout;
            // The label and the icon below both follow copied(), so the "Copied" state survives a
            // rebuild and ends when the controller says so.
            auto* copy =
                new QPushButton(c.copied() ? QStringLiteral("Copied") : QStringLiteral("Copy"), content);
            copy->setObjectName(QStringLiteral("provenanceCopy"));
            copy->setAccessibleName(QStringLiteral("Copy the claim link"));
            theme::setVariant(*copy, QStringLiteral("outlined"));
            if (c.copied())
                copy->setIcon(makeIcon(Icon::Check, theme::color(theme::Role::Accent), 16));
            else
                copy->setIcon(makeIcon(Icon::Link, theme::color(theme::Role::Accent), 16));
            copy->setEnabled(!c.busy());
            // The controller gets the clipboard as a callback, which leaves the GUI call here and
            // the choice of text to the controller.
            connect(copy, &QPushButton::clicked, this, [this] {
                m_controller->copyLink(
                    [](const QString& text) { QGuiApplication::clipboard()->setText(text); });
            });
            auto* share = new QPushButton(QStringLiteral("Share"), content);
            share->setObjectName(QStringLiteral("provenanceShare"));
            share->setAccessibleName(QStringLiteral("Share the claim link"));
            theme::setVariant(*share, QStringLiteral("outlined"));
            share->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 16));
            share->setEnabled(!c.busy());
            connect(share, &QPushButton::clicked, this, [this] {
                // The card's own rectangle in screen coordinates: a card of 400 by 300 with its
                // corner at (100, 200) on the screen gives a rectangle of that size at that point.
                const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
                const std::optional<ShareRequest> request = m_controller->shareLink(anchor);
                // The controller may have nothing to share, and the click then does nothing.
                if (request)
                    runDetached(m_container.read(shareServiceProvider)->share(this, *request),
                                QStringLiteral("provenance share"));
            });
            buttons->addWidget(copy, 1);
            buttons->addWidget(share, 1);
            column->addLayout(buttons);
            column->addWidget(mutedNote(
                QStringLiteral("Good for 90 days. They do not need a DADAV account yet; claiming "
                               "creates one. Until claimed, the hand-off is recorded by you alone."),
                content, QStringLiteral("provenanceLinkNote")));
        }
        // Asked separately from transfer(), so the cancel button can also appear beside the
        // hand-off button when no link is on show.
        if (c.canCancel()) {
            auto* cancel = new QPushButton(QStringLiteral("Cancel unclaimed hand-off links"), content);
            cancel->setObjectName(QStringLiteral("provenanceCancel"));
            cancel->setAccessibleName(QStringLiteral("Cancel unclaimed hand-off links"));
            theme::setVariant(*cancel, QStringLiteral("text"));
            cancel->setEnabled(!c.busy());
            connect(cancel, &QPushButton::clicked, this, [this] {
                // The controller calls back for the answer, and the card may be gone by then. The
                // guard then reads null and the answer is false, the same as keeping the links.
                QPointer<ProvenanceChainCard> self(this);
                runDetached(m_controller->cancelLinks([self]() -> QCoro::Task<bool> {
                    if (!self)
                        co_return false;
                    co_return co_await askCancelLinks(self);
                }),
                            QStringLiteral("provenance cancel"));
            });
            column->addWidget(cancel, 0, Qt::AlignLeft);
        }
        // Notice and error are tested one by one, so both can show together. They sit inside the
        // owner's section, and other viewers see neither.
        if (!c.notice().isEmpty())
            column->addWidget(themedLabel(c.notice(), theme::uiFont(12), theme::Role::Accent, content,
                                          QStringLiteral("provenanceNotice")));
        if (!c.error().isEmpty())
            column->addWidget(themedLabel(c.error(), theme::uiFont(12), theme::Role::Error, content,
                                          QStringLiteral("provenanceHandOffError")));
    }
    // Outside the branches above, so the disclaimer closes the card in each state and for each
    // viewer.
    column->addWidget(mutedNote(kClosing, content, QStringLiteral("provenanceDisclaimer")));
}

} // namespace dadav
