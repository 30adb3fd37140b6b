// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_share_sheet_view.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/wishlist/ui/wishlist_card.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_share_sheet.h"
#include "shared/bottom_sheet.h"
#include "shared/icons.h"
#include "shared/snack_bar.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QColor kRemoveRed(0xFF, 0x52, 0x52);
// Used twice and has to agree: each found row is fixed to this height, and render() sizes the box
// by multiplying it with the number of rows. Five rows take 180 points plus margins and border;
// six would take 216 and are cut to the limit of 200, from where the box scrolls.
constexpr int kFoundRowHeight = 36;

// Each arg() call fills every occurrence of the lowest marker left, so %2 to %4 serve both the
// background and the border. For the colour 255, 82, 82 the text becomes "#ff5252", and both
// rgba() values start with 255, 82, 82.
QString pillStyle(const QColor& colour) {
    return QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 0.12); border: 1px solid "
                          "rgba(%2, %3, %4, 0.5);"
                          " border-radius: 10px; padding: 2px 8px; }")
        .arg(colour.name())
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}

// The key becomes the object name, by which tests and style sheets find the label.
QLabel* textLabel(const QString& key, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    return label;
}

// Empties a layout by taking its first item until none is left; an empty layout is left as it is.
// render() calls this before it builds the rows anew.
void clearRows(QVBoxLayout* rows) {
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later, since it may be the sender of the click being handled; out of sight and
            // nameless until then.
            widget->hide();
            // render() adds new rows under the same names in the same pass, so a lookup by name
            // must not find the old one that still waits for deletion.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller. Deleting it frees only the layout's wrapper,
        // not the widget.
        delete item;
    }
}

} // namespace

