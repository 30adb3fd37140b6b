// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/ui/intake_review_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "features/intake/intake_repository.h"
#include "features/intake/ui/intake_entry_view.h"
#include "features/intake/ui/intake_review_model.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the intake batch as an empty page or a list, turns clicks on the painted rows into
// actions, and saves the ready entries in one run. The constructor builds both pages and the
// model; from then on a change in the queue refreshes the model first and then showState, which
// picks the page and redraws the bottom bar. The queue on show can be swapped by setRepository at
// any time, so the coroutines hold their own pointer to the queue they began with and check that
// the screen still exists after waiting. m_addingAll, m_done and m_total carry a run's progress
// from commitAll to renderBottom.
constexpr int kReviewColumnWidth = 760;
// Twice the delegate's kThumbnailSize of 58. The constructor multiplies it by the screen's pixel
// ratio, so a ratio of 1.5 asks for 174 by 174 pixels.
constexpr int kReviewThumbnailDecode = 116;

// Converts by writing the draft out as JSON text and parsing it again with Qt. A draft that is not
// a JSON object comes out as an empty map.
QVariantMap draftVariant(const Json& draft) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(draft.dump())).object().toVariantMap();
}

// Built outside the coroutine: GCC 12 cannot keep string literals of a braced list in a coroutine frame.
DialogContent unconfirmedRemovalQuestion() {
    // The buttons carry false and true, which removeEntry reads back with toBool. The default is
    // button 0, so confirming without choosing keeps the entry.
    return {.title = intake_text::kRemoveUnconfirmedTitle,
            .message = intake_text::kRemoveUnconfirmedText,
            .buttons = {{QStringLiteral("Keep in batch"), QStringLiteral("intakeKeepInBatch"), false,
                         DialogButton::Kind::Text},
                        {QStringLiteral("Remove from batch"), QStringLiteral("intakeRemoveFromBatch"), true,
                         DialogButton::Kind::Destructive}},
            .defaultButton = 0};
}

// Takes the shared_ptr by value so that the coroutine's frame keeps the haptics alive until the
// effect ends, even if the screen closes first.
QCoro::Task<void> playErrorHaptic(std::shared_ptr<Haptics> haptics) {
    co_await haptics->error();
}

} // namespace

