// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/case_detail_screen.h"

#include "core/async/detached.h"
#include "core/media/member_media.h"
#include "core/router/route_location.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/moderation/moderation_repository.h"
#include "features/moderation/ui/report_sheet.h"
#include "features/trading/case_board.h"
#include "features/trading/case_feedback.h"
#include "features/trading/case_providers.h"
#include "features/trading/ui/case_ui_parts.h"
#include "features/trading/ui/delete_case_want_button.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/bottom_sheet.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/limited_text.h"
#include "shared/modal_overlay.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "util/format.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace dadav {

namespace {

// A row in the thread is one card plus the gap below it. sizeHint() adds kCardGap to the height,
// and paint(), helpEvent() and the click test in eventFilter() each take it off again to get the
// card. A new user of the row's rect must do the same, or the flag and the border drift apart.
constexpr int kCardPadding = 12;
constexpr int kCardGap = 8;

// An absent date gives an empty string, which paint() tests to reserve no width for it.
QString dateText(const std::optional<QString>& at) {
    return at ? shortDate(at) : QString();
}

QLabel* bodyText(const QString& text, const QString& key, QWidget* parent) {
    QLabel* label = plainLabel(text, parent, key);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The thumbnails are held by reference and must outlive the model's use of them; the screen owns
// both as its children. coverReady is the only link back, so an avatar that arrives after the
// first paint shows up through avatarReady().
CaseCommentModel::CaseCommentModel(KnifeThumbnails& avatars, QUrl backendOrigin, QObject* parent)
    : QAbstractListModel(parent)
    , m_avatars(avatars)
    , m_backendOrigin(std::move(backendOrigin)) {
    connect(&avatars, &KnifeThumbnails::coverReady, this, &CaseCommentModel::avatarReady);
}

// The address is checked against the backend origin on each call, and nullopt covers both an
// author without an avatar and an address that was turned down. avatar() and avatarReady() both go
// through here, so a refused address is neither asked for nor matched.
std::optional<QString> CaseCommentModel::avatarUrl(int row) const {
    return caseSafeAvatar(comment(row).authorAvatar(), m_backendOrigin);
}

// A null image is a normal answer here: paint() then draws the first letter of the name instead.
QImage CaseCommentModel::avatar(int row) const {
    const std::optional<QString> url = avatarUrl(row);
    return url ? m_avatars.cover(*url) : QImage();
}

// One author can have several comments, so the scan goes on after the first match and repaints
// each row with that address. A row without a usable avatar holds nullopt, which does not equal
// any URL. Sizes do not depend on the picture, so no new layout is needed.
void CaseCommentModel::avatarReady(const QString& url) {
    for (int row = 0; row < rowCount(); ++row)
        if (avatarUrl(row) == url)
            Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
}

// The viewer is replaced inside the same reset as the comments because reportable() depends on
// both. Setting one without the other would paint report flags for the wrong member.
void CaseCommentModel::setComments(std::vector<CaseComment> comments, std::optional<QString> viewer) {
    beginResetModel();
    m_comments = std::move(comments);
    m_viewer = std::move(viewer);
    endResetModel();
}

// The painted flag, its tooltip and its click all ask this one method, so a flag that is not drawn
// cannot be hovered or pressed either.
bool CaseCommentModel::reportable(int row) const {
    return caseCommentReportable(comment(row), m_viewer);
}

int CaseCommentModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_comments.size());
}

// Only the text roles are answered. The delegate takes the name, date, body and avatar straight
// from comment() and avatar(), so this text is for views and assistive tools that know nothing of
// the delegate.
QVariant CaseCommentModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString(comment(index.row()).authorName() + QStringLiteral(": ") +
                       comment(index.row()).body());
    return {};
}

// Takes the card without the gap below it. For a card at x 0 and 300 wide, right() is 299, so the
// square starts at 299 - 12 - 20 = 267 and covers 22 pixels, up to 288. Painting, tooltip and
// click share this rect; move the flag here and all three follow.
QRect CaseCommentDelegate::flag(const QRect& card) {
    return {card.right() - kCardPadding - 20, card.top() + kCardPadding - 2, 22, 22};
}

