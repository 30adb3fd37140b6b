// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/users/ui/admin_users_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/users/admin_user_search.h"
#include "shared/ambient_glow.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows staff a searchable, paged list of members. AdminPage gets buildContent as a callback; it
// creates the AdminUserSearch and connects the field, the pager and the Retry button to it. The
// search holds the state and emits changed, on which render copies that state into the widgets, so
// input flows one way and display the other. Rows pass through AdminUsersModel, which prepares
// their texts, to AdminUserDelegate, which paints them. The widget pointers are null until
// buildContent has run, so render must not be called earlier.
constexpr int kRowHeight = 88;
// Upper limit for the content column, so rows don't stretch across a wide window.
constexpr int kMaxWidth = 880;

QString dash() {
    return QStringLiteral("\u2014");
}

// A free function with parameters by value, so the coroutine's own frame keeps the repository and
// the query alive while the request is pending. A coroutine lambda would reach its captures
// through the lambda object, which may be gone by then.
QCoro::Task<std::vector<AdminUserRow>> searchWith(std::shared_ptr<AdminRepository> repository, QString query,
                                                  int offset) {
    co_return co_await repository->usersSearch(std::move(query), offset);
}

} // namespace

// The comparison is exact, so callers must pass the role as stored and not the upper-cased text
// they display.
QColor adminRoleColour(const QString& role) {
    if (role == u"admin")
        return theme::color(theme::Role::Accent);
    if (role == u"banned")
        return QColor(kAdminAlertRed);
    return theme::color(theme::Role::MutedText);
}

// Upper-cases the role for display only; the tint is looked up from the role as passed in.
AdminRoleBadge::AdminRoleBadge(const QString& role, QWidget* parent)
    : QLabel(role.toUpper(), parent) {
    setObjectName(QStringLiteral("adminRoleBadge"));
    const QColor tint = adminRoleColour(role);
    setFont(theme::monoFont(11, QFont::DemiBold));
    // The border and background need HexArgb, because name() without it drops the alpha and both
    // would come out as solid colour. The text colour is opaque, so the short form is enough
    // there.
    setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                 "padding: 2px 8px;")
                      .arg(tint.name(), theme::withAlpha(tint, 0.12).name(QColor::HexArgb),
                           theme::withAlpha(tint, 0.35).name(QColor::HexArgb)));
}

// Replaces the whole page and works out the display texts once, so painting has no fallbacks left
// to decide.
void AdminUsersModel::setRows(const std::vector<AdminUserRow>& rows) {
    // The reset must begin before m_rows is touched and end after the last row is in, because
    // views drop their indexes and read the row count anew on it.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (const AdminUserRow& r : rows) {
        const std::optional<QString> handle = r.handle();
        QString name = r.displayName().value_or(QString());
        // Tests for empty rather than absent, so a display name stored as "" falls back too. With
        // only the handle "cole" the row reads "cole" and "@cole"; with neither it reads "—" and
        // "@—".
        if (name.isEmpty())
            name = handle.value_or(QString());
        if (name.isEmpty())
            name = dash();
        // The order must match the fields of Row. All five are strings, so two swapped values
        // would still compile.
        m_rows.push_back({r.id(), name,
                          QStringLiteral("@") + (handle && !handle->isEmpty() ? *handle : dash()),
                          r.email().value_or(QString()), r.role()});
    }
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int AdminUsersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AdminUsersModel::data(const QModelIndex& index, int role) const {
    // Guards the vector access below against an index beyond the present page.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    // Screen readers get the same text as the first line of the row.
    case Qt::AccessibleTextRole:
        return r.name;
    case HandleRole:
        return r.handle;
    case EmailRole:
        return r.email;
    case MemberRoleRole:
        return r.role;
    case IdRole:
        return r.id;
    default:
        return {};
    }
}

