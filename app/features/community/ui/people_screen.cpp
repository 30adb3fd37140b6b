// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/ui/people_screen.h"

#include "core/router/route_location.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/theme/theme.h"
#include "features/social/people_search.h"
#include "features/social/social_providers.h"
#include "features/social/ui/social_avatar.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the people search page and keeps it in step with the search. Text from the field goes to
// PeopleSearch, whose changed signal calls follow(); that subscribes to the provider of the
// settled query, and render() then picks one of six stacked pages from the search and the
// provider's state. Answers pass through profilesWithHandles() into PeopleModel, which
// PeopleDelegate paints row by row, and a chosen row goes through open() to the router. m_watched
// ties these together: follow() sets it and render() reads the provider by it.
constexpr int kPeopleRowHeight = 64;

// The values are indexes into m_pages, so their order must match the order in which the
// constructor adds the pages. Inserting a page means changing both places, or render() shows the
// wrong one.
enum PeoplePage { Searching, Opening, Loading, Failed, Empty, Results };

// Falls back to a null pointer when there is no router to read, so callers test the result before
// they navigate.
std::shared_ptr<Router> peopleRouter(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

// Adds the page to the stack at once, so the order of calls decides each page's index. The layout
// comes back through column, and the returned widget serves as parent for the page's contents.
QWidget* centredPage(QStackedWidget* pages, QVBoxLayout*& column) {
    auto* page = new QWidget(pages);
    column = new QVBoxLayout(page);
    column->setContentsMargins(theme::spacing::xxl, 0, theme::spacing::xxl, 0);
    column->setSpacing(theme::spacing::md);
    pages->addWidget(page);
    return page;
}

} // namespace

// Drops both a missing and an empty handle, since a row opens its member's page by handle. Of the
// handles "ann", none, "cy" and "", the rows for "ann" and "cy" remain, in that order.
std::vector<PublicProfile> profilesWithHandles(const std::vector<PublicProfile>& answered) {
    std::vector<PublicProfile> kept;
    for (const PublicProfile& profile : answered) {
        if (profile.handle() && !profile.handle()->isEmpty())
            kept.push_back(profile);
    }
    return kept;
}

// The list is replaced between the begin and end calls, so attached views drop their old indexes
// and never pair them with the new rows.
void PeopleModel::setProfiles(std::vector<PublicProfile> profiles) {
    beginResetModel();
    m_profiles = std::move(profiles);
    endResetModel();
}

// A flat list has no children, so a valid parent gets 0; otherwise each row would claim a whole
// list beneath it.
int PeopleModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_profiles.size());
}

// The range check comes before the vector access, which has no check of its own. A missing handle
// or avatar is returned as an empty string.
QVariant PeopleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const PublicProfile& profile = m_profiles[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return profile.name();
    case HandleRole:
        return profile.handle().value_or(QString());
    case AvatarRole:
        return profile.avatarUrl().value_or(QString());
    // The delegate paints the row by hand, so assistive tools get one combined text here, such as
    // "Ann Blade, @ann".
    case Qt::AccessibleTextRole:
        return QString(profile.name() + QStringLiteral(", @") + profile.handle().value_or(QString()));
    default:
        return {};
    }
}

PeopleDelegate::PeopleDelegate(AvatarPictures& avatars, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_avatars(avatars) {}

// The width follows the view and the height is constant, which is what allows the list to treat
// all rows as equally tall.
QSize PeopleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kPeopleRowHeight};
}

