// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/ui/carry_post_sheet.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/community/carry_post_controller.h"
#include "features/daily_carry/daily_carry_choice.h"
#include "features/daily_carry/ui/daily_carry_sheets.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/bottom_sheet.h"
#include "shared/error_state.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

// Builds the sheet for posting a carry: a caption, a searchable list of vault pieces to tick and a
// post button, with loading and error views in place of the form until it is ready. The model and
// the widgets both draw from one CarryPostController, whose signals refresh the model and then
// call render. Edits, clicks and keys go the other way, into the controller. Posting runs as a
// detached coroutine that closes the sheet on success, and showCarryPostSheet stays suspended
// until the sheet has finished.
static_assert(int(CarryPostModel::IdRole) == int(DailyCarryPickModel::IdRole) &&
                  int(CarryPostModel::SubtitleRole) == int(DailyCarryPickModel::SubtitleRole) &&
                  int(CarryPostModel::CoverRole) == int(DailyCarryPickModel::CoverRole),
              "the pick sheet's delegate reads these rows");

namespace {

constexpr int kPostThumb = 40;
// The pick sheet delegate's row; the list keeps three in view.
constexpr int kPostRowHeight = 56;
constexpr qreal kPostSheetHeight = 0.9;
// Sets the height of the caption box, not a limit on its text; longer captions scroll.
constexpr int kCaptionLines = 3;

// Plain text is set explicitly because a QLabel otherwise guesses whether its text is markup.
QLabel* amberNote(const QString& text, QWidget* parent, const QString& key) {
    QLabel* note = themedLabel(text, theme::uiFont(13), theme::Role::SecondAccent, parent, key);
    note->setTextFormat(Qt::PlainText);
    return note;
}

} // namespace

// Keeps no copy of the rows and reads them from the controller at each call. A new set of shown
// pieces resets the model, while a change of the draft just refreshes the ticks.
CarryPostModel::CarryPostModel(CarryPostController& controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_controller(controller) {
    connect(&controller, &CarryPostController::shownChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&controller, &CarryPostController::changed, this, &CarryPostModel::ticksChanged);
}

// The list is flat: a row has no children, so a valid parent gives 0.
int CarryPostModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_controller.shown().size());
}

QVariant CarryPostModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // checkIndex has compared the row with rowCount, which is the size of shown, so the position
    // exists. The entries are pointers and none of them may be null.
    const Knife& item = *m_controller.shown()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return dailyCarryPieceTitle(item);
    case Qt::CheckStateRole:
        return m_controller.isTicked(item.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return item.id;
    case SubtitleRole:
    case Qt::AccessibleDescriptionRole:
        return item.category;
    case CoverRole:
        // A piece without a cover gives an empty string, not an invalid value.
        return item.coverImageUrl.value_or(QString());
    case KeyRole:
        return QString(kCarryPostItemKeyPrefix + item.id);
    default:
        return {};
    }
}

// ItemIsUserCheckable is left out, so standard item handling does not flip a tick by itself. Rows
// lose ItemIsEnabled while the draft cannot be edited.
Qt::ItemFlags CarryPostModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Ticked by the sheet (click or Space), so that the ticking order is kept.
    return m_controller.editable() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsSelectable;
}

QHash<int, QByteArray> CarryPostModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(SubtitleRole, "category");
    names.insert(CoverRole, "cover");
    names.insert(KeyRole, "key");
    return names;
}

// Changes the controller only; the view follows through the changed signal. It does not ask
// whether the draft is editable, so callers must, as the click handler and the Space key do.
void CarryPostModel::toggle(const QModelIndex& index) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return;
    const QString id = index.data(IdRole).toString();
    m_controller.setTicked(id, !m_controller.isTicked(id));
}

// Searches the shown rows one by one. A key that is not among them gives an invalid index.
QModelIndex CarryPostModel::indexOfKey(const QString& key) const {
    for (int row = 0; row < rowCount(); ++row)
        if (kCarryPostItemKeyPrefix + m_controller.shown()[std::size_t(row)]->id == key)
            return index(row, 0);
    return {};
}