// The height is the same for all rows, which the list's uniform item sizes rely on.
QSize AdminUserDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// Paints the row by hand without calling the base class, so whatever should be seen in a row has
// to be drawn here.
void AdminUserDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The view uses one painter for many rows, so pen, brush, font and hints are put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Four pixels off the top and bottom leave a gap of eight between neighbouring cards, and 80
    // of the 88 pixels for the card.
    const QRect box = option.rect.adjusted(0, 4, 0, -4);
    const bool hover = option.state & QStyle::State_MouseOver;
    painter->setPen(theme::color(theme::Role::Line));
    painter->setBrush(theme::color(theme::Role::Surface, hover ? 0.95 : 0.7));
    painter->drawRoundedRect(box, theme::radius::card, theme::radius::card);
    const QRect inner =
        box.adjusted(theme::spacing::lg, theme::spacing::md, -theme::spacing::lg, -theme::spacing::md);

    const QString role = index.data(AdminUsersModel::MemberRoleRole).toString().toUpper();
    const QFont badgeFont = theme::monoFont(11, QFont::DemiBold);
    const QFontMetrics badgeMetrics(badgeFont);
    // The badge is sized from its text plus 8 pixels on either side and sits at the right edge:
    // text 40 pixels wide gives a badge of 56. Starting 11 above the centre with a height of 22
    // centres it vertically.
    const QRect badge(inner.right() - badgeMetrics.horizontalAdvance(role) - 16, inner.center().y() - 11,
                      badgeMetrics.horizontalAdvance(role) + 16, 22);
    // Reads the role again, since the upper-cased text above would not match in adminRoleColour.
    const QColor tint = adminRoleColour(index.data(AdminUsersModel::MemberRoleRole).toString());
    painter->setPen(theme::withAlpha(tint, 0.35));
    painter->setBrush(theme::withAlpha(tint, 0.12));
    painter->drawRoundedRect(badge, 6, 6);
    painter->setFont(badgeFont);
    painter->setPen(tint);
    painter->drawText(badge, Qt::AlignCenter, role);

    // The text column ends short of the badge, so a wide role leaves less room for the name
    // instead of being drawn over.
    const int width = badge.left() - inner.left() - theme::spacing::md;
    // Three equal lines; pixels lost in the division stay empty at the bottom.
    const int line = inner.height() / 3;
    const auto draw = [&](int row, const QFont& font, const QColor& colour, const QString& text) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(QRect(inner.left(), inner.top() + row * line, width, line),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    };
    draw(0, theme::uiFont(15, QFont::DemiBold), theme::color(theme::Role::Text), index.data().toString());
    draw(1, theme::monoFont(12), theme::color(theme::Role::MutedText),
         index.data(AdminUsersModel::HandleRole).toString());
    const QString email = index.data(AdminUsersModel::EmailRole).toString();
    // Without an e-mail the third line stays blank, and the other two keep their places.
    if (!email.isEmpty())
        draw(2, theme::uiFont(11), theme::color(theme::Role::MutedText), email);
    painter->restore();
}