// Lays the row out from both edges inwards: avatar on the left, chevron on the right, and the two
// text lines in what remains between them. All content is read through the model's roles, so the
// delegate keeps no row data.
void PeopleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The view hands the same painter to row after row, so the font, pen and render hint set here
    // are undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, theme::color(theme::Role::Field, 0.6));
    const QString handle = index.data(PeopleModel::HandleRole).toString();
    const QString name = index.data(PeopleModel::NameRole).toString();
    const QString avatar = index.data(PeopleModel::AvatarRole).toString();
    // The model turns a missing avatar into an empty string; this turns it back into "no address"
    // for the picture lookup.
    const std::optional<QString> url = avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar);
    // rect.center() is a whole number, so half a pixel is added. For a row at y 0 with height 64
    // the centre is 31, and the 40 pixel circle runs from 11.5 to 51.5.
    const QRectF circle(rect.left() + theme::spacing::lg, rect.center().y() - kAvatar / 2.0 + 0.5, kAvatar,
                        kAvatar);
    // The picture is asked for at the density of the device being painted on, with 1.0 when the
    // painter has none.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    paintAvatar(*painter, circle, m_avatars.picture(url, ratio), publicProfileInitial(name, handle));

    const int textLeft = int(circle.right()) + theme::spacing::md;
    const int chevron = 20;
    // The width leaves out the chevron and the right margin, so elided text ends where the chevron
    // begins.
    const QRect texts(textLeft, rect.top(), rect.right() - textLeft - chevron - theme::spacing::lg,
                      rect.height());
    painter->setFont(theme::uiFont(15, QFont::DemiBold));
    painter->setPen(theme::color(theme::Role::Text));
    const QFontMetrics titleMetrics(painter->font());
    // The name's box ends at the row's middle and the handle's starts 2 pixels below it, so the
    // pair stays centred whatever the font heights. Each set of metrics is taken after setFont(),
    // since it measures the painter's current font.
    painter->drawText(
        QRect(texts.left(), texts.center().y() - titleMetrics.height(), texts.width(), titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignBottom, titleMetrics.elidedText(name, Qt::ElideRight, texts.width()));
    painter->setFont(theme::monoFont(12));
    painter->setPen(theme::color(theme::Role::MutedText));
    const QFontMetrics subMetrics(painter->font());
    painter->drawText(QRect(texts.left(), texts.center().y() + 2, texts.width(), subMetrics.height()),
                      Qt::AlignLeft | Qt::AlignTop,
                      subMetrics.elidedText(u'@' + handle, Qt::ElideRight, texts.width()));
    paintIcon(*painter, Icon::ChevronRight,
              QRectF(rect.right() - theme::spacing::lg - chevron, rect.center().y() - chevron / 2.0, chevron,
                     chevron),
              theme::color(theme::Role::MutedText));
    // The divider starts under the text, not under the avatar. The half pixel puts the line in the
    // middle of the last pixel row (63.5 for a row at y 0), so antialiasing does not smear it over
    // two rows.
    painter->setPen(theme::color(theme::Role::Line));
    painter->drawLine(QPointF(textLeft, rect.bottom() + 0.5), QPointF(rect.right(), rect.bottom() + 0.5));
    painter->restore();
}

