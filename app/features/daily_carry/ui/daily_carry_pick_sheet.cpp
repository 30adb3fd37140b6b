// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/daily_carry/daily_carry_spin.h"
#include "features/daily_carry/ui/daily_carry_sheets.h"
#include "features/daily_carry/ui/todays_carry_card.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/bottom_sheet.h"
#include "shared/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QColor kPickMuted(0x8A, 0x90, 0x9C);
constexpr int kPickThumb = 40;
constexpr int kPickRowHeight = 56;

// Takes what the provider holds at this moment and doesn't wait for it. A value that hasn't loaded
// and a read that throws both give nullopt, just like a day without a carry, so callers can't tell
// these apart.
std::optional<DailyCarry> todaysCarryNow(ProviderContainer& container) {
    try {
        const auto value = container.read(todaysCarryProvider);
        if (value.hasValue())
            return *value.valueOrNull();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The sheets fill most of the window, whatever their content: 78 % less the sheet's own margins.
int dailyCarrySheetHeight(const QWidget* context) {
    // Without a window the height is taken as 800, which gives 800 * 78 / 100 = 624 before the
    // margins come off. The result never drops below 320, even in a very low window.
    const int window = context && context->window() ? context->window()->height() : 800;
    return std::max(320, window * 78 / 100 - 2 * theme::spacing::xxl - theme::spacing::lg);
}

} // namespace

// Scales the cover until it fills the box and centres it, so the longer side sticks out. A 400 x
// 200 cover in a 40 x 40 box is drawn 80 x 40, with 20 beyond the left and the right edge. The
// caller has to set a clip first, or the overhang is painted too.
void paintCarryCover(QPainter& painter, const QRectF& box, const QImage& cover) {
    QSizeF size = QSizeF(cover.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.drawImage(target, cover);
}

// Keeps a reference to the state, which therefore has to outlive the model's use, and its own copy
// of the visible rows. That copy changes only in setQuery(), inside a model reset, so the view's
// row numbers keep matching it.
DailyCarryPickModel::DailyCarryPickModel(DailyCarryPickState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_rows(state.visible()) {}

int DailyCarryPickModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DailyCarryPickModel::data(const QModelIndex& index, int role) const {
    // Refuses an invalid index, one from another model and one past the last row, so the unchecked
    // access to m_rows below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Knife& item = *m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return dailyCarryPieceTitle(item);
    case Qt::CheckStateRole:
        // Looked up in the state by id each time. The rows hold no tick of their own that could
        // fall out of step with it.
        return m_state.isSelected(item.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return item.id;
    case SubtitleRole:
    case Qt::AccessibleDescriptionRole:
        return dailyCarryPickSubtitle(item);
    case CoverRole:
        // A missing cover becomes an empty text, which the delegate takes as the sign to draw the
        // icon without asking for an image.
        return item.coverImageUrl.value_or(QString());
    default:
        return {};
    }
}

Qt::ItemFlags DailyCarryPickModel::flags(const QModelIndex& index) const {
    // Not user-checkable: the sheet toggles on a click or Space itself, keeping the ticked order.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DailyCarryPickModel::setQuery(const QString& text) {
    // The new query can replace every row, so the view is told to drop what it knows. The state
    // needs the query before visible() is read, and both steps belong between begin and end.
    beginResetModel();
    m_state.setQuery(text);
    m_rows = m_state.visible();
    endResetModel();
}

void DailyCarryPickModel::toggle(const QModelIndex& index) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return;
    // A toggle leaves the rows where they are, so no reset is needed and only this row's check
    // state is announced.
    m_state.toggle(m_rows[std::size_t(index.row())]->id);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
}

DailyCarryPickDelegate::DailyCarryPickDelegate(KnifeThumbnails& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_thumbnails(thumbnails) {}

QSize DailyCarryPickDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The same height for each row, which the list relies on because it is set to uniform item
    // sizes.
    return {option.rect.width(), kPickRowHeight};
}

void DailyCarryPickDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color(theme::Role::Field));
        painter->drawRoundedRect(row.adjusted(0, 2, 0, -2), theme::radius::chip, theme::radius::chip);
    }
    // In a row from 0 to 55 the integer centre is 27, so the top is 27 - 20 + 1 = 8, and the 40
    // high thumbnail leaves 8 above and 8 below. Without the 1 it would sit a pixel too high.
    const QRectF thumb(row.left() + theme::spacing::sm, row.center().y() - kPickThumb / 2.0 + 1, kPickThumb,
                       kPickThumb);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 7, 7);
    // The dark ground is painted first; it shows behind the icon and through any transparent part
    // of a cover.
    painter->fillPath(clip, QColor(0x12, 0x14, 0x1A));
    const QString url = index.data(DailyCarryPickModel::CoverRole).toString();
    // A null image, whether there is no URL or no cover to hand yet, falls through to the icon.
    // The sheet repaints the list on coverReady, and this line then asks again.
    const QImage cover = url.isEmpty() ? QImage() : m_thumbnails.cover(url);
    if (!cover.isNull()) {
        // This inner save and restore confines the clip to the cover. Left in place, it would cut
        // off the tick box and both lines of text.
        painter->save();
        painter->setClipPath(clip);
        paintCarryCover(*painter, thumb, cover);
        painter->restore();
    } else {
        // Drawn for the device's pixel ratio so it stays sharp, and placed 8 left of and above the
        // centre, half its size of 16.
        const QPixmap icon = dailyCarryIcon(16, kPickMuted, painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPointF(thumb.center().x() - 8, thumb.center().y() - 8), icon);
    }

    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The box is 18 wide and starts 20 plus the small spacing in from the right, which leaves 2
    // beyond that spacing at its right edge.
    const QRectF box(row.right() - theme::spacing::sm - 20, row.center().y() - 9, 18, 18);
    const QColor accent = theme::color(theme::Role::Accent);
    painter->setPen(QPen(ticked ? accent : kPickMuted, 2));
    painter->setBrush(ticked ? accent : Qt::transparent);
    painter->drawRoundedRect(box, 3, 3);
    if (ticked) {
        painter->setPen(
            QPen(theme::color(theme::Role::Background), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPolyline(QPolygonF{box.topLeft() + QPointF(4, 9.5), box.topLeft() + QPointF(7.5, 13),
                                        box.topLeft() + QPointF(14, 5.5)});
    }

    const int left = int(thumb.right()) + theme::spacing::md;
    // The text gets what is left between the thumbnail and the tick box, with a medium gap on
    // either side. Both lines are elided to this width, so a long title can't run under the box.
    const int textWidth = int(box.left()) - theme::spacing::md - left;
    const QFont titleFont = theme::uiFont(14, QFont::Medium);
    const QFont subtitleFont = theme::uiFont(11);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Centres the two lines and the gap of 2 as one block. With line heights of 18 and 14 the
    // block is 34 high and starts 17 above the row's centre.
    const int top = row.center().y() - (titleMetrics.height() + subtitleMetrics.height() + 2) / 2;
    painter->setFont(titleFont);
    painter->setPen(theme::color(theme::Role::Text));
    painter->drawText(QRect(left, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(kPickMuted);
    painter->drawText(QRect(left, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(index.data(DailyCarryPickModel::SubtitleRole).toString(),
                                                 Qt::ElideRight, textWidth));
    painter->restore();
}

DailyCarryPickSheet::DailyCarryPickSheet(ProviderContainer& container, std::vector<KnifeRef> items,
                                         const QStringList& selectedIds, QStringList excludedLabelIds,
                                         QWidget* parent)
    : QWidget(parent)
    , m_state(
          std::make_unique<DailyCarryPickState>(std::move(items), selectedIds, std::move(excludedLabelIds)))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("carryPickSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    auto* title = new QLabel(QStringLiteral("Pick today's carry"), this);
    title->setFont(theme::uiFont(18, QFont::DemiBold));
    column->addWidget(title);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("carryPickSearch"));
    m_search->setAccessibleName(QStringLiteral("Search your vault"));
    m_search->setPlaceholderText(QStringLiteral("Brand, model or category"));
    m_search->setToolTip(QStringLiteral("Search your vault"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(vaultSearchIcon(), QLineEdit::LeadingPosition);
    auto* searchLabel = new QLabel(QStringLiteral("Search your vault"), this);
    searchLabel->setFont(theme::uiFont(12));
    theme::setVariant(*searchLabel, QStringLiteral("muted"));
    searchLabel->setBuddy(m_search);
    column->addWidget(searchLabel);
    column->addWidget(m_search);

    // Covers are asked for in device pixels: at a ratio of 1.5 the 40 wide thumbnail needs an
    // image 60 wide to stay sharp.
    const qreal ratio = devicePixelRatioF();
    m_thumbnails =
        new KnifeThumbnails([&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
                            QSize(int(kPickThumb * ratio), int(kPickThumb * ratio)), this);
    m_model = new DailyCarryPickModel(*m_state, this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("carryPickList"));
    m_list->setAccessibleName(QStringLiteral("Your pieces"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new DailyCarryPickDelegate(*m_thumbnails, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    // The ticks in the pick state are the selection here. The view's own selection is off, so
    // there is no second set of chosen rows.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    // The signal isn't traced back to a row; the whole viewport is repainted, and each visible row
    // asks for its cover again.
    connect(m_thumbnails, &KnifeThumbnails::coverReady, m_list->viewport(),
            [this] { m_list->viewport()->update(); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (m_haptics)
            m_haptics->selectionClick();
        // The toggle goes before render(), which reads the new number of ticks for the button.
        m_model->toggle(index);
        render();
    });
    // Lets eventFilter() see Space before the list's own key handling does.
    m_list->installEventFilter(this);
    column->addWidget(m_list, 1);

    m_empty = new QLabel(QStringLiteral("No matching pieces."), this);
    m_empty->setObjectName(QStringLiteral("carryPickEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    theme::setVariant(*m_empty, QStringLiteral("muted"));
    // Has the same stretch as the list. render() shows just one of the two, so the message fills
    // the place the list leaves.
    column->addWidget(m_empty, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme::spacing::sm);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("carryPickCancel"));
    theme::setVariant(*cancel, QStringLiteral("outlined"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_haptics)
            m_haptics->selectionClick();
        // Closes the sheet without handing over a choice, unlike finish() in confirm(), so there
        // is nothing for showDailyCarryPicker() to save.
        if (ModalOverlay* overlay = ModalOverlay::of(this))
            overlay->dismiss();
    });
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("carryPickConfirm"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column->addLayout(buttons);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setQuery(text);
        render();
    });
    setTabOrder(m_search, m_list);
    setTabOrder(m_list, cancel);
    setTabOrder(cancel, m_confirm);
    // Needed once at the start: the button has no text until then, and the ticks passed in must
    // already count.
    render();
}

// m_state is destroyed before QWidget deletes the child objects. The model and the list still
// exist for that moment, so their destructors must not read the state.
DailyCarryPickSheet::~DailyCarryPickSheet() = default;

// Brings the list, the empty message and the button in line with the model and the state. Nothing
// calls it by itself, so each change of the query or the ticks has to be followed by it.
void DailyCarryPickSheet::render() {
    const bool none = m_model->rowCount() == 0;
    m_list->setVisible(!none);
    m_empty->setVisible(none);
    // Counts the ticks in the state, not the rows on show, so a search without matches hides the
    // list while the button goes on following the ticks.
    const auto count = m_state->selected().size();
    m_confirm->setText(QStringLiteral("Carry %1").arg(count));
    m_confirm->setEnabled(count > 0);
}

void DailyCarryPickSheet::confirm() {
    // The disabled button already stops a click, but Enter in keyPressEvent() comes here directly,
    // so an empty choice has to be turned away again.
    if (m_state->selected().isEmpty())
        return;
    if (m_haptics)
        m_haptics->selectionClick();
    if (ModalOverlay* overlay = ModalOverlay::of(this))
        overlay->finish(QVariant::fromValue(m_state->choice()));
}

void DailyCarryPickSheet::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        // A focused button means what it says; from the search or the list, Enter carries the ticks.
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && isAncestorOf(button)) {
            button->click();
        } else {
            confirm();
        }
        // Accepted in both cases, even when there was nothing to confirm, so Enter doesn't travel
        // on to the widgets around the sheet.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DailyCarryPickSheet::eventFilter(QObject* watched, QEvent* event) {
    // Space is taken over only when the list has a current row. It then does the same as a click,
    // and returning true keeps the key from the view. Any other key, and Space without a current
    // row, goes on as usual.
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && m_list->currentIndex().isValid()) {
        if (m_haptics)
            m_haptics->selectionClick();
        m_model->toggle(m_list->currentIndex());
        render();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> showDailyCarryPicker(ProviderContainer& container, QWidget* context,
                                       std::vector<KnifeRef> items, QStringList categories,
                                       QStringList excludedLabelIds, bool pick) {
    const auto haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    if (haptics)
        haptics->mediumImpact();
    // The widget can be destroyed while the coroutine is suspended. The guarded pointer turns null
    // then, so it is checked again after each wait that comes before its use.
    const QPointer<QWidget> screen(context);
    // Used only to tick the items already carried today when picking by hand; without a carry the
    // sheet starts with no ticks.
    const std::optional<DailyCarry> today = todaysCarryNow(container);
    QWidget* sheet = nullptr;
    if (pick)
        sheet = new DailyCarryPickSheet(container, items, today ? today->itemIds : QStringList(),
                                        excludedLabelIds);
    else
        sheet = new DailyCarryPickerSheet(container, items, categories, excludedLabelIds);
    sheet->setMinimumHeight(dailyCarrySheetHeight(context));
    BottomSheet* opened = BottomSheet::open(context, sheet);
    if (!opened)
        co_return;
    if (auto* spin = qobject_cast<DailyCarryPickerSheet*>(sheet)) {
        // The reels stop the moment the sheet finishes, not when its widgets are deleted later.
        QObject::connect(opened, &ModalOverlay::finished, spin, [spin] { spin->stopReels(); });
    }
    // The future is copied into a local before the wait, so nothing is read from the sheet once
    // the coroutine resumes.
    const SharedFuture<ModalResult> pending = opened->result();
    const ModalResult result = co_await pending;
    // Ends without saving when the sheet closed with no result, when the screen has gone
    // meanwhile, or when the result isn't a carry choice.
    if (!result || !screen || !result->canConvert<DailyCarryChoice>())
        co_return;
    const DailyCarryChoice choice = result->value<DailyCarryChoice>();
    // C++ doesn't allow co_await inside a catch block, and the error haptic further down is
    // awaited. The exception is therefore kept here and reported after the try.
    std::exception_ptr failure;
    try {
        // Read again instead of reusing the value from before the sheet opened, as the carry may
        // have changed meanwhile. setTodaysCarry() writes the whole day, so the caption and the
        // sharing flag have to be passed along to survive a new pick.
        const std::optional<DailyCarry> now = todaysCarryNow(container);
        const std::optional<QString> caption = now ? now->caption : std::nullopt;
        const bool share = now && now->isPublic;
        const auto repository = container.read(dailyCarryRepositoryProvider);
        co_await repository->setTodaysCarry(choice.itemIds, choice.categories, choice.excludedLabelIds,
                                            caption, share);
        // Reached only after the write has succeeded. Both providers are invalidated because the
        // new record is today's carry and can be the latest one too.
        container.invalidate(todaysCarryProvider);
        container.invalidate(latestDailyCarryProvider);
        if (haptics)
            haptics->mediumImpact();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    logUiError(QStringLiteral("Save today's carry failed"), failure);
    if (haptics)
        co_await haptics->error();
    // Checked once more, because the screen may have gone while the error haptic was awaited.
    if (screen)
        showSnackBar(screen,
                     SnackBarRequest{.text = QStringLiteral("Couldn't save today's carry. Please try again."),
                                     .duration = std::chrono::seconds(4)});
}

} // namespace dadav
