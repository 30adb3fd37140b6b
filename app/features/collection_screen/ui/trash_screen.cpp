// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/trash_screen.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/collection_screen/trash_items.h"
#include "features/collection_screen/ui/vault_tile_list.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "shared/dadav_dialog.h"
#include "shared/painted_row_actions.h"
#include "shared/pull_to_refresh.h"
#include "shared/snack_bar.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Shows the deleted items as painted cards that can be restored or deleted for good. The
// trashed-items provider feeds render, which fills TrashModel and picks one of three pages:
// loading, message or list. TrashDelegate paints two marks that are not widgets, so clicks,
// tooltips and accessible actions all find them through restoreRect and purgeRect. Both actions
// turn a row into an id first and then go through write, which reports a failure or invalidates
// the provider, and that leads back to render. Fields are read through this helper, which answers
// nullopt for an absent or non-string value.
std::optional<QString> trashText(const Json& row, const char* key) {
    const auto it = row.is_object() ? row.find(key) : row.end();
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

} // namespace

TrashModel::TrashModel(QObject* parent)
    : QAbstractListModel(parent) {}

// Rows and the time they are judged by change together inside one reset, so the days-left texts of
// a list are all counted from the same instant.
void TrashModel::setRows(std::vector<Json> rows, Timestamp now) {
    beginResetModel();
    m_rows = std::move(rows);
    m_now = now;
    endResetModel();
}

int TrashModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TrashModel::data(const QModelIndex& index, int role) const {
    // Turns away an invalid index, one of another model and one past the last row, so the lookup
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Json& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: {
        const QString title = trashTitle(row);
        return title.isEmpty() ? QStringLiteral("Untitled item") : title;
    }
    // A record without a usable deletion time counts as having 0 days left instead of failing.
    case SubtitleRole:
        return trashSubtitle(
            trashDaysLeft(trashText(row, "deleted_at").value_or(QString()), m_now).value_or(0));
    case IdRole:
        return trashText(row, "id").value_or(QString());
    case CoverRole:
        return trashText(row, "cover_image_url").value_or(QString());
    case RecordRole:
        // The record leaves as JSON text; row() hands out the Json value itself.
        return QString::fromStdString(row.dump());
    case Qt::AccessibleTextRole:
        // Joined from the two painted texts, for example "Case Peanut, Gone forever in 29 days".
        return QString(data(index, TitleRole).toString() + QStringLiteral(", ") +
                       data(index, SubtitleRole).toString());
    default:
        return {};
    }
}

// Counted from the card's right edge: two button widths and a gap to the left of it. For a card
// with top 0 and height 72, center().y() is 35, so the box starts at 17 and covers 17 to 52.
// paint, helpEvent and the click handler must all use this function, or the mark and its target
// drift apart.
QRect TrashDelegate::restoreRect(const QRect& rect) {
    return {rect.right() - 2 * kButton - theme::spacing::md, rect.center().y() - kButton / 2, kButton,
            kButton};
}

// One button width in from the right edge. Its left side lies spacing::md less spacing::sm after
// the end of the restore box, so the two do not overlap as long as md is no smaller than sm.
QRect TrashDelegate::purgeRect(const QRect& rect) {
    return {rect.right() - kButton - theme::spacing::sm, rect.center().y() - kButton / 2, kButton, kButton};
}

// The gap between cards is part of the row's height, which is why the constructor sets the list's
// own spacing to 0.
QSize TrashDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight + theme::spacing::sm};
}

void TrashDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The view paints its rows with one painter, so the pen and fonts set here are put back at the
    // end.
    painter->save();
    const QRect card = paintTileCard(*painter, option.rect);
    // The thumbnail box: covers are not decoded in the bin, only marked.
    const QRect thumb(card.left() + theme::spacing::md, card.center().y() - 24, 48, 48);
    QPainterPath box;
    box.addRoundedRect(thumb, 6, 6);
    painter->fillPath(box, QColor(0x12, 0x14, 0x1A));
    painter->setPen(QColor(0x8A, 0x90, 0x9C));
    painter->setFont(theme::uiFont(18));
    // One mark stands for an item without a cover address, the other for an item that has one.
    painter->drawText(thumb, Qt::AlignCenter,
                      index.data(TrashModel::CoverRole).toString().isEmpty() ? QStringLiteral("\u2298")
                                                                             : QStringLiteral("\u25A3"));
    // The text column runs from the thumbnail to just before the restore box, so a long title is
    // cut there and not painted under the marks.
    const int textLeft = thumb.right() + theme::spacing::md;
    const int textRight = restoreRect(card).left() - theme::spacing::sm;
    const QRect titleRect(textLeft, card.top() + 14, textRight - textLeft, 22);
    painter->setPen(QColor(0xE6, 0xE9, 0xEF));
    painter->setFont(theme::uiFont(15, QFont::DemiBold));
    // fontMetrics() measures with the painter's current font, so the title's font has to be set
    // before the text is elided.
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(TrashModel::TitleRole).toString(),
                                                        Qt::ElideRight, titleRect.width()));
    painter->setPen(QColor(0x8A, 0x90, 0x9C));
    painter->setFont(theme::monoFont(12, QFont::Normal, true));
    painter->drawText(QRect(textLeft, titleRect.bottom() + 4, titleRect.width(), 18),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(TrashModel::SubtitleRole).toString());
    painter->setFont(theme::uiFont(18));
    painter->setPen(QColor(0x00, 0xE5, 0xFF));
    painter->drawText(restoreRect(card), Qt::AlignCenter, QStringLiteral("\u21BA"));
    painter->setPen(QColor(0xFF, 0x52, 0x52));
    painter->drawText(purgeRect(card), Qt::AlignCenter, QStringLiteral("\u2716"));
    painter->restore();
}