AdminUsersScreen::AdminUsersScreen(ProviderContainer& container, std::function<void(const QString&)> push,
                                   QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_push(std::move(push)) {
    setObjectName(QStringLiteral("AdminUsersScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The body is handed over as a callback rather than built here, so m_search, and with it
    // search(), stays null until AdminPage asks for the content.
    column->addWidget(new AdminPage(
        container, QStringLiteral("Users"), [this](QWidget* p) { return buildContent(p); }, this));
}

// Builds the body in an order that matters: the search comes first because the widgets connect to
// it, and it is started last, when the widgets that render touches exist.
QWidget* AdminUsersScreen::buildContent(QWidget* parent) {
    auto* body = new QWidget(parent);
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                               theme::spacing::lg);
    auto* host = new QWidget(body);
    host->setMaximumWidth(kMaxWidth);
    centre->addWidget(host);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    // The lambdas below outlive this call, so they capture the container's address by value.
    ProviderContainer* const c = &m_container;
    // The repository is read from the container for each search rather than held, so a search uses
    // the one the provider gives at that moment.
    m_search = new AdminUserSearch(
        [c](QString query, int offset) {
            return searchWith(c->read(adminRepositoryProvider), std::move(query), offset);
        },
        adminClock(m_container),
        [c] { runDetached(c->read(hapticsProvider)->error(), QStringLiteral("admin member search")); }, body);

    m_field = new QLineEdit(host);
    m_field->setObjectName(QStringLiteral("adminUsersSearch"));
    m_field->setAccessibleName(QStringLiteral("Search members"));
    m_field->setPlaceholderText(QStringLiteral("Search by handle, name or email\u2026"));
    m_field->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                       QLineEdit::LeadingPosition);
    // textEdited fires for the user's typing only, so setting the text from code would not start a
    // search.
    connect(m_field, &QLineEdit::textEdited, m_search, &AdminUserSearch::textChanged);
    // Enter passes the field's present text straight to search instead of going through
    // textChanged.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_search->search(m_field->text()); });
    column->addWidget(m_field);

    auto* area = new QWidget(host);
    // Spinner, failure, empty note and list share one area, and the layout shows one of them at a
    // time. render chooses which.
    m_stack = new QStackedLayout(area);
    m_loading = new QWidget(area);
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addWidget(adminLoadingSpinner(m_loading));
    m_stack->addWidget(m_loading);

    m_failure = new QWidget(area);
    auto* failureColumn = new QVBoxLayout(m_failure);
    failureColumn->addStretch(1);
    // Created without text; render fills it in before this page comes up.
    m_error = adminFailureLine(QString(), m_failure);
    m_error->setObjectName(QStringLiteral("adminUsersError"));
    failureColumn->addWidget(m_error);
    auto* retry = new QPushButton(QStringLiteral("Retry"), m_failure);
    retry->setObjectName(QStringLiteral("adminUsersRetry"));
    retry->setAccessibleName(QStringLiteral("Retry"));
    theme::setVariant(*retry, QStringLiteral("text"));
    connect(retry, &QPushButton::clicked, m_search, &AdminUserSearch::retry);
    failureColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failureColumn->addStretch(1);
    m_stack->addWidget(m_failure);

    m_empty = mutedNote(QStringLiteral("No users found"), area, QStringLiteral("adminUsersEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_empty);

    m_model = new AdminUsersModel(body);
    m_list = new QListView(area);
    m_list->setObjectName(QStringLiteral("adminUsersList"));
    m_list->setAccessibleName(QStringLiteral("Members"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new AdminUserDelegate(m_list));
    // Lets the view measure one row and reuse the result, which holds as long as sizeHint gives
    // one height.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Viewport and style sheet both have to give up their background, or the list would cover what
    // lies behind it.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Shared by mouse clicks and keyboard activation. The path is built from the row's id, so "u9"
    // opens "/admin/users/u9".
    const auto open = [this, c](const QModelIndex& index) {
        c->read(hapticsProvider)->selectionClick();
        // Calling an empty std::function would throw, so a screen built without a callback just
        // gives the haptic click.
        if (m_push)
            m_push(QStringLiteral("/admin/users/") + index.data(AdminUsersModel::IdRole).toString());
    };
    connect(m_list, &QListView::clicked, this, open);
    connect(m_list, &QListView::activated, this, open);
    m_stack->addWidget(m_list);
    column->addWidget(area, 1);

    m_pager = new QWidget(host);
    auto* pager = new QHBoxLayout(m_pager);
    pager->setContentsMargins(0, 0, 0, 0);
    m_previous = new QPushButton(QStringLiteral("Previous"), m_pager);
    m_previous->setObjectName(QStringLiteral("adminUsersPrevious"));
    m_previous->setAccessibleName(QStringLiteral("Previous"));
    theme::setVariant(*m_previous, QStringLiteral("text"));
    m_next = new QPushButton(QStringLiteral("Next"), m_pager);
    m_next->setObjectName(QStringLiteral("adminUsersNext"));
    m_next->setAccessibleName(QStringLiteral("Next"));
    theme::setVariant(*m_next, QStringLiteral("text"));
    m_pageText = mutedNote(QString(), m_pager, QStringLiteral("adminUsersPageText"));
    m_pageText->setAlignment(Qt::AlignCenter);
    connect(m_previous, &QPushButton::clicked, m_search, &AdminUserSearch::previous);
    connect(m_next, &QPushButton::clicked, m_search, &AdminUserSearch::next);
    pager->addWidget(m_previous);
    pager->addWidget(m_pageText, 1);
    pager->addWidget(m_next);
    column->addWidget(m_pager);

    // Connected before start, so a change reported while starting is not missed.
    connect(m_search, &AdminUserSearch::changed, this, &AdminUsersScreen::render);
    m_search->start();
    // Shows the present state at once, without relying on start to emit changed before it returns.
    render();
    return body;
}

// Copies the search state into the widgets. The order of the tests sets the priority: loading
// hides an old error, and an error hides the rows.
void AdminUsersScreen::render() {
    const AdminUserSearchState& s = m_search->state();
    if (s.loading) {
        m_stack->setCurrentWidget(m_loading);
    } else if (s.error) {
        m_error->setText(*s.error);
        m_stack->setCurrentWidget(m_failure);
    } else if (s.rows.empty()) {
        m_stack->setCurrentWidget(m_empty);
    } else {
        // The model is filled only when there are rows to show; behind the other pages it keeps
        // its previous ones.
        m_model->setRows(s.rows);
        // Another page of results starts at its first row, not at the old scroll position.
        m_list->scrollToTop();
        m_stack->setCurrentWidget(m_list);
    }
    // Set outside the branches, because the state decides on the pager by itself: it can stay
    // under an empty page but is hidden under a failure.
    m_pager->setVisible(s.showsPager());
    m_previous->setEnabled(s.previousEnabled());
    m_next->setEnabled(s.nextEnabled());
    m_pageText->setText(s.pageText());
}

} // namespace dadav