// The cast needs a CaseCommentModel set directly on the view; a proxy model in between would break
// it, here as in paint() and helpEvent().
QSize CaseCommentDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const CaseCommentModel*>(index.model());
    // The card is as wide as the list; the list asks with an empty rect.
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    const int cardWidth = view ? view->viewport()->width() : option.rect.width();
    // The floor of 100 keeps the text measurable while the viewport is still narrower than its
    // padding. The height of 100000 in the measurement below only means that the wrapped text may
    // grow as it needs.
    const int width = qMax(100, cardWidth - 2 * kCardPadding);
    const QFontMetrics metrics(theme::uiFont(14));
    const QRect body = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                            model->comment(index.row()).body());
    return {cardWidth, kCardPadding + 20 + 6 + body.height() + kCardPadding + kCardGap};
}

void CaseCommentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = static_cast<const CaseCommentModel*>(index.model());
    const CaseComment& c = model->comment(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -kCardGap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(theme::color(theme::Role::Line), 1));
    painter->setBrush(theme::color(theme::Role::Surface));
    // The half-pixel inset puts the one-pixel pen on the middle of the pixels, so the antialiased
    // border stays sharp and inside the card.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QRect inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    // x is where the name starts. It stays at the left padding for an author without an avatar and
    // moves right by 24 when the circle is drawn: 18 for the circle and 6 of space.
    int x = inner.left();
    if (c.authorAvatar()) {
        // The author's avatar in its circle; the first letter of the name until it arrives, and where
        // its address may not be fetched.
        const QRectF circle(x, inner.top() + 1, 18, 18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x1E, 0x22, 0x2D));
        painter->drawEllipse(circle);
        if (const QImage avatar = model->avatar(index.row()); !avatar.isNull()) {
            QPainterPath round;
            round.addEllipse(circle);
            // The clip gets its own save and restore, since otherwise it would still hold for the
            // name, date and body painted afterwards.
            painter->save();
            painter->setClipPath(round, Qt::IntersectClip);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            // The picture is scaled until it covers the circle, then centred, and the clip cuts
            // what sticks out. A 40 by 20 image becomes 36 by 18 in the 18-pixel circle and loses
            // 9 pixels on the left and on the right.
            const QSizeF filled = QSizeF(avatar.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
            painter->drawImage(
                QRectF(circle.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), avatar);
            painter->restore();
        } else {
            painter->setPen(theme::color(theme::Role::Accent));
            painter->setFont(theme::uiFont(10, QFont::Bold));
            painter->drawText(circle, Qt::AlignCenter, c.authorName().left(1).toUpper());
        }
        x += 24;
    }
    const QString date = dateText(c.createdAt());
    const QFont small = theme::uiFont(12);
    // The extra 8 is room after the date. Date and flag take their width first and the name gets
    // what is left, so a long name is elided before it can push them out.
    const int dateWidth = date.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(date) + 8;
    const int flagRoom = model->reportable(index.row()) ? 28 : 0;
    const QFont name = theme::uiFont(13, QFont::DemiBold);
    // For a card 300 wide with an avatar, a date of 50 pixels and a flag: 287 - 36 - 58 - 28 = 165
    // for the name. On a very narrow card the result would be negative, hence the floor of 0.
    const int nameWidth = qMax(0, inner.right() - x - dateWidth - flagRoom);
    painter->setFont(name);
    painter->setPen(theme::color(theme::Role::Text));
    const QString shownName = QFontMetrics(name).elidedText(c.authorName(), Qt::ElideRight, nameWidth);
    painter->drawText(QRect(x, inner.top(), nameWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, shownName);
    // The date follows the name as shown, not the right edge. In the 300-pixel card a name that
    // fills its 165 ends at 36 + 165 + 8 = 209, and the date's 58 pixels then reach 267, just
    // where the flag begins.
    const int nameEnd = x + QFontMetrics(name).horizontalAdvance(shownName) + 8;
    if (!date.isEmpty()) {
        painter->setFont(small);
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(QRect(nameEnd, inner.top(), dateWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, date);
    }
    if (flagRoom)
        paintIcon(*painter, Icon::FlagOutlined, QRectF(flag(card).adjusted(3, 3, -3, -3)),
                  theme::color(theme::Role::MutedText));
    painter->setFont(theme::uiFont(14));
    painter->setPen(theme::color(theme::Role::Text));
    // The offset of 26 is the header line of 20 plus the 6 of space that sizeHint() counts.
    painter->drawText(QRect(inner.left(), inner.top() + 26, inner.width(), inner.height() - 26),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, c.body());
    painter->restore();
}

// Answers only for a tooltip request over the flag of a reportable comment; any other help event
// goes on to the base class. The event's position and option.rect are both in viewport
// coordinates, so they can be compared directly.
bool CaseCommentDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = static_cast<const CaseCommentModel*>(index.model());
    if (event && event->type() == QEvent::ToolTip && model->reportable(index.row()) &&
        flag(option.rect.adjusted(0, 0, 0, -kCardGap)).contains(event->pos())) {
        QToolTip::showText(event->globalPos(),
                           QString(QStringLiteral("Report ") + model->comment(index.row()).authorName()),
                           view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

CaseDetailScreen::CaseDetailScreen(ProviderContainer& container, QString id, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_id(std::move(id)) {
    setObjectName(QStringLiteral("caseDetailScreen"));
    m_backendOrigin = caseBackendOrigin(container);
    // Avatars are decoded at the device's pixel size for the 18-pixel circle, rounded up: a ratio
    // of 1.25 gives 22.5 and so 23. The ratio is read once, when the screen is made.
    const int avatarPixels = int(std::ceil(devicePixelRatioF() * 18));
    m_avatars =
        new KnifeThumbnails([&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
                            QSize(avatarPixels, avatarPixels), this);
    // The recorder and the composer have to exist before the first build() and renderComposer() at
    // the end of the constructor, which use them without a null check.
    m_views = new CaseViewRecorder(container, m_id, this);
    m_composer = new CaseCommentComposer(container, m_id, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_menu = new QToolButton(this);
    m_menu->setObjectName(QStringLiteral("caseEntryMenu"));
    m_menu->setText(QStringLiteral("\u22ee"));
    m_menu->setAccessibleName(QStringLiteral("More"));
    m_menu->setToolTip(QStringLiteral("More"));
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setAutoRaise(true);
    // One menu lives as long as the button; build() clears and refills it for the current member
    // instead of making a new one.
    m_menu->setMenu(new QMenu(m_menu));
    FrostedAppBar::Options bar;
    bar.actions = {m_menu};
    m_bar = new FrostedAppBar(QStringLiteral("In The Case"), bar, this);
    connect(m_bar, &FrostedAppBar::backRequested, this, [this] { caseBack(m_container); });
    outer->addWidget(m_bar);
    // build() swaps whole pages inside this layout. The composer row is added to the outer layout
    // below it, so a half-written comment survives each rebuild of the page.
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_host, 1);

    m_composerRow = new QWidget(this);
    m_composerRow->setObjectName(QStringLiteral("caseComposerRow"));
    auto* row = new QHBoxLayout(m_composerRow);
    row->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::lg, theme::spacing::md);
    m_composerText =
        limitedTextArea(QStringLiteral("caseComposer"), QStringLiteral("Add to the discussion"),
                        QStringLiteral("Add to the discussion\u2026"), 4000, 1, 4, m_composerRow);
    m_composerText->installEventFilter(this);
    row->addWidget(m_composerText, 1);
    m_composerSend = new QToolButton(m_composerRow);
    m_composerSend->setObjectName(QStringLiteral("caseComposerSend"));
    m_composerSend->setAccessibleName(QStringLiteral("Send"));
    m_composerSend->setToolTip(QStringLiteral("Send"));
    m_composerSend->setIcon(makeIcon(Icon::ChevronRight, theme::color(theme::Role::Background), 22));
    m_composerSend->setFixedSize(44, 44);
    m_composerSend->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 22px; }"
                       "QToolButton:disabled { background: %2; }")
            .arg(theme::color(theme::Role::Accent).name(), theme::color(theme::Role::Line).name()));
    row->addWidget(m_composerSend, 0, Qt::AlignBottom);
    outer->addWidget(m_composerRow);
    connect(m_composerSend, &QToolButton::clicked, this, &CaseDetailScreen::send);
    connect(m_composer, &CaseCommentComposer::changed, this, &CaseDetailScreen::renderComposer);
    // The text is cleared on the composer's sent signal and not in send(), so what the member
    // wrote stays in the field until the composer reports it as sent.
    connect(m_composer, &CaseCommentComposer::sent, m_composerText, &QPlainTextEdit::clear);
    connect(m_composer, &CaseCommentComposer::snackBar, this,
            [this](const QString& text) { caseSnack(this, text); });

    // The entry, the viewer and the blocked members each affect the page, so a change in one of
    // them runs the whole build() again, which reads all three afresh. The listeners are bound to
    // this screen and use only its own state.
    container.listen(this, caseEntryProvider(m_id), [this](const auto&, const auto&) { build(); });
    container.listen(this, caseViewerProvider, [this](const auto&, const auto&) { build(); });
    container.listen(this, blockedUserIdsProvider, [this](const auto&, const auto&) { build(); });
    build();
    renderComposer();
}

// With push the location is opened through the router's push(), as for a profile or record;
// without it through go(), as after a want is deleted. Without a router the call does nothing.
void CaseDetailScreen::go(const QString& location, bool push) {
    const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
    if (!router)
        return;
    if (push)
        (void)router->push(location);
    else
        router->go(location);
}

// Brings the screen in line with the providers. The title, menu, view recorder and m_entry are
// updated on each run; only then is it decided whether the page is replaced by a loading, error,
// gone or entry page. Work that must also happen during a reload belongs before the first early
// return.
void CaseDetailScreen::build() {
    const AsyncValue<CaseFeed> board = m_container.read(caseEntryProvider(m_id));
    const std::optional<QString> viewer = m_container.read(caseViewerProvider);
    const AsyncValue<QSet<QString>> blockedValue = m_container.read(blockedUserIdsProvider);
    // While the list of blocked members is loading or has failed it counts as empty, so the menu
    // offers Block until the answer arrives and triggers another build().
    const QSet<QString> blocked =
        blockedValue.isData() && blockedValue.hasValue() ? blockedValue.value() : QSet<QString>();
    const bool loaded = !board.isLoading() && !board.isError();
    // During a reload the earlier value still yields an entry, while an error yields an empty one
    // even if an older value is there.
    const CaseEntryView entry =
        board.hasValue() && !board.isError() ? caseEntryView(board.value(), m_id) : CaseEntryView{};
    // The recorder is called on each build, also while loading or after an error, and learns from
    // the loaded flag whether the entry comes from a finished answer.
    m_views->evaluate(loaded, entry, viewer, blocked);
    // send() and messageMember() read m_entry when they are pressed. It is stored before the early
    // returns so that they act on the newest entry even when the page itself was kept.
    m_entry = entry;

    m_bar->setTitle(entry.want ? QStringLiteral("In search of") : QStringLiteral("In The Case"));
    // A signed-out viewer is nullopt and differs from each member id, so the menu is shown to them
    // too. It is hidden on the viewer's own entry and while there is none.
    const bool otherMember = entry.found() && viewer != entry.memberId();
    m_menu->setVisible(otherMember);
    if (otherMember) {
        QMenu* menu = m_menu->menu();
        menu->clear();
        const QString name = entry.memberName();
        const QString member = entry.memberId();
        QAction* report = menu->addAction(QStringLiteral("Report ") + name);
        report->setObjectName(QStringLiteral("caseEntryReport"));
        connect(report, &QAction::triggered, this, [this, member, name] {
            // The coroutine takes its data as parameters, which are copied into its frame;
            // captures would be gone with the lambda once it suspends. The QPointer turns null if
            // the screen is destroyed before the body runs.
            runDetached(
                [](QPointer<CaseDetailScreen> self, QString id, QString title) -> QCoro::Task<void> {
                    if (self)
                        (void)co_await showReportSheet(self, self->m_container, id, QStringLiteral("profile"),
                                                       title);
                }(this, member, QStringLiteral("Report ") + name),
                QStringLiteral("Report Case member"));
        });
        // The state is captured with the action, so what the click does matches the label. A
        // change of the blocked list rebuilds the menu and with it both.
        const bool isBlocked = blocked.contains(member);
        QAction* block =
            menu->addAction((isBlocked ? QStringLiteral("Unblock ") : QStringLiteral("Block ")) + name);
        block->setObjectName(isBlocked ? QStringLiteral("caseEntryUnblock")
                                       : QStringLiteral("caseEntryBlock"));
        connect(block, &QAction::triggered, this, [this, member, name, isBlocked] {
            runDetached(
                [](QPointer<CaseDetailScreen> self, QString id, QString who,
                   bool unblock) -> QCoro::Task<void> {
                    if (!self)
                        co_return;
                    if (unblock)
                        (void)co_await unblockUser(self, self->m_container, who, id);
                    else
                        (void)co_await confirmBlock(self, self->m_container, who, id);
                }(this, member, name, isBlocked),
                QStringLiteral("Block Case member"));
        });
    }

    // An invalidated entry keeps its earlier answer on screen until the new one arrives.
    if (board.isLoading() && board.hasValue() && m_content && !m_content->property("loadingPage").toBool())
        return;
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    m_composerRow->setVisible(loaded && entry.found());
    if (board.isLoading() && !board.hasValue()) {
        // The mark tells the check above that this page is only a placeholder. Without it, a
        // reload that already has a value would keep the spinner as if it were the earlier answer.
        m_content->setProperty("loadingPage", true);
        addCentredLoading(*column, m_content, QStringLiteral("caseEntryLoading"));
        return;
    }
    if (board.isError()) {
        m_composerRow->hide();
        ErrorState* panel =
            addErrorPanel(*column, m_container,
                          {.error = board.error(),
                           .onRetry = [this] { m_container.invalidate(caseEntryProvider(m_id)); },
                           .message = QStringLiteral("Couldn't load this Case entry.")},
                          QStringLiteral("caseEntryError"), m_content);
        (void)panel;
        return;
    }
    // The answer arrived but holds no such entry, for example because its want was deleted. There
    // is nothing to comment on, so the composer is hidden as well.
    if (!entry.found()) {
        m_composerRow->hide();
        QLabel* gone = mutedNote(QStringLiteral("This entry is no longer in The Case."), m_content,
                                 QStringLiteral("caseEntryGone"));
        gone->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(gone);
        column->addStretch(1);
        return;
    }
    m_composerRow->show();
    auto* scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("caseEntryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                                   theme::spacing::lg);
    pageColumn->setSpacing(theme::spacing::md);
    buildEntry(*pageColumn, entry);
    auto* divider = new QFrame(page);
    theme::setVariant(*divider, QStringLiteral("divider"));
    divider->setFixedHeight(1);
    pageColumn->addWidget(divider);
    pageColumn->addWidget(caseCaption(QStringLiteral("DISCUSSION"), theme::color(theme::Role::Accent), page));
    // The thread gets its own layout within the page, so buildThread() can replace the discussion
    // without touching the entry above it or the scroll position's owner.
    m_threadHost = new QVBoxLayout;
    pageColumn->addLayout(m_threadHost);
    pageColumn->addStretch(1);
    scroll->setWidget(page);
    column->addWidget(scroll);
    // build() runs on each change of its providers, so the comments are listened to only when the
    // thread key differs from the last one. The key is stored first because the callback's
    // buildThread() reads it.
    if (m_threadKey != entry.threadKey()) {
        m_threadKey = entry.threadKey();
        m_container.listen(this, caseCommentsProvider(m_threadKey),
                           [this](const auto&, const auto&) { buildThread(); });
    }
    // The old thread widget belonged to the page that was just replaced. Forgetting it keeps
    // buildThread() from deleting it again, and from returning early during a reload and leaving
    // the new page without a discussion.
    m_thread = nullptr;
    buildThread();
}

// Fills the column from top to bottom for either a listing or a want. The helper lambdas capture
// by reference and are used only within this call; the click handlers outlive it and therefore
// capture this and copies. The entry must be found, since the want is dereferenced whenever there
// is no listing.
void CaseDetailScreen::buildEntry(QVBoxLayout& column, const CaseEntryView& entry) {
    QWidget* page = column.parentWidget();
    const std::optional<QString> viewer = m_container.read(caseViewerProvider);
    const auto priceRow = [&](const QString& label, const QColor& colour,
                              const std::optional<QString>& price) {
        auto* row = new QHBoxLayout;
        QLabel* ask = caseCaption(label, colour, page);
        ask->setObjectName(QStringLiteral("caseEntryAsk"));
        row->addWidget(ask);
        row->addStretch(1);
        if (price)
            row->addWidget(themedLabel(*price, theme::uiFont(18, QFont::DemiBold), theme::Role::Text, page));
        column.addLayout(row);
    };
    const auto title = [&](const QString& text) {
        QLabel* label = themedLabel(text, theme::uiFont(22, QFont::Bold), theme::Role::Text, page,
                                    QStringLiteral("caseEntryTitle"));
        label->setWordWrap(true);
        column.addWidget(label);
    };
    const auto memberRow = [&](const std::optional<QString>& date, const std::optional<QString>& avatar,
                               const std::optional<QString>& handle, bool isPublic, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(theme::spacing::sm);
        if (const std::optional<QString> shown = caseSafeAvatar(avatar, m_backendOrigin)) {
            auto* image = new OfflineImage(m_container,
                                           {.url = *shown,
                                            .width = 20,
                                            .height = 20,
                                            .fit = BoxFit::Cover,
                                            .decodeWidth = int(std::ceil(devicePixelRatioF() * 20))},
                                           page);
            image->setMask(QRegion(0, 0, 20, 20, QRegion::Ellipse));
            row->addWidget(image);
        }
        QString label = caseMemberLabel(handle, name);
        if (date)
            label += QStringLiteral(" \u00b7 ") + shortDate(date);
        auto* member = new QPushButton(label, page);
        member->setObjectName(QStringLiteral("caseEntryMember"));
        member->setAccessibleName(label);
        member->setFlat(true);
        theme::setVariant(*member, QStringLiteral("text"));
        // Only a public member with a handle can be opened. Otherwise the same button stays
        // disabled and serves as a plain label for name and date.
        const bool link = isPublic && handle;
        member->setEnabled(link);
        if (link) {
            const std::optional<QString> profile = segmentLocation(QStringLiteral("/u/"), *handle);
            connect(member, &QPushButton::clicked, this, [this, profile] {
                caseSelection(m_container);
                if (profile)
                    go(*profile, true);
            });
        }
        row->addWidget(member);
        row->addStretch(1);
        column.addLayout(row);
    };
    const auto messageButton = [&] {
        const QString label = QStringLiteral("Message ") + entry.memberName();
        auto* button =
            new QPushButton(makeIcon(Icon::Mail, theme::color(theme::Role::Text), 18), label, page);
        button->setObjectName(QStringLiteral("caseEntryMessage"));
        button->setAccessibleName(label);
        theme::setVariant(*button, QStringLiteral("outlined"));
        // Captures only this, because the entry reference ends with build(); messageMember() takes
        // the member from m_entry at the time of the click.
        connect(button, &QPushButton::clicked, this, [this] {
            caseSelection(m_container);
            messageMember();
        });
        column.addWidget(button);
    };

    if (entry.listing) {
        const CaseListing& listing = *entry.listing;
        // The URL is optional and is dereferenced below without another test, so this check must
        // also fail for an absent one.
        if (isShareSafeImageUrl(listing.coverImageUrl(), m_backendOrigin)) {
            auto* cover = new OfflineImage(m_container,
                                           {.url = *listing.coverImageUrl(),
                                            .height = 320,
                                            .fit = BoxFit::Contain,
                                            .decodeWidth = 1000,
                                            .mediaWidth = MediaWidth::Large},
                                           page);
            cover->setObjectName(QStringLiteral("caseEntryCover"));
            cover->setMaximumHeight(320);
            cover->setStyleSheet(QStringLiteral("background: #0B0D12; border-radius: 14px;"));
            column.addWidget(cover);
        }
        priceRow(caseEntryAskLabel(listing.askKind()), theme::color(theme::Role::Accent),
                 listing.askPrice()
                     ? std::optional<QString>(money(listing.askPrice(), listing.askCurrency(),
                                                    currencyFractionDigits(listing.askCurrency())))
                     : std::nullopt);
        title(entry.sheetTitle());
        if (const auto variant = listing.variant())
            column.addWidget(plainLabel(*variant, page));
        memberRow(listing.listedAt(), listing.sellerAvatar(), listing.handle(), listing.sellerIsPublic(),
                  listing.displayName());
        if (const auto note = listing.askNote(); note && !note->trimmed().isEmpty())
            column.addWidget(bodyText(*note, QStringLiteral("caseEntryBody"), page));
        if (const auto token = listing.shareToken()) {
            const std::optional<QString> record = segmentLocation(QStringLiteral("/k/"), *token);
            auto* full = new QPushButton(QStringLiteral("See the full record"), page);
            full->setObjectName(QStringLiteral("caseEntryFullRecord"));
            full->setAccessibleName(QStringLiteral("See the full record"));
            connect(full, &QPushButton::clicked, this, [this, record] {
                caseSelection(m_container);
                if (record)
                    go(*record, true);
            });
            column.addWidget(full);
        }
        if (listing.sellerId() != viewer)
            messageButton();
        return;
    }
    const CaseWant& want = *entry.want;
    priceRow(QStringLiteral("ISO \u00b7 IN SEARCH OF"), kCaseAmber,
             want.budget() ? std::optional<QString>(money(want.budget(), want.currency(),
                                                          currencyFractionDigits(want.currency())))
                           : std::nullopt);
    title(want.title());
    if (const QString names = caseJoinedNames(want.brand(), want.model()); !names.isEmpty())
        column.addWidget(plainLabel(names, page));
    memberRow(want.createdAt(), want.seekerAvatar(), want.handle(), want.seekerIsPublic(),
              want.displayName());
    if (const auto body = want.body(); body && !body->trimmed().isEmpty())
        column.addWidget(bodyText(*body, QStringLiteral("caseEntryBody"), page));
    if (want.userId() != viewer) {
        messageButton();
    } else {
        // Only the owner of a want gets here. The callback leaves for the board through go() and
        // not push(), so the deleted entry's page is not kept beneath it.
        auto* remove = new DeleteCaseWantButton(
            m_container, want, false, [this] { go(QStringLiteral("/case"), false); }, page);
        column.addWidget(remove, 0, Qt::AlignLeft);
    }
}

// Shows the discussion as one of four widgets: progress bar, error panel, empty note or list. It
// runs from build() and from the comments listener, and returns when there is no page or thread
// key yet.
void CaseDetailScreen::buildThread() {
    if (!m_threadHost || m_threadKey.isEmpty())
        return;
    const AsyncValue<std::vector<CaseComment>> thread = m_container.read(caseCommentsProvider(m_threadKey));
    // A reload after a comment keeps the earlier comments until the new list arrives.
    if (thread.isLoading() && thread.hasValue() && m_thread)
        return;
    // deleteLater() lets the old widget finish its event when the rebuild was started from one of
    // its own signals, such as the error panel's retry.
    if (m_thread)
        m_thread->deleteLater();
    // Cleared before the new state is known, so fitThread() and eventFilter() leave the outgoing
    // list alone.
    m_threadList = nullptr;
    QWidget* parent = m_threadHost->parentWidget();
    if (thread.isLoading() && !thread.hasValue()) {
        QProgressBar* busy =
            busyBar(parent, QStringLiteral("caseThreadLoading"), QStringLiteral("Loading the discussion"));
        busy->setFixedWidth(120);
        m_thread = busy;
    } else if (thread.isError()) {
        auto* holder = new QWidget(parent);
        auto* holderColumn = new QVBoxLayout(holder);
        holderColumn->setContentsMargins(0, 0, 0, 0);
        (void)addErrorPanel(*holderColumn, m_container,
                            {.compact = true,
                             .error = thread.error(),
                             .onRetry = [this] { m_container.invalidate(caseCommentsProvider(m_threadKey)); },
                             .message = QStringLiteral("Couldn't load the discussion.")},
                            QStringLiteral("caseThreadError"), holder);
        m_thread = holder;
    } else if (thread.value().empty()) {
        m_thread = mutedNote(QStringLiteral("No comments yet."), parent, QStringLiteral("caseThreadEmpty"));
    } else {
        // The model is made for the first non-empty thread and then reused; it belongs to the
        // screen, so it outlives the lists that show it.
        if (!m_comments)
            m_comments = new CaseCommentModel(*m_avatars, m_backendOrigin, this);
        m_comments->setComments(thread.value(), m_container.read(caseViewerProvider));
        auto* list = new QListView(parent);
        list->setObjectName(QStringLiteral("caseThread"));
        list->setAccessibleName(QStringLiteral("Discussion"));
        list->setModel(m_comments);
        // The list has to be the delegate's parent, because sizeHint() finds the viewport's width
        // through it.
        list->setItemDelegate(new CaseCommentDelegate(list));
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        list->setResizeMode(QListView::Adjust);
        // The viewport, not the list, receives the mouse events and has the width the cards wrap
        // to, so the filter is set there.
        list->viewport()->installEventFilter(this);
        m_threadList = list;
        m_thread = list;
    }
    m_threadHost->addWidget(m_thread);
    m_thread->show();
    fitThread();
}

// Adds up the row heights, gaps included: bodies of 17, 34 and 17 pixels give 75 + 92 + 75 = 242.
// Setting the height resizes the viewport and leads back here through eventFilter(), but the
// heights depend only on the width, so the second pass finds the same sum and it settles.
void CaseDetailScreen::fitThread() {
    if (!m_threadList)
        return;
    // The page scrolls as one: the list is as tall as its cards at its width.
    const QStyleOptionViewItem option;
    int height = 0;
    for (int row = 0; row < m_comments->rowCount(); ++row)
        height += m_threadList->itemDelegate()->sizeHint(option, m_comments->index(row)).height();
    m_threadList->setFixedHeight(qMax(1, height));
    m_threadList->doItemsLayout();
}

void CaseDetailScreen::renderComposer() {
    m_composerSend->setEnabled(!m_composer->sending());
}

void CaseDetailScreen::send() {
    runDetached(m_composer->send(m_composerText->toPlainText(), m_entry), QStringLiteral("Case comment"));
}

// Opens the message sheet for the current entry and, once a conversation has started, goes to it.
// The CaseMessageSheet is a child of the content, so its sending state and connections end with
// the sheet.
void CaseDetailScreen::messageMember() {
    if (!m_entry.found())
        return;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(theme::spacing::md);
    auto* sheet = new CaseMessageSheet(m_container, m_entry, content);
    QLabel* heading =
        themedLabel(QStringLiteral("Message ") + m_entry.memberName(), theme::uiFont(18, QFont::Bold),
                    theme::Role::Text, content, QStringLiteral("caseMessageHeading"));
    column->addWidget(heading);
    column->addWidget(
        mutedNote(QStringLiteral("About \"") + m_entry.sheetTitle() + QStringLiteral("\""), content));
    QPlainTextEdit* text =
        limitedTextArea(QStringLiteral("caseMessageText"), QStringLiteral("Message"),
                        QStringLiteral("Ask a question, make an offer\u2026"), 4000, 3, 6, content);
    column->addWidget(text);
    // The counter and the text area are given the same 4000; change them together, or the count
    // shown no longer fits the field.
    column->addWidget(characterCounter(text, 4000, content));
    auto* sendButton = new QPushButton(QStringLiteral("Send"), content);
    sendButton->setObjectName(QStringLiteral("caseMessageSend"));
    sendButton->setAccessibleName(QStringLiteral("Send"));
    column->addWidget(sendButton);
    connect(sheet, &CaseMessageSheet::changed, sendButton, [sheet, sendButton] {
        sendButton->setEnabled(!sheet->sending());
        sendButton->setText(sheet->sending() ? QStringLiteral("Sending\u2026") : QStringLiteral("Send"));
    });
    connect(sheet, &CaseMessageSheet::snackBar, this,
            [this](const QString& message) { caseSnack(this, message); });
    // finish() closes the sheet with the id as its result, which the coroutine below is waiting
    // for. A failed send does not come through here, so the sheet stays open with its text.
    connect(sheet, &CaseMessageSheet::started, content, [content](const QString& id) {
        if (ModalOverlay* modal = ModalOverlay::of(content))
            modal->finish(id);
    });
    connect(sendButton, &QPushButton::clicked, sheet, [sheet, text] {
        runDetached(sheet->send(text->toPlainText()), QStringLiteral("Message Case member"));
    });
    text->setFocus();
    runDetached(
        [](QPointer<CaseDetailScreen> self, QWidget* body) -> QCoro::Task<void> {
            const ModalResult result = co_await showModalBottomSheet(self, body);
            // The screen may have gone while the sheet was open, so self is tested again after the
            // wait. A sheet closed without an id ends here and leaves the route as it is.
            if (!self || !result || !result->canConvert<QString>())
                co_return;
            if (const auto location = segmentLocation(QStringLiteral("/messages/"), result->toString()))
                if (const auto router = readOr(self->m_container, routerProvider, std::shared_ptr<Router>()))
                    router->replace(*location);
        }(this, content),
        QStringLiteral("Case message sheet"));
}

// Handles two watched objects: the composer's text and the viewport of the current list. True is
// returned only for a key or click that was used up; a resize is passed on after the list has been
// fitted.
bool CaseDetailScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_composerText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter send the comment, and returning true keeps the line break
        // out of the text. With Shift held the key goes on to the field and starts a new line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    if (m_threadList && watched == m_threadList->viewport() && event->type() == QEvent::Resize)
        fitThread();
    if (m_threadList && watched == m_threadList->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The position and visualRect() are both in viewport coordinates, and the gap is taken off
        // as in paint(), so the area that reacts is the square in which the flag was drawn.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_threadList->indexAt(at);
        if (index.isValid() && m_comments->reportable(index.row()) &&
            CaseCommentDelegate::flag(m_threadList->visualRect(index).adjusted(0, 0, 0, -kCardGap))
                .contains(at)) {
            // A copy, since a reload can replace the model's comments while the report is being
            // opened. The report is filed as a profile report with the author's id, not the
            // comment's.
            const CaseComment comment = m_comments->comment(index.row());
            caseSelection(m_container);
            runDetached(
                [](QPointer<CaseDetailScreen> self, QString id, QString title) -> QCoro::Task<void> {
                    if (self)
                        (void)co_await showReportSheet(self, self->m_container, id, QStringLiteral("profile"),
                                                       title);
                }(this, comment.userId(), QStringLiteral("Report ") + comment.authorName()),
                QStringLiteral("Report Case comment"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dadav