// The order matters towards the end: the model needs the thumbnails, the queue's signal needs the
// model, and showState needs the pages, the progress bar and the button.
IntakeReviewScreen::IntakeReviewScreen(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("intakeReviewScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* scanMore = new QPushButton(this);
    scanMore->setObjectName(QStringLiteral("intakeScanMore"));
    scanMore->setToolTip(QStringLiteral("Scan more"));
    scanMore->setAccessibleName(QStringLiteral("Scan more"));
    scanMore->setIcon(makeIcon(Icon::List, theme::color(theme::Role::Text), 22));
    scanMore->setFlat(true);
    theme::setVariant(*scanMore, QStringLiteral("text"));
    auto goToScanner = [this] {
        // Going elsewhere destroys this screen, so it happens after the click has been handled.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_services.go)
                    m_services.go(QStringLiteral("/vault/intake"));
            },
            Qt::QueuedConnection);
    };
    connect(scanMore, &QPushButton::clicked, this, goToScanner);
    auto* bar = new FrostedAppBar(QStringLiteral("Review intake"), {.actions = {scanMore}}, this);
    connect(bar, &FrostedAppBar::backRequested, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_services.back)
                    m_services.back();
            },
            Qt::QueuedConnection);
    });
    page->addWidget(bar);

    m_pages = new QStackedWidget(this);
    page->addWidget(m_pages, 1);

    // Made without a parent because the stack takes ownership in addWidget. It is added first and
    // so becomes page 0, the index showState uses for an empty queue.
    auto* empty = new QWidget();
    empty->setObjectName(QStringLiteral("intakeEmpty"));
    auto* e = new QVBoxLayout(empty);
    e->addStretch(1);
    auto* icon = new QLabel(empty);
    icon->setPixmap(
        iconPixmap(Icon::CategoryOutlined, theme::color(theme::Role::MutedText), 72, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    e->addWidget(icon);
    auto* headline = new QLabel(QStringLiteral("Nothing to review yet."), empty);
    headline->setObjectName(QStringLiteral("intakeEmptyTitle"));
    headline->setFont(theme::uiFont(18, QFont::Bold));
    headline->setAlignment(Qt::AlignHCenter);
    e->addWidget(headline);
    auto* line =
        new QLabel(QStringLiteral("Scan barcodes or take photos to build this intake batch."), empty);
    theme::setVariant(*line, QStringLiteral("muted"));
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    e->addWidget(line);
    e->addSpacing(theme::spacing::lg);
    auto* back = vaultPageButton(QStringLiteral("intakeBackToScanner"), QStringLiteral("Back to scanner"),
                                 QString(), empty);
    back->setIcon(makeIcon(Icon::List, theme::color(theme::Role::Background), 20));
    connect(back, &QPushButton::clicked, this, goToScanner);
    e->addWidget(back, 0, Qt::AlignHCenter);
    e->addStretch(2);
    m_pages->addWidget(empty);

    auto* listPage = new QWidget();
    auto* lp = new QVBoxLayout(listPage);
    lp->setContentsMargins(0, 0, 0, 0);
    lp->setSpacing(0);
    auto* centring = new QHBoxLayout();
    centring->setContentsMargins(theme::spacing::xxl, 0, theme::spacing::xxl, 0);
    m_list = new QListView(listPage);
    m_list->setObjectName(QStringLiteral("intakeReviewList"));
    m_list->setAccessibleName(QStringLiteral("Intake batch"));
    m_list->setMaximumWidth(kReviewColumnWidth);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // With no triggers of its own the list opens a price editor when eventFilter calls edit(),
    // which does not depend on this setting.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    // Mouse events of a scroll area arrive at its viewport, not at the list itself, so the filter
    // has to sit there.
    m_list->viewport()->installEventFilter(this);
    // The stretches of 1, 100 and 1 give the list nearly all the width until its maximum of 760
    // stops it; the rest is then split between the sides. With 1000 pixels to share, the list gets
    // 760 and each side about 120.
    centring->addStretch(1);
    centring->addWidget(m_list, 100);
    centring->addStretch(1);
    lp->addLayout(centring, 1);

    m_bottom = new QFrame(listPage);
    m_bottom->setObjectName(QStringLiteral("intakeBottomBar"));
    m_bottom->setStyleSheet(
        QStringLiteral("#intakeBottomBar { background: %1; border-top: 1px solid %2; }")
            .arg(theme::color(theme::Role::Field).name(), theme::color(theme::Role::Line).name()));
    auto* bb = new QVBoxLayout(m_bottom);
    bb->setContentsMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, theme::spacing::md);
    bb->setSpacing(theme::spacing::sm);
    m_progress = new QProgressBar(m_bottom);
    m_progress->setObjectName(QStringLiteral("intakeAddProgress"));
    m_progress->setAccessibleName(QStringLiteral("Adding progress"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(kReviewColumnWidth);
    m_progress->setFixedHeight(6);
    bb->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_addAll = vaultPageButton(QStringLiteral("intakeAddAll"), QString(), QString(), m_bottom);
    m_addAll->setMinimumWidth(320);
    connect(m_addAll, &QPushButton::clicked, this,
            [this] { runDetached(commitAll(), QStringLiteral("Intake add all failed")); });
    bb->addWidget(m_addAll, 0, Qt::AlignHCenter);
    lp->addWidget(m_bottom);
    // Becomes page 1, the index showState uses when the queue has entries.
    m_pages->addWidget(listPage);

    const qreal ratio = devicePixelRatioF();
    m_thumbnails = new KnifeThumbnails(
        m_services.coverFetch ? m_services.coverFetch : CoverFetch([](QString) -> QCoro::Task<QByteArray> {
            co_return QByteArray();
        }),
        QSize(kReviewThumbnailDecode, kReviewThumbnailDecode) * ratio, this);
    m_model = new IntakeReviewModel(m_services.repository, m_thumbnails, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new IntakeReviewDelegate(*m_model, m_list));
    // Comes after the model is set on the list, since a change of the queue calls straight into
    // m_model. The same holds for followRepository below, whose callback reaches the model through
    // setRepository.
    watchQueue();
    if (m_services.followRepository)
        m_services.followRepository(
            this, [this](std::shared_ptr<IntakeRepository> next) { setRepository(std::move(next)); });
    showState();
}

void IntakeReviewScreen::watchQueue() {
    // Drops the link to the previous queue, which may live on while a run of adding all finishes
    // in it; its changes would otherwise still redraw this screen. On the first call the
    // connection is empty and this does nothing.
    disconnect(m_queueChanges);
    if (m_services.repository)
        m_queueChanges =
            connect(m_services.repository.get(), &IntakeRepository::entriesChanged, this, [this] {
                m_model->refresh();
                showState();
            });
}

void IntakeReviewScreen::setRepository(std::shared_ptr<IntakeRepository> repository) {
    // Being handed the queue already on show must change nothing, or a run in progress would lose
    // its progress display.
    if (repository == m_services.repository)
        return;
    m_services.repository = std::move(repository);
    // A run of adding all goes on in the queue it started in; this screen no longer reports it.
    m_addingAll = false;
    // Passes the member, because the parameter was moved from above.
    m_model->setRepository(m_services.repository);
    watchQueue();
    showState();
}

IntakeReviewScreen::~IntakeReviewScreen() = default;

void IntakeReviewScreen::showState() {
    // Having no queue at all counts as an empty one.
    const bool empty = !m_services.repository || m_services.repository->entries().empty();
    m_pages->setCurrentIndex(empty ? 0 : 1);
    renderBottom();
}

// Draws the bottom bar from the run's counters while adding, and otherwise from a fresh count of
// the ready entries. Callers set m_addingAll before calling it.
void IntakeReviewScreen::renderBottom() {
    m_progress->setVisible(m_addingAll);
    if (m_addingAll) {
        // A range of 0 to 0 makes Qt show a busy bar without a position, so the value is set just
        // when there is a total. With 3 of 8 done the range is 0 to 8 and the value 3.
        m_progress->setRange(0, m_total > 0 ? m_total : 0);
        if (m_total > 0)
            m_progress->setValue(m_done);
        m_addAll->setText(QStringLiteral("Adding %1 of %2\u2026").arg(m_done).arg(m_total));
        m_addAll->setIcon(
            QIcon(QPixmap::fromImage(intakeStatusImage(IntakeStatus::looking, 18, devicePixelRatioF()))));
        m_addAll->setEnabled(false);
    } else {
        int ready = 0;
        if (m_services.repository)
            for (const IntakeEntry& e : m_services.repository->entries())
                ready += e.status == IntakeStatus::ready ? 1 : 0;
        m_addAll->setText(QStringLiteral("Add all to vault (%1)").arg(ready));
        m_addAll->setIcon(makeIcon(Icon::CategoryOutlined, theme::color(theme::Role::Background), 20));
        // With nothing ready the button reads "(0)" and cannot be pressed, matching commitAll,
        // which returns at once in that case.
        m_addAll->setEnabled(ready >= 1);
    }
    // Copied on each redraw because the text changes with the counts, and a screen reader should
    // hear the current one.
    m_addAll->setAccessibleName(m_addAll->text());
}

// Finds which painted part of a row a left click was released on, since the rows hold no widgets
// of their own. Returning true keeps the release from the list; returning false lets the list
// handle it as usual.
bool IntakeReviewScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_list->viewport() || event->type() != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    const QModelIndex index = m_list->indexAt(at);
    // A click below the last row lands here.
    if (!index.isValid())
        return false;
    const auto kind = m_model->kind(index.row());
    if (kind == IntakeReviewModel::RowKind::AddedGroup) {
        m_model->toggleAdded();
        return true;
    }
    const IntakeEntry* entry = m_model->entryAt(index.row());
    if (!entry)
        return false;
    // A copy, because the queued call and the menu's actions run after this method returns, when
    // the entry pointer may no longer be valid.
    const QString id = entry->id;
    // visualRect and the mouse position are both in viewport coordinates, so the parts can be
    // tested directly. Menu and price come before the upper area, so where parts overlap the
    // smaller control wins.
    const IntakeRowGeometry g = intakeRowGeometry(m_list->visualRect(index));
    if (g.menu.contains(at)) {
        showRowMenu(id, m_list->viewport()->mapToGlobal(g.menu.bottomLeft()));
        return true;
    }
    // The click is used up even when the price cannot be edited, for instance while adding all
    // runs, so a locked field does not pass it on.
    if (g.price.contains(at)) {
        if (m_model->flags(index).testFlag(Qt::ItemIsEditable))
            m_list->edit(index);
        return true;
    }
    if (g.upper.contains(at)) {
        // Opening may leave the screen, so it happens after the click has been handled.
        QMetaObject::invokeMethod(
            this, [this, id] { openEntry(id); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

// Acts by the entry's state: one already saved opens its item, one whose save is locked leads to
// its item or to the vault, and any other leaves the batch and opens as a new item filled from its
// draft. An id that is no longer in the queue does nothing.
void IntakeReviewScreen::openEntry(const QString& id) {
    const std::shared_ptr<IntakeRepository> repository = m_services.repository;
    if (!repository)
        return;
    const auto& entries = repository->entries();
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const IntakeEntry& e) { return e.id == id; });
    if (it == entries.end())
        return;
    // A copy, because remove() below takes the entry out of the container that the iterator points
    // into, while the draft is still needed.
    const IntakeEntry entry = *it;
    if (m_services.haptics)
        m_services.haptics->selectionClick();
    // Copied to a local so that the call at the end does not reach through the screen, which
    // navigation may close.
    auto push = m_services.push;
    if (entry.status == IntakeStatus::committed && entry.knifeId) {
        if (push)
            push(QStringLiteral("/vault/") + *entry.knifeId, {});
        return;
    }
    // A locked entry is neither removed nor turned into a draft, since its item may already exist
    // and a second form could create it twice.
    if (entry.saveLocked()) {
        if (entry.knifeId) {
            if (push)
                push(QStringLiteral("/vault/") + *entry.knifeId, {});
        } else if (m_services.go) {
            m_services.go(QStringLiteral("/vault"));
        }
        return;
    }
    // Anything but an object is replaced by an empty one, so that the price can be stored under a
    // key. The entry's price overwrites one in the draft; without it the draft's own stays.
    Json draft = entry.draft.is_object() ? entry.draft : Json::object();
    if (entry.purchasePrice)
        draft["purchase_price"] = *entry.purchasePrice;
    // The entry leaves the batch whether or not the member then saves the item.
    repository->remove(id);
    if (push)
        push(QStringLiteral("/vault/new"), draftVariant(draft));
}

// Looks the entry up in the queue by id and reads it just while building the menu; the actions
// keep the id instead of the pointer, as the queue can change while the menu is open.
void IntakeReviewScreen::showRowMenu(const QString& id, QPoint globalPosition) {
    const IntakeEntry* entry = nullptr;
    if (m_services.repository)
        for (const IntakeEntry& e : m_services.repository->entries())
            if (e.id == id)
                entry = &e;
    if (!entry)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("intakeRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu may stay open across an account change. A weak pointer ties duplicate and retry to
    // the queue the menu was opened for without keeping that queue alive; if it is gone they do
    // nothing.
    const std::weak_ptr<IntakeRepository> weak = m_services.repository;
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"));
    duplicate->setObjectName(QStringLiteral("intakeRowDuplicate"));
    duplicate->setEnabled(!entry->saveLocked());
    connect(duplicate, &QAction::triggered, this, [weak, id] {
        if (const auto repository = weak.lock())
            repository->duplicate(id);
    });
    // Retry is offered for a failed entry unless its save is uncertain. A stored save payload
    // means the save is what gets repeated, otherwise the lookup; both go through the same retry
    // call.
    if (entry->status == IntakeStatus::failed && !entry->legacySaveUncertain()) {
        QAction* retry = menu->addAction(entry->savePayload ? QStringLiteral("Retry save")
                                                            : QStringLiteral("Retry lookup"));
        retry->setObjectName(QStringLiteral("intakeRowRetry"));
        connect(retry, &QAction::triggered, this, [weak, id] {
            if (const auto repository = weak.lock())
                repository->retry(id);
        });
    }
    QAction* remove = menu->addAction(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("intakeRowRemove"));
    connect(remove, &QAction::triggered, this,
            [this, id] { runDetached(removeEntry(id), QStringLiteral("Intake remove failed")); });
    // popup returns at once instead of waiting for a choice, so the menu must delete itself on
    // closing.
    menu->popup(globalPosition);
}

// Takes the id by value, because a reference could dangle while the coroutine waits for the
// answer.
QCoro::Task<void> IntakeReviewScreen::removeEntry(QString id) {
    const std::shared_ptr<IntakeRepository> repository = m_services.repository;
    if (!repository)
        co_return;
    // Stays false if the entry has gone meanwhile, and then no question is asked.
    bool locked = false;
    for (const IntakeEntry& e : repository->entries())
        if (e.id == id)
            locked = e.saveLocked();
    if (locked) {
        // The screen can be destroyed while the question is open, hence the check through
        // QPointer. Closing the dialog without an answer counts as keeping the entry.
        QPointer<IntakeReviewScreen> self(this);
        const ModalResult answer = co_await showDadavDialog(this, unconfirmedRemovalQuestion());
        if (!self || !answer || !answer->toBool())
            co_return;
    }
    // Removing never deletes a collection item; an entry whose save runs stays.
    repository->remove(id);
}

// Saves the ready entries of the queue on show and reports the outcome. The local shared_ptr keeps
// that queue alive until the run ends, whatever happens to the screen.
QCoro::Task<void> IntakeReviewScreen::commitAll() {
    const std::shared_ptr<IntakeRepository> repository = m_services.repository;
    if (m_addingAll || !repository)
        co_return;
    int ready = 0;
    for (const IntakeEntry& e : repository->entries())
        ready += e.status == IntakeStatus::ready ? 1 : 0;
    if (ready == 0)
        co_return;
    // Set before the first wait, so that a second click meets the check above and returns, and the
    // bar shows "Adding 0 of" the total from the start.
    m_addingAll = true;
    m_done = 0;
    m_total = ready;
    m_model->setAddingAll(true);
    renderBottom();
    QPointer<IntakeReviewScreen> self(this);
    // Named before the await: GCC 12 may destroy a temporary of a co_await expression twice.
    IntakeRepository* const started = repository.get();
    // Reports are dropped once the screen is gone or shows another queue. The raw pointer is just
    // compared, not followed, and its address cannot be reused while this coroutine holds the
    // queue.
    std::function<void(int, int)> progress = [self, started](int done, int total) {
        if (!self || self->m_services.repository.get() != started)
            return;
        self->m_done = done;
        self->m_total = total;
        self->renderBottom();
    };
    // The saves go on in the repository when the screen closes meanwhile.
    const std::vector<QString> added = co_await repository->commitReady(std::move(progress));
    // After an account change the outcome belongs to a queue this screen no longer shows.
    if (!self || self->m_services.repository != repository)
        co_return;
    // Must be cleared before showState, because renderBottom would otherwise draw the finished run
    // again.
    m_addingAll = false;
    m_model->setAddingAll(false);
    showState();
    // A run that added nothing gives the error effect, even though the snack bar still appears
    // with "Added 0 items".
    if (m_services.haptics) {
        if (!added.empty())
            m_services.haptics->heavyImpact();
        else
            runDetached(playErrorHaptic(m_services.haptics), QStringLiteral("Intake haptics failed"));
    }
    // One id gives "Added 1 item"; three give "Added 3 items".
    SnackBarRequest snack;
    snack.text = QStringLiteral("Added %1 %2")
                     .arg(added.size())
                     .arg(added.size() == 1 ? QStringLiteral("item") : QStringLiteral("items"));
    if (!added.empty()) {
        QStringList ids;
        for (const QString& id : added)
            ids << id;
        // Stays until dismissed so that the offer to print labels does not time out.
        snack.duration = SnackBarRequest::kUntilDismissed;
        snack.actionLabel = QStringLiteral("Print labels");
        // The action captures copies of push and the ids rather than the screen, so it does not
        // depend on the screen still being there when pressed.
        auto push = m_services.push;
        snack.onAction = [push, ids] {
            if (push)
                push(QStringLiteral("/vault/labels"), ids);
        };
    }
    showSnackBar(this, std::move(snack));
}

} // namespace dadav