// Builds the fixed controls once with empty texts, and leaves everything that depends on state to
// render(). The container is kept by reference and must outlive the sheet.
WishlistShareSheet::WishlistShareSheet(ProviderContainer& container, const Wishlist& list, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("wishlistShareSheet"));
    // Without a haptics provider this is a null pointer, which the copy handler checks for.
    const auto haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    // The controller gets its own copy of what it needs from the container, plus a callback that
    // invalidates the lists' provider, so that screens showing the lists can pick up a change made
    // here. The callback holds the container by reference.
    m_controller = new WishlistShareController(
        list, container.read(wishlistRepositoryProvider), AppConfig::current().siteUrl, Clock::system(),
        haptics, [&container] { container.invalidate(wishlistListsProvider); }, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(theme::spacing::xl, theme::spacing::sm, theme::spacing::xl,
                               theme::spacing::xl);
    column->setSpacing(theme::spacing::md);
    auto* title =
        textLabel(QStringLiteral("wishlistShareTitle"), QStringLiteral("Share \"%1\"").arg(list.name), this);
    title->setFont(theme::uiFont(18, QFont::Bold));
    title->setWordWrap(true);
    column->addWidget(title);

    auto* visibility = new QHBoxLayout;
    visibility->setSpacing(theme::spacing::sm);
    m_pill = textLabel(QStringLiteral("wishlistSharePill"), QString(), this);
    m_note = textLabel(QStringLiteral("wishlistShareNote"), QString(), this);
    theme::setVariant(*m_note, QStringLiteral("muted"));
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("wishlistShareToggle"));
    theme::setVariant(*m_toggle, QStringLiteral("text"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    visibility->addWidget(m_pill);
    // The stretch gives the note all the spare width, which keeps the toggle at the right edge.
    visibility->addWidget(m_note, 1);
    visibility->addWidget(m_toggle);
    column->addLayout(visibility);
    // A click handler can't await, so the task runs detached under a label. render() disables the
    // button while the state is busy, which stops a second toggle from starting on top of the
    // first.
    connect(m_toggle, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->toggleVisibility(), QStringLiteral("wishlist visibility")); });

    m_linkBox = new QFrame(this);
    m_linkBox->setObjectName(QStringLiteral("wishlistShareLinkBox"));
    // The selector names the box itself; a bare border rule would also be inherited by the label
    // and button inside.
    m_linkBox->setStyleSheet(
        QStringLiteral("#wishlistShareLinkBox { border: 1px solid #272C38; border-radius: 10px; }"));
    auto* linkRow = new QHBoxLayout(m_linkBox);
    linkRow->setContentsMargins(theme::spacing::md, theme::spacing::xs, theme::spacing::xs,
                                theme::spacing::xs);
    m_link = textLabel(QStringLiteral("wishlistShareLink"), QString(), m_linkBox);
    m_link->setFont(theme::monoFont(12));
    // Together with the Ignored policy this keeps a long link from widening the sheet: the label
    // takes whatever width the row has left, and render() shortens the text to fit.
    m_link->setMinimumWidth(1);
    m_link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* copy = new QPushButton(makeIcon(Icon::Link, theme::color(theme::Role::Accent), 16),
                                 QStringLiteral("Copy"), m_linkBox);
    copy->setObjectName(QStringLiteral("wishlistShareCopy"));
    theme::setVariant(*copy, QStringLiteral("text"));
    linkRow->addWidget(m_link, 1);
    linkRow->addWidget(copy);
    column->addWidget(m_linkBox);
    connect(copy, &QPushButton::clicked, this, [this, haptics] {
        // Copies the full address from the state, since the label may hold only a shortened one.
        if (const auto& url = m_controller->state().url)
            QGuiApplication::clipboard()->setText(*url);
        if (haptics)
            haptics->selectionClick();
        showSnackBar(this, SnackBarRequest{.text = QStringLiteral("Link copied"),
                                           .duration = std::chrono::seconds(1)});
    });

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #272C38;"));
    column->addWidget(divider);
    auto* caption =
        textLabel(QStringLiteral("wishlistShareCaption"), QStringLiteral("Share with a DADAV user"), this);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(kWishlistCyan.name()));
    caption->setFont(theme::uiFont(13, QFont::DemiBold));
    column->addWidget(caption);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("wishlistShareSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search by handle\u2026"));
    m_search->setAccessibleName(QStringLiteral("Search by handle"));
    m_search->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 16),
                        QLineEdit::LeadingPosition);
    column->addWidget(m_search);
    // textEdited fires for the member's typing only, not for setText() or clear(). The field can
    // thus be updated from the state without starting another search.
    connect(m_search, &QLineEdit::textEdited, m_controller, &WishlistShareController::setSearchText);
    // Empties the field even if no render follows.
    connect(m_controller, &WishlistShareController::searchCleared, m_search, &QLineEdit::clear);

    auto* foundScroll = new QScrollArea(this);
    foundScroll->setObjectName(QStringLiteral("wishlistShareFound"));
    // Lets the body follow the width of the scroll area, so that rows fill it from side to side.
    foundScroll->setWidgetResizable(true);
    foundScroll->setStyleSheet(
        QStringLiteral("#wishlistShareFound { border: 1px solid #272C38; border-radius: 10px; }"));
    // Kept as a plain widget, as render() needs only its visibility and height.
    m_found = foundScroll;
    // Created without a parent; setWidget() below makes the scroll area its owner.
    auto* foundBody = new QWidget;
    m_foundRows = new QVBoxLayout(foundBody);
    m_foundRows->setContentsMargins(theme::spacing::xs, theme::spacing::xs, theme::spacing::xs,
                                    theme::spacing::xs);
    m_foundRows->setSpacing(0);
    foundScroll->setWidget(foundBody);
    column->addWidget(foundScroll);

    m_count = textLabel(QStringLiteral("wishlistShareCount"), QString(), this);
    m_count->setFont(theme::uiFont(13, QFont::DemiBold));
    column->addWidget(m_count);
    m_recipients = new QVBoxLayout;
    m_recipients->setSpacing(theme::spacing::xs);
    column->addLayout(m_recipients);
    column->addStretch(1);

    // Connected before loadRecipients() starts, so that none of its changes is missed. The direct
    // render() call shows the initial state while the recipients are still on their way.
    connect(m_controller, &WishlistShareController::changed, this, &WishlistShareSheet::render);
    render();
    runDetached(m_controller->loadRecipients(), QStringLiteral("wishlist recipients"));
}

// This body runs before QWidget's destructor deletes the children, so the controller is told to
// close while the labels and rows that render() writes to still exist.
WishlistShareSheet::~WishlistShareSheet() {
    m_controller->close();
}

