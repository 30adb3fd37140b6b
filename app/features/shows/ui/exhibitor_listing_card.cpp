// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/exhibitor_listing_card.h"

#include "core/theme/theme.h"
#include "features/shows/ui/shows_ui_parts.h"
#include "shared/page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QColor kPendingAmber{0xFF, 0xAB, 0x00};

// Missing text and text of nothing but spaces count the same, so a blank booth number does not
// leave a lone "BOOTH" on the card. After a true result the optional can be dereferenced.
bool filled(const std::optional<QString>& text) {
    return text && !text->trimmed().isEmpty();
}

} // namespace

// Builds the card once from the listing. Parts without content are left out instead of hidden, so
// showing a changed listing takes a new card. The caller decides who may do what by the actions it
// fills in.
ExhibitorListingCard::ExhibitorListingCard(ProviderContainer& container, ExhibitorListing listing,
                                           Actions actions, UrlOpener opener, QWidget* parent)
    : GlassPanel(parent)
    , m_listing(std::move(listing)) {
    setObjectName(QStringLiteral("exhibitorListingCard"));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    if (filled(m_listing.boothNumber)) {
        QLabel* booth =
            themedLabel(QStringLiteral("BOOTH ") + *m_listing.boothNumber, theme::monoFont(11, QFont::Bold),
                        theme::Role::Accent, this, QStringLiteral("listingBooth"));
        // A QLabel guesses the format by default, so text that looks like markup would be rendered
        // as such. The booth and the name come from the listing and are shown as typed.
        booth->setTextFormat(Qt::PlainText);
        column->addWidget(booth);
    }
    auto* nameRow = new QHBoxLayout;
    QLabel* name = themedLabel(m_listing.displayName, theme::uiFont(16, QFont::Bold), theme::Role::Text, this,
                               QStringLiteral("listingName"));
    name->setTextFormat(Qt::PlainText);
    // The stretch gives the name the spare width and keeps the badge at the right edge.
    nameRow->addWidget(name, 1);
    if (!m_listing.isApproved()) {
        auto* pending = new QLabel(QStringLiteral("PENDING REVIEW"), this);
        pending->setObjectName(QStringLiteral("listingPending"));
        pending->setFont(theme::monoFont(10, QFont::Bold));
        pending->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 6px; "
                                              "padding: 2px 6px; }")
                                   .arg(kPendingAmber.name()));
        nameRow->addWidget(pending, 0, Qt::AlignTop);
    }
    // The labels were created with the card as parent. Joining the content's layout moves them to
    // the content widget, which is what setChild hands over at the end.
    column->addLayout(nameRow);
    if (filled(m_listing.blurb))
        column->addWidget(
            plainLabel(*m_listing.blurb, this, QStringLiteral("listingBlurb"), QStringLiteral("muted")));
    if (filled(m_listing.linkUrl)) {
        QPushButton* visit = showsButton(QStringLiteral("listingVisit"), QStringLiteral("Visit exhibitor"),
                                         Icon::OpenInNew, QStringLiteral("text"), this);
        // The handler keeps its own copy of the link and of the opener, but only a reference to
        // the container, which must therefore outlive the card.
        const QString link = *m_listing.linkUrl;
        connect(visit, &QPushButton::clicked, this,
                [&container, link, opener] { openShowsLink(container, link, opener); });
        column->addWidget(visit, 0, Qt::AlignLeft);
    }
    // An empty function means that the action is not offered. With only report set, the card gets
    // the divider and a single Report button; with none, it gets neither divider nor row.
    if (actions.edit || actions.remove || actions.report) {
        auto* divider = new QFrame(this);
        theme::setVariant(*divider, QStringLiteral("divider"));
        column->addWidget(divider);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // Without a colour the button keeps the look of its text variant, as Edit does. The action
        // moves into the connection, which ends when the card or the button is destroyed.
        const auto add = [this, row](const QString& key, const QString& label, Icon icon,
                                     std::optional<QColor> colour, std::function<void()> action) {
            QPushButton* button = showsButton(key, label, icon, QStringLiteral("text"), this);
            if (colour)
                tintShowsButton(*button, *colour, icon);
            connect(button, &QPushButton::clicked, this, std::move(action));
            row->addWidget(button);
        };
        if (actions.edit)
            add(QStringLiteral("listingEdit"), QStringLiteral("Edit"), Icon::EditOutlined, std::nullopt,
                actions.edit);
        if (actions.remove)
            add(QStringLiteral("listingDelete"), QStringLiteral("Delete"), Icon::Delete,
                theme::color(theme::Role::Error), actions.remove);
        if (actions.report)
            add(QStringLiteral("listingReport"), QStringLiteral("Report"), Icon::FlagOutlined,
                theme::color(theme::Role::MutedText), actions.report);
        column->addLayout(row);
    }
    // Comes last, when the content is complete.
    setChild(content);
}

} // namespace dadav