// Creates the search first, then the header, the stacked pages and the connections, and ends with
// follow() so that a page is chosen before any input arrives.
PeopleScreen::PeopleScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("peopleScreen"));
    // The clock comes from the container, so an override there can control the typing delay.
    m_search = new PeopleSearch(*container.read(peopleSearchClockProvider), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new FrostedAppBar(QStringLiteral("Find people"), this);
    // With nothing beneath this page to pop, for example when it is the start location, back goes
    // to the community hub.
    connect(bar, &FrostedAppBar::backRequested, this, [this] {
        if (const auto router = peopleRouter(m_container))
            router->popOrGo(QStringLiteral("/community"));
    });
    column->addWidget(bar);

    auto* head = new QWidget(this);
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                                   theme::spacing::sm);
    headColumn->setSpacing(theme::spacing::sm);
    QLabel* caption = plainLabel(QStringLiteral("Username or name"), head, {}, QStringLiteral("muted"));
    headColumn->addWidget(caption);
    m_field = new QLineEdit(head);
    m_field->setObjectName(QStringLiteral("peopleSearchField"));
    m_field->setAccessibleName(QStringLiteral("Username or name"));
    m_field->setPlaceholderText(QStringLiteral("@username or collector name"));
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_field->addAction(
        QIcon(iconPixmap(Icon::Search, theme::color(theme::Role::MutedText), 18, devicePixelRatioF())),
        QLineEdit::LeadingPosition);
    caption->setBuddy(m_field);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(theme::spacing::sm);
    fieldRow->addWidget(m_field, 1);
    auto* go = new QPushButton(head);
    go->setObjectName(QStringLiteral("peopleSearchGo"));
    go->setToolTip(QStringLiteral("Search people"));
    go->setAccessibleName(QStringLiteral("Search people"));
    go->setIcon(makeIcon(Icon::ChevronRight, theme::color(theme::Role::Background), 20));
    go->setCursor(Qt::PointingHandCursor);
    fieldRow->addWidget(go);
    headColumn->addLayout(fieldRow);
    headColumn->addWidget(mutedNote(
        QStringLiteral(
            "We put privacy first. Only public profiles appear in people search and the Rizaz Aviv. "
            "Members choose their own visibility, so someone may have an account and still not appear "
            "here."),
        head));
    QPushButton* manage = keyedButton(QStringLiteral("Manage your profile visibility"),
                                      QStringLiteral("peopleManageVisibility"), QStringLiteral("text"), head);
    manage->setIcon(makeIcon(Icon::LockOutline, theme::color(theme::Role::Accent), 18));
    headColumn->addWidget(manage, 0, Qt::AlignLeft);
    column->addWidget(head);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    theme::setVariant(*divider, QStringLiteral("divider"));
    column->addWidget(divider);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);
    QVBoxLayout* page = nullptr;
    centredPage(m_pages, page);
    // widget(Searching) finds the page added just above, so this call has to come after
    // centredPage() and the page must sit at index 0.
    addCentredLoading(*page, m_pages->widget(Searching), QStringLiteral("peopleSearching"));
    QWidget* opening = centredPage(m_pages, page);
    page->addStretch(1);
    QLabel* openingText = plainLabel(QStringLiteral("Find collectors and creators by username."), opening,
                                     QStringLiteral("peopleOpening"));
    openingText->setAlignment(Qt::AlignCenter);
    page->addWidget(openingText);
    QPushButton* browse = keyedButton(QStringLiteral("Browse public members"), QStringLiteral("peopleBrowse"),
                                      QStringLiteral("text"), opening);
    page->addWidget(browse, 0, Qt::AlignHCenter);
    page->addStretch(1);
    centredPage(m_pages, page);
    addCentredLoading(*page, m_pages->widget(Loading), QStringLiteral("peopleLoading"));
    // Built without centredPage() because the error panel gets the full area with no margins. It
    // stays empty until render() puts a panel into m_errorHost.
    auto* failed = new QWidget(m_pages);
    m_errorHost = new QVBoxLayout(failed);
    m_errorHost->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(failed);
    QWidget* empty = centredPage(m_pages, page);
    QLabel* emptyText = mutedNote(kPeopleNoMatch, empty, QStringLiteral("peopleEmpty"));
    emptyText->setAlignment(Qt::AlignCenter);
    page->addStretch(1);
    page->addWidget(emptyText);
    page->addStretch(1);

    m_avatars = new AvatarPictures(container, PeopleDelegate::kAvatar, this);
    m_model = new PeopleModel(this);
    m_list = new QListView(m_pages);
    m_list->setObjectName(QStringLiteral("peopleList"));
    m_list->setAccessibleName(QStringLiteral("People"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PeopleDelegate(*m_avatars, m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Holds only as long as sizeHint() gives every row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setCursor(Qt::PointingHandCursor);
    theme::setSeeThrough(*m_list);
    m_pages->addWidget(m_list);
    // A picture that arrives changes no model data, so the view would not repaint by itself; the
    // viewport is updated instead.
    connect(m_avatars, &AvatarPictures::arrived, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { open(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { open(index.row()); });

    // Typing goes through the search's delay, while Enter and the button pass true to search at
    // once.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_search->search(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_search->search(m_field->text(), true); });
    connect(go, &QPushButton::clicked, this, [this] { m_search->search(m_field->text(), true); });
    connect(browse, &QPushButton::clicked, this, [this] {
        // Without the blocker, setText() would emit textChanged and start a delayed search for the
        // same star besides the immediate one below.
        const QSignalBlocker quiet(m_field);
        m_field->setText(QStringLiteral("*"));
        m_search->search(QStringLiteral("*"), true);
    });
    connect(manage, &QPushButton::clicked, this, [this] {
        if (const auto router = peopleRouter(m_container))
            (void)router->push(QStringLiteral("/profile/settings"));
    });
    connect(m_search, &PeopleSearch::changed, this, &PeopleScreen::follow);
    setTabOrder(m_field, go);
    setTabOrder(go, manage);
    follow();
}

PeopleScreen::~PeopleScreen() = default;

// Compares the query that should be watched with m_watched and swaps the subscription when they
// differ. Typing on from "ann" to "anna" first drops the watch on "ann" while the search waits,
// then subscribes to "anna" once it settles. It ends in render() even without a swap, because the
// searching and opening pages depend on no subscription.
void PeopleScreen::follow() {
    // Only a settled, non-empty query is watched; the one left behind drops its results.
    const QString wanted = m_search->searching() ? QString() : m_search->query();
    // The second half covers a subscription that has been destroyed elsewhere: the QPointer is
    // then null although the query is unchanged, and it must be listened to again.
    if (wanted != m_watched || (!wanted.isEmpty() && !m_watch)) {
        // Deleting clears the QPointer, so an empty query leaves m_watch null; deleting a null
        // pointer does nothing.
        delete m_watch.data();
        m_watched = wanted;
        if (!wanted.isEmpty())
            m_watch = m_container.listen(this, peopleSearchProvider(wanted),
                                         [this](const auto&, const auto&) { render(); });
    }
    render();
}

// The order of the tests matters: waiting comes first, then an empty query, so the provider is
// read only for a settled query that follow() has stored in m_watched.
void PeopleScreen::render() {
    if (m_search->searching()) {
        m_pages->setCurrentIndex(Searching);
        return;
    }
    if (m_search->query().isEmpty()) {
        m_pages->setCurrentIndex(Opening);
        return;
    }
    const AsyncValue<std::vector<PublicProfile>> state = m_container.read(peopleSearchProvider(m_watched));
    // The panel is removed with deleteLater() because a retry starts from a click inside it. The
    // pointer is cleared at once so that a new failure builds a new panel instead of reusing the
    // one about to go.
    if (!state.isError() && m_error) {
        m_error->deleteLater();
        m_error = nullptr;
    }
    // An error that is loading again falls through to the loading page. Its panel is kept, as the
    // removal above needs a state without an error, and is shown again if the retry fails too.
    if (state.isError() && !state.isLoading()) {
        if (!m_error) {
            ErrorStateOptions options;
            options.error = state.error();
            options.message = kPeopleSearchFailed;
            // The retry works on a copy of the query, so it asks again for the one that failed
            // even if m_watched has moved on.
            const QString query = m_watched;
            options.onRetry = [this, query] { m_container.invalidate(peopleSearchProvider(query)); };
            m_error = addErrorPanel(*m_errorHost, m_container, std::move(options),
                                    QStringLiteral("peopleError"), m_pages->widget(Failed));
        }
        m_pages->setCurrentIndex(Failed);
    } else if (state.hasValue() && !state.isLoading()) {
        // Emptiness is judged after filtering and before the move: an answer holding only profiles
        // without handles shows the no-match page, and shown must not be asked once it is moved
        // from.
        std::vector<PublicProfile> shown = profilesWithHandles(*state.valueOrNull());
        const bool none = shown.empty();
        m_model->setProfiles(std::move(shown));
        m_pages->setCurrentIndex(none ? Empty : Results);
    } else {
        // Also taken while an existing answer is being refreshed, so old rows are not shown as
        // current.
        m_pages->setCurrentIndex(Loading);
    }
}

// Callable from outside, so the row is checked here; profileAt() indexes the vector without a
// check. The handle "cy" leads to "/u/cy", and nothing is pushed when no location can be formed or
// there is no router.
void PeopleScreen::open(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const auto location =
        segmentLocation(QStringLiteral("/u/"), m_model->profileAt(row).handle().value_or(QString()));
    const auto router = peopleRouter(m_container);
    if (location && router)
        (void)router->push(*location);
}

} // namespace dadav