// The changed signal does not say which row it concerns, so the whole range is announced. An empty
// list is skipped because its last index would be row -1.
void CarryPostModel::ticksChanged() {
    // The ticks and the rows' enabled state follow the draft; the rows stay the same.
    if (const int rows = rowCount(); rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
}

// Creates the widgets once and leaves their changing texts, visibility and enabled state to
// render, which runs at the end when every widget exists.
CarryPostSheet::CarryPostSheet(ProviderContainer& container, QWidget* beneath, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_beneath(beneath)
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("carryPostSheet"));
    // The controller is a child of the sheet and goes with it, which is why the retry callback and
    // the posting coroutine hold it through a QPointer.
    m_controller = new CarryPostController(container, this);
    m_model = new CarryPostModel(*m_controller, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Post your carry"), this);
    theme::setVariant(*title, QStringLiteral("title"));
    header->addWidget(title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("carryPostClose"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 20));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, [this] { close(false); });
    header->addWidget(m_close);
    column->addLayout(header);

    m_notice = amberNote(QString(), this, QStringLiteral("carryPostNotice"));
    column->addWidget(m_notice);

    // Holds the error panel, the loading box and the form, of which renderBody shows one at a
    // time.
    m_bodyColumn = new QVBoxLayout;
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyColumn, 1);
    // In a box of its own, so that its stretches go with it once the form shows.
    m_loadingBox = new QWidget(this);
    auto* loading = new QVBoxLayout(m_loadingBox);
    loading->setContentsMargins(0, 0, 0, 0);
    m_loading = addCentredLoading(*loading, m_loadingBox, QStringLiteral("carryPostLoading"));
    m_bodyColumn->addWidget(m_loadingBox, 1);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("carryPostForm"));
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(theme::spacing::md);
    form->addWidget(mutedNote(
        QStringLiteral("Choose pieces from your vault and add a caption. This updates today\u2019s carry "
                       "and shares the selected pieces and their photos publicly. Prices and private notes "
                       "stay private."),
        m_form, QStringLiteral("carryPostIntro")));
    m_privateNote = amberNote(
        QStringLiteral("Your profile is private or has no username. We put privacy first: only public "
                       "profiles with a username can appear in the Rizaz Aviv. Choose your visibility in "
                       "Settings before posting."),
        m_form, QStringLiteral("carryPostPrivateNote"));
    form->addWidget(m_privateNote);
    m_settings = keyedButton(QStringLiteral("Profile visibility settings"),
                             QStringLiteral("carryPostSettings"), QStringLiteral("text"), m_form);
    connect(m_settings, &QPushButton::clicked, this, &CarryPostSheet::openSettings);
    form->addWidget(m_settings, 0, Qt::AlignLeft);
    m_offlineNote = amberNote(QStringLiteral("Posting your carry requires a connection."), m_form,
                              QStringLiteral("carryPostOfflineNote"));
    form->addWidget(m_offlineNote);

    auto* captionLabel = new QLabel(QStringLiteral("Caption (optional)"), m_form);
    captionLabel->setFont(theme::uiFont(12));
    theme::setVariant(*captionLabel, QStringLiteral("muted"));
    form->addWidget(captionLabel);
    m_caption = new QPlainTextEdit(m_form);
    m_caption->setObjectName(QStringLiteral("carryPostCaption"));
    m_caption->setAccessibleName(QStringLiteral("Caption (optional)"));
    m_caption->setPlaceholderText(QStringLiteral("What\u2019s in your pocket today?"));
    m_caption->setTabChangesFocus(true);
    // With a line spacing of 16, three lines take 48 pixels, and the padding comes on top.
    m_caption->setFixedHeight(m_caption->fontMetrics().lineSpacing() * kCaptionLines +
                              2 * theme::spacing::md + 4);
    // The text edit would take Enter as a line break, and keyPressEvent would not see it, so the
    // filter catches it first.
    m_caption->installEventFilter(this);
    captionLabel->setBuddy(m_caption);
    form->addWidget(m_caption);
    m_counter =
        plainLabel(QString(), m_form, QStringLiteral("carryPostCaptionCounter"), QStringLiteral("muted"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setFont(theme::monoFont(11));
    form->addWidget(m_counter);
    // Sends each edit to the controller after cutting it to the limit. A paste that makes 300
    // characters leaves the first 280.
    connect(m_caption, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_caption->toPlainText();
        if (text.size() > kCarryCaptionMaxLength) {
            // The 281st character is not taken.
            const QSignalBlocker quiet(m_caption);
            // The blocked signals keep setPlainText from starting this lambda again.
            text.truncate(kCarryCaptionMaxLength);
            m_caption->setPlainText(text);
            m_caption->moveCursor(QTextCursor::End);
        }
        // When render follows, it finds the same caption in the box and leaves it alone, so the
        // cursor does not jump while typing.
        m_controller->setCaption(text);
    });

    QLabel* excluded = mutedNote(QStringLiteral("Hidden, archived, and sold pieces are excluded."), m_form,
                                 QStringLiteral("carryPostExcludedNote"));
    excluded->setFont(theme::uiFont(12));
    form->addWidget(excluded);
    m_search = new QLineEdit(m_form);
    m_search->setObjectName(QStringLiteral("carryPostSearch"));
    m_search->setAccessibleName(QStringLiteral("Search your vault"));
    m_search->setPlaceholderText(QStringLiteral("Search your vault"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, m_controller, &CarryPostController::setQuery);
    form->addWidget(m_search);

    // Thumbnails are requested in device pixels: a size of 40 becomes 60 at a ratio of 1.5. The
    // ratio is read once, when the sheet is built.
    const qreal ratio = devicePixelRatioF();
    // The loader captures the container by reference, so the container must outlive the
    // thumbnails.
    m_thumbnails =
        new KnifeThumbnails([&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
                            QSize(int(kPostThumb * ratio), int(kPostThumb * ratio)), this);
    m_list = new QListView(m_form);
    m_list->setObjectName(QStringLiteral("carryPostList"));
    m_list->setAccessibleName(QStringLiteral("Your pieces"));
    m_list->setModel(m_model);
    // The delegate takes the thumbnails by reference, so they have to be created before it.
    m_list->setItemDelegate(new DailyCarryPickDelegate(*m_thumbnails, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view take one row's size for the whole list, so rows must not differ in height.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    // Ticks mark the chosen pieces, not a selection. The list still has a current row, which the
    // Space key toggles.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->installEventFilter(this);
    // Three rows of 56 make at least 168 pixels.
    m_list->setMinimumHeight(3 * kPostRowHeight);
    // A cover may arrive after its row was painted, so the viewport is painted again.
    connect(m_thumbnails, &KnifeThumbnails::coverReady, m_list->viewport(),
            [this] { m_list->viewport()->update(); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Asked before the haptic click, so a locked draft gives no feedback for a change that
        // will not happen.
        if (!m_controller->editable())
            return;
        if (m_haptics)
            m_haptics->selectionClick();
        m_model->toggle(index);
    });
    form->addWidget(m_list, 1);
    m_empty = mutedNote(QString(), m_form, QStringLiteral("carryPostEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // Has the same stretch as the list. render shows one of the two, and that one takes the free
    // space.
    form->addWidget(m_empty, 1);
    m_error = plainLabel(QString(), m_form, QStringLiteral("carryPostError"), QStringLiteral("error"));
    form->addWidget(m_error);
    m_bodyColumn->addWidget(m_form, 1);

    // Under the list and always in view: the sheet keeps its actions below what scrolls.
    m_actions = new QWidget(this);
    // This box is not added to the sheet's own column; showCarryPostSheet hands the sheet's
    // actions to openWithActions.
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    m_post = new QPushButton(m_actions);
    m_post->setObjectName(QStringLiteral("carryPostButton"));
    m_post->setIcon(makeIcon(Icon::Public, theme::color(theme::Role::Background), 18));
    connect(m_post, &QPushButton::clicked, this, &CarryPostSheet::startPost);
    actions->addWidget(m_post);

    // Tab passes over hidden and disabled widgets, so the chain can name the settings button even
    // when it is not shown.
    setTabOrder(m_close, m_settings);
    setTabOrder(m_settings, m_caption);
    setTabOrder(m_caption, m_search);
    setTabOrder(m_search, m_list);
    setTabOrder(m_list, m_post);

    // Qt calls slots in the order they were connected, and the model connected in its constructor
    // above, so it has already followed the change when render runs.
    connect(m_controller, &CarryPostController::changed, this, &CarryPostSheet::render);
    connect(m_controller, &CarryPostController::shownChanged, this, &CarryPostSheet::render);
    render();
}

CarryPostSheet::~CarryPostSheet() = default;

// Sets each widget from the controller's state on every pass, so the result does not depend on
// what the previous pass showed.
void CarryPostSheet::render() {
    const CarryPostState& state = m_controller->state();
    const bool posting = state.posting;
    // Locked during a post, like the settings button, which would close the sheet as well.
    m_close->setEnabled(!posting);
    m_notice->setVisible(state.expiredNotice.has_value());
    m_notice->setText(state.expiredNotice.value_or(QString()));
    renderBody();

    const bool editable = m_controller->editable();
    m_privateNote->setVisible(!m_controller->profileReady());
    m_settings->setVisible(!m_controller->profileReady());
    m_settings->setEnabled(!posting);
    m_offlineNote->setVisible(!m_controller->online());
    // Differs when the caption changed in the controller and not in the box. Signals are blocked
    // so that the new text is not sent straight back.
    if (m_caption->toPlainText() != state.caption) {
        const QSignalBlocker quiet(m_caption);
        m_caption->setPlainText(state.caption);
        m_caption->moveCursor(QTextCursor::End);
    }
    m_caption->setEnabled(editable);
    // size counts UTF-16 units, the same measure as the cut at the limit, so an emoji outside the
    // basic plane counts as two.
    m_counter->setText(QStringLiteral("%1/%2").arg(state.caption.size()).arg(kCarryCaptionMaxLength));
    m_search->setEnabled(editable);

    // An empty list has two causes. With no candidates the note points to the vault; with 12
    // candidates and a search that matches none it says that nothing matches.
    const bool noCandidate = m_controller->candidates().empty();
    const bool noneShown = m_controller->shown().empty();
    m_list->setVisible(!noneShown);
    m_list->setEnabled(editable);
    m_empty->setVisible(noneShown);
    m_empty->setText(noCandidate ? QStringLiteral("No pieces are available to share. Add a piece in your "
                                                  "Vault, or check your pieces\u2019 visibility.")
                                 : QStringLiteral("No matching pieces."));
    m_error->setVisible(state.postError.has_value());
    m_error->setText(state.postError.value_or(QString()));
    const QString label = m_controller->postLabel();
    m_post->setText(label);
    m_post->setAccessibleName(label);
    // startPost reads this enabled state, so it holds back Enter as well as the mouse.
    m_post->setEnabled(m_controller->canPost());
}

// A failure outranks ready: it shows the error panel and hides the rest. Without a failure, the
// loading box stays until the controller is ready, then the form and the actions appear together.
void CarryPostSheet::renderBody() {
    const std::exception_ptr failure = m_controller->loadFailure();
    const bool ready = !failure && m_controller->ready();
    // Later passes during the same failure keep the existing panel instead of stacking another.
    if (failure && !m_loadError) {
        ErrorStateOptions options;
        options.error = failure;
        options.message = kCarryPostLoadFailed;
        options.onRetry = [controller = QPointer<CarryPostController>(m_controller)] {
            if (controller)
                controller->retry();
        };
        auto* panel = new ErrorState(m_container, std::move(options), this);
        panel->setObjectName(QStringLiteral("carryPostLoadError"));
        m_bodyColumn->insertWidget(0, panel, 1);
        m_loadError = panel;
    } else if (!failure && m_loadError) {
        // The panel's own retry click can lead here, so it is hidden at once but deleted later,
        // after that click has been handled. Clearing the pointer lets the next failure build a
        // new panel.
        m_loadError->hide();
        m_loadError->deleteLater();
        m_loadError = nullptr;
    }
    m_loadingBox->setVisible(!failure && !ready);
    m_form->setVisible(ready);
    m_actions->setVisible(ready);
}

// A posted carry finishes the overlay with true, anything else dismisses it. Outside an overlay
// nothing happens.
void CarryPostSheet::close(bool posted) {
    if (ModalOverlay* overlay = ModalOverlay::of(this)) {
        if (posted)
            overlay->finish(true);
        else
            overlay->dismiss();
    }
}

void CarryPostSheet::openSettings() {
    // Fetched before closing, so that nothing after close has to reach into the sheet.
    const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
    close(false);
    if (router)
        (void)router->push(QStringLiteral("/profile/settings"));
}

// Reached from the button, from Enter in the caption and from keyPressEvent. isVisibleTo asks
// about the form relative to the sheet, so it is false in the loading and error views.
void CarryPostSheet::startPost() {
    // Enter goes where the button would: nowhere while it is disabled.
    if (!m_post->isEnabled() || !m_form->isVisibleTo(this))
        return;
    // The pointers are parameters, not captures: a coroutine keeps its parameters in its own
    // frame, while captures would die with the temporary lambda during the wait.
    runDetached(
        [](QPointer<CarryPostSheet> sheet, QPointer<CarryPostController> controller) -> QCoro::Task<void> {
            const CarryPostOutcome outcome = co_await controller->post();
            // The sheet may have been destroyed during the wait, so it is checked before its
            // members are used. After any other outcome it stays open.
            if (outcome != CarryPostOutcome::Posted || !sheet)
                co_return;
            if (sheet->m_haptics)
                sheet->m_haptics->mediumImpact();
            // Copied before close, which may end the sheet's life. The snack bar goes to the
            // widget beneath because the sheet is leaving.
            const QPointer<QWidget> beneath = sheet->m_beneath;
            sheet->close(true);
            if (beneath)
                showSnackBar(beneath,
                             SnackBarRequest{.text = kCarryPostShared, .duration = std::chrono::seconds(4)});
        }(this, m_controller),
        QStringLiteral("post carry"));
}

// Sees the keys that the focused child left unhandled. Enter in the caption does not get this far,
// as eventFilter takes it.
void CarryPostSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button means what it says; anywhere else Enter posts.
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && isAncestorOf(button)) {
            // click does nothing on a disabled button, and Enter does not fall back to posting
            // then.
            button->click();
        } else {
            startPost();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Sees key presses of the caption and the list before they do; returning true keeps the key from
// them.
bool CarryPostSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_caption && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & Qt::ShiftModifier)) {
        // Shift+Enter breaks the caption's line; Enter posts.
        startPost();
        // Taken even when startPost refuses, so Enter adds no line break while posting is not
        // possible.
        return true;
    }
    // Without a current row or an editable draft, Space goes on to the list as usual.
    if (watched == m_list && key->key() == Qt::Key_Space && m_list->currentIndex().isValid() &&
        m_controller->editable()) {
        if (m_haptics)
            m_haptics->selectionClick();
        m_model->toggle(m_list->currentIndex());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Opens the sheet over context, which also becomes the widget that later shows the snack bar, and
// completes once the sheet has closed.
QCoro::Task<void> showCarryPostSheet(ProviderContainer& container, QWidget* context) {
    auto* sheet = new CarryPostSheet(container, context);
    BottomSheet* opened = BottomSheet::openWithActions(context, sheet, sheet->actions());
    if (!opened)
        co_return;
    opened->setHeightFraction(kPostSheetHeight);
    const QPointer<CarryPostController> controller(&sheet->controller());
    // Tells the controller about the closing, whether it came from a post or a dismissal. The
    // controller is also the connection's context, so the connection ends with it.
    QObject::connect(opened, &ModalOverlay::finished, &sheet->controller(), [controller] {
        if (controller)
            controller->sheetClosed();
    });
    // Held in a local so that the coroutine has its own handle while it waits. The result itself
    // is not used.
    const SharedFuture<ModalResult> pending = opened->result();
    (void)co_await pending;
}

} // namespace dadav