// Gives each painted mark the tooltip a real button would have. True means the event was handled;
// elsewhere on the card the base class decides.
bool TrashDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    const QRect card = tileCardRect(option.rect);
    if (restoreRect(card).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Restore"), view);
        return true;
    }
    if (purgeRect(card).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Delete forever"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

TrashScreen::TrashScreen(ProviderContainer& container, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_clock(clock ? clock : &Clock::system()) {
    setObjectName(QStringLiteral("trashScreen"));
    // Without haptics the screen still works: m_haptics stays null, and write tests its copy
    // before heavyImpact.
    try {
        m_haptics = container.read(hapticsProvider);
    } catch (const std::exception&) {
    }
    m_pages = addTileListFrame(*this, QStringLiteral("Recycle bin"));
    ScrollableVaultState* loadingScroll = addTileListLoadingPage(*m_pages, QStringLiteral("trashLoading"));

    auto* messageBox = new QWidget;
    auto* messageColumn = new QVBoxLayout(messageBox);
    messageColumn->setContentsMargins(theme::spacing::xxl, theme::spacing::xxxl, theme::spacing::xxl, 0);
    m_message = new QLabel(messageBox);
    m_message->setObjectName(QStringLiteral("trashMessage"));
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    theme::setVariant(*m_message, QStringLiteral("muted"));
    messageColumn->addWidget(m_message);
    messageColumn->addStretch(1);
    auto* messageScroll = new ScrollableVaultState(messageBox);
    // The pages are chosen by index in render: loading is 0, this message page 1 and the list 2,
    // so they must be added in that order.
    m_pages->addWidget(messageScroll);

    m_model = new TrashModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("trashList"));
    m_list->setAccessibleName(QStringLiteral("Recycle bin"));
    setUpTileList(*m_list, m_model, new TrashDelegate(m_list));
    // Comes after setUpTileList so that this value stands.
    m_list->setSpacing(0);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    auto* listBox = new QWidget;
    auto* listMargins = new QVBoxLayout(listBox);
    listMargins->setContentsMargins(theme::spacing::md, theme::spacing::md, theme::spacing::md, 0);
    listMargins->addWidget(m_list);
    m_pages->addWidget(listBox);
    // The signal brings only the index, so the cursor's place in the viewport tells which mark was
    // hit. A click elsewhere on the card does nothing.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const QRect rect = tileCardRect(m_list->visualRect(index));
        const QPoint at = m_list->viewport()->mapFromGlobal(QCursor::pos());
        if (TrashDelegate::restoreRect(rect).contains(at))
            runDetached(restore(index.row()), QStringLiteral("trash restore"));
        else if (TrashDelegate::purgeRect(rect).contains(at))
            runDetached(purge(index.row()), QStringLiteral("trash purge"));
    });
    // Offers the two marks of a row to assistive technology with the same boxes and the same
    // coroutines as the mouse. The order matters: Restore is the row's first button and Delete its
    // second.
    exposePaintedRowActions(*m_list, [this](const QModelIndex& index) {
        const QRect card = tileCardRect(m_list->visualRect(index));
        const QString title = index.data(TrashModel::TitleRole).toString();
        const int row = index.row();
        return std::vector<PaintedRowAction>{
            {QStringLiteral("Restore ") + title, TrashDelegate::restoreRect(card), true,
             [this, row] { runDetached(restore(row), QStringLiteral("trash restore")); }},
            {QStringLiteral("Delete ") + title + QStringLiteral(" forever"), TrashDelegate::purgeRect(card),
             true, [this, row] { runDetached(purge(row), QStringLiteral("trash purge")); }},
        };
    });

    QPointer<TrashScreen> self(this);
    const auto refresh = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        ProviderContainer& c = self->m_container;
        bool failed = false;
        try {
            // Invalidated before the future is asked for, so that the pull waits for a new load
            // and not for the value already held.
            c.invalidate(trashedItemsProvider);
            (void)co_await c.future(trashedItemsProvider);
        } catch (...) {
            failed = true;
        }
        if (failed && self)
            showVaultRefreshFailure(QPointer<QWidget>(self.data()));
    };
    // The list type is spelled out because the pages have different classes, from which a plain
    // braced list could not deduce one. Each page gets its own pull, so an empty or failed bin can
    // be refreshed too.
    for (QAbstractScrollArea* area :
         std::initializer_list<QAbstractScrollArea*>{loadingScroll, messageScroll, m_list})
        new PullToRefresh(*area, refresh);
    // Fires at once, so this is also the first render; it has to come after the pages, the message
    // and the model are made.
    container.listen(this, trashedItemsProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

void TrashScreen::render() {
    AsyncValue<std::vector<Json>> rows;
    // A read that throws becomes an error value, so it is shown the same way as a load that
    // failed.
    try {
        rows = m_container.read(trashedItemsProvider);
    } catch (...) {
        rows = AsyncValue<std::vector<Json>>::error(std::current_exception());
    }
    // The value is asked for first: a state that carries both a value and an error keeps showing
    // its rows.
    if (rows.hasValue()) {
        m_model->setRows(*rows.valueOrNull(), m_clock->nowUtc());
        if (rows.valueOrNull()->empty()) {
            m_message->setText(kTrashEmpty);
            m_pages->setCurrentIndex(1);
        } else {
            m_pages->setCurrentIndex(2);
        }
    } else if (rows.isError()) {
        m_message->setText(QStringLiteral("Couldn\u2019t load: ") + failureText(rows.error()));
        m_pages->setCurrentIndex(1);
    } else {
        m_pages->setCurrentIndex(0);
    }
}

QCoro::Task<void> TrashScreen::restore(int row) {
    // Accessible actions hold a row number that may be past the end once the bin has been
    // reloaded.
    if (row < 0 || row >= m_model->rowCount())
        co_return;
    // Taken before the wait, as is the id: the screen may be gone or its model reset by the time
    // write returns.
    ProviderContainer& container = m_container;
    const QString id = m_model->data(m_model->index(row), TrashModel::IdRole).toString();
    // Made before the await: GCC 12 mishandles a lambda temporary inside a co_await.
    RowWrite call = [id](VaultRepository& repository) { return repository.restore(id); };
    if (!co_await write(QStringLiteral("Restore failed: "), std::move(call)))
        co_return;
    container.invalidate(vaultListProvider);
}

QCoro::Task<void> TrashScreen::purge(int row) {
    if (row < 0 || row >= m_model->rowCount())
        co_return;
    // The dialog can outlive the screen, so self is tested before write is called on it.
    QPointer<TrashScreen> self(this);
    const QString id = m_model->data(m_model->index(row), TrashModel::IdRole).toString();
    // The raw title is used and not TitleRole, so an untitled item reads "This item" here and
    // "Untitled item" on its card.
    const QString title = trashTitle(m_model->row(row));
    // Built before the await: a conditional of temporaries inside a co_await is destroyed twice by GCC 12.
    QString message = title.isEmpty() ? QStringLiteral("This item") : title;
    message += QStringLiteral(" and its photos will be permanently deleted. This cannot be undone.");
    const bool confirmed = co_await confirmDialog(this, QStringLiteral("Delete forever?"), std::move(message),
                                                  QStringLiteral("Delete forever"));
    if (!confirmed || !self)
        co_return;
    RowWrite call = [id](VaultRepository& repository) { return repository.purge(id); };
    (void)co_await write(QStringLiteral("Delete failed: "), std::move(call));
}

QCoro::Task<bool> TrashScreen::write(QString failedPrefix, RowWrite call) {
    // What is needed after the wait is copied into locals: the shared pointer keeps the haptics
    // alive, and self turns null if the screen goes. The parameters are taken by value for the
    // same reason, since call must last until its task ends.
    QPointer<TrashScreen> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    std::exception_ptr failure;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        // The call answers how many rows it changed. Zero is thrown, so that an item no longer
        // there takes the same way out as a failed request.
        if (co_await call(*repository) == 0)
            throw std::runtime_error(kTrashNothingMatched.toStdString());
    } catch (...) {
        // Kept for later because C++ allows no co_await inside a catch handler, and showing the
        // message waits.
        failure = std::current_exception();
    }
    if (failure) {
        QString text = failureText(failure);
        // A plain failure of this screen reads as the platform's generic exception does.
        try {
            std::rethrow_exception(failure);
        } catch (const std::runtime_error& e) {
            // Only this screen's own text gets the prefix, giving "Restore failed: Exception: "
            // and then the reason; other runtime errors keep the wording of failureText.
            if (QString::fromStdString(e.what()) == kTrashNothingMatched)
                text = QStringLiteral("Exception: ") + kTrashNothingMatched;
        } catch (...) {
        }
        co_await buzzAndShow(self, haptics, failedPrefix + text);
        co_return false;
    }
    if (haptics)
        haptics->heavyImpact();
    // Reached on success only, so after a failure the rows stay as they were.
    container.invalidate(trashedItemsProvider);
    co_return true;
}

} // namespace dadav