// Brings every control in line with the controller's state. It keeps nothing from the previous
// pass apart from the fixed controls, so it may run as often as `changed` fires; both row lists
// are thrown away and rebuilt each time.
void WishlistShareSheet::render() {
    const WishlistShareState& state = m_controller->state();
    const bool shown = state.isPublic();
    m_pill->setText(shown ? QStringLiteral("\U0001F310 Public") : QStringLiteral("\U0001F512 Private"));
    m_pill->setStyleSheet(pillStyle(shown ? kWishlistCyan : kWishlistGrey));
    m_note->setText(shown ? QStringLiteral("Anyone with the link can view")
                          : QStringLiteral("Only you and people you share with"));
    m_toggle->setText(shown ? QStringLiteral("Make private") : QStringLiteral("Make public"));
    m_toggle->setAccessibleName(m_toggle->text());
    m_toggle->setEnabled(!state.busy);
    // Both conditions are needed: a private list hides the link even if the state still holds an
    // address.
    m_linkBox->setVisible(shown && state.url);
    // The label may not have been laid out yet on the first pass, so at least 120 points are
    // assumed: a width of 1 gives 120, a width of 300 stays 300. The tooltip keeps the address in
    // full.
    if (state.url) {
        m_link->setText(
            m_link->fontMetrics().elidedText(*state.url, Qt::ElideRight, qMax(120, m_link->width())));
        m_link->setToolTip(*state.url);
    }
    // setText() moves the cursor to the end and drops the selection, so it is skipped when the
    // text already matches, as it does while the member is typing.
    if (m_search->text() != state.searchText)
        m_search->setText(state.searchText);

    clearRows(m_foundRows);
    m_found->setVisible(!state.found.empty());
    for (const Json& found : state.found) {
        // A search result carries its id under "id", whereas a recipient further down uses
        // "user_id". A missing key gives an empty string.
        const QString id = QString::fromStdString(found.value("id", std::string()));
        const bool shared = state.isRecipient(found);
        // The parent is only provisional: adding the row to m_foundRows moves it into the scroll
        // area's body.
        auto* row = new QPushButton(m_found);
        row->setObjectName(QStringLiteral("wishlistShareFound-") + id);
        row->setFlat(true);
        row->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; }"
                           " QPushButton:hover, QPushButton:focus { background: #1E222C; }"));
        row->setCursor(shared ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The name and mark are separate labels inside the button, so the button needs a spoken
        // text of its own, such as "Ben  @ben, shared".
        row->setAccessibleName(wishlistMemberLabel(found) +
                               (shared ? QStringLiteral(", shared") : QString()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(theme::spacing::sm, theme::spacing::xs, theme::spacing::sm,
                                 theme::spacing::xs);
        auto* name = new QLabel(wishlistMemberLabel(found), row);
        // Mouse events pass through to the button, so that the whole row reacts as one, with its
        // hover colour and cursor.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        auto* mark = new QLabel(shared ? QStringLiteral("\u2713") : QStringLiteral("+ share"), row);
        mark->setStyleSheet(QStringLiteral("color: %1;").arg(kWishlistCyan.name()));
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(mark);
        row->setFixedHeight(kFoundRowHeight);
        // A member who already has the list gets a tick and no handler. The handler copies
        // `found`, because the next render() may replace the vector it refers to.
        if (!shared)
            connect(row, &QPushButton::clicked, this, [this, found] {
                runDetached(m_controller->add(found), QStringLiteral("wishlist share"));
            });
        m_foundRows->addWidget(row);
    }
    // As tall as its rows, up to 200 points; more rows scroll inside.
    m_found->setFixedHeight(
        qMin(200, int(state.found.size()) * kFoundRowHeight + 2 * theme::spacing::xs + 2));

    clearRows(m_recipients);
    m_count->setVisible(!state.sharedWith.empty());
    // Set even when there are no recipients; the label is hidden then.
    m_count->setText(sharedWithCountText(state.sharedWith.size()));
    for (const Json& recipient : state.sharedWith) {
        const QString id = QString::fromStdString(recipient.value("user_id", std::string()));
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("wishlistShareRecipient-") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(wishlistMemberLabel(recipient), row), 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        remove->setObjectName(QStringLiteral("wishlistShareRemove-") + id);
        // Every button reads "Remove", so the spoken name adds whose row it is.
        remove->setAccessibleName(QStringLiteral("Remove ") + wishlistMemberLabel(recipient));
        theme::setVariant(*remove, QStringLiteral("text"));
        remove->setStyleSheet(QStringLiteral("color: %1;").arg(kRemoveRed.name()));
        line->addWidget(remove);
        // Captures the id by value, as the recipient in the state may be gone when the click
        // comes.
        connect(remove, &QPushButton::clicked, this,
                [this, id] { runDetached(m_controller->remove(id), QStringLiteral("wishlist unshare")); });
        m_recipients->addWidget(row);
    }
}

// The list is taken by value, so the coroutine owns a copy across the suspension. `container` is
// only a reference and has to stay alive until the sheet has closed.
QCoro::Task<void> showWishlistShareSheet(QWidget* context, ProviderContainer& container, Wishlist list) {
    auto* sheet = new WishlistShareSheet(container, list);
    (void)co_await showModalBottomSheet(context, sheet);
}

} // namespace dadav
