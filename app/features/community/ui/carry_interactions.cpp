// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/ui/carry_interactions.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/community/carry_feed_providers.h"
#include "features/community/carry_interactions_controller.h"
#include "shared/accessible_buttons.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

// Shows the like and comment controls of one carry and keeps them in step with a controller that
// holds the state. Clicks go straight to the controller's slots, its changed signal brings control
// back to render, and render copies the state into the widgets. The comments panel is built by the
// first render that finds the comments open, so its widgets are null before that. Typed text
// reaches the controller through inputChanged, and comment rows are rebuilt when their revision
// differs from the one last drawn. Rows are JSON objects read by key, where a missing or
// non-string field becomes an empty string.
QString commentField(const Json& comment, const char* key) {
    const auto it = comment.find(key);
    return it != comment.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString();
}

// The key becomes the object name that findChild looks up. The like and comments buttons pass an
// empty text, and render gives them their label and accessible name later.
QPushButton* carryTextButton(const QString& key, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(accessibleWords(text));
    button->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*button, QStringLiteral("text"));
    return button;
}

} // namespace

CarryInteractions::CarryInteractions(ProviderContainer& container, CarryFeedEntry entry, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("carryInteractions"));
    // The lambda reads the repository when it is called, not here, and holds a plain pointer, so
    // the container must outlive the controller.
    ProviderContainer* window = &container;
    auto repository = [window] { return window->read(carryFeedRepositoryProvider); };
    m_controller = new CarryInteractionsController(std::move(entry), carryFeedActions(std::move(repository)),
                                                   *container.read(carryPostNowProvider), this);

    auto* column = new QVBoxLayout(this);
    // Kept because buildPanel adds the panel to the end of this column later, below the message.
    m_column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    auto* divider = new QFrame(this);
    theme::setVariant(*divider, QStringLiteral("divider"));
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme::spacing::sm);
    m_like = carryTextButton(QStringLiteral("carryLike"), QString(), this);
    m_comments = carryTextButton(QStringLiteral("carryComments"), QString(), this);
    m_comments->setIcon(makeIcon(Icon::Message, theme::color(theme::Role::Accent), 18));
    buttons->addWidget(m_like);
    buttons->addWidget(m_comments);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_message = plainLabel(QString(), this, QStringLiteral("carryMessage"), QStringLiteral("error"));
    column->addWidget(m_message);

    connect(m_like, &QPushButton::clicked, m_controller, &CarryInteractionsController::toggleLike);
    connect(m_comments, &QPushButton::clicked, m_controller, &CarryInteractionsController::toggleComments);
    connect(m_controller, &CarryInteractionsController::changed, this, &CarryInteractions::render);
    setTabOrder(m_like, m_comments);
    // The two labels were made empty, so this first pass fills them. It must follow the creation
    // of m_like, m_comments and m_message, which render uses without a null check.
    render();
}

CarryInteractions::~CarryInteractions() = default;

void CarryInteractions::setEntry(const CarryFeedEntry& entry) {
    m_controller->setEntry(entry);
}

// Passes an edit on to the controller, cut to the limit. A paste that brings the text to 1005
// characters leaves the first 1000.
void CarryInteractions::inputChanged() {
    QString text = m_input->toPlainText();
    if (text.size() > kCarryCommentMaxLength) {
        // The 1001st character is not taken.
        const QSignalBlocker quiet(m_input);
        // setPlainText would emit textChanged and enter this method again, hence the blocked
        // signals. It also puts the cursor at the start, so it is moved back to the end.
        text.truncate(kCarryCommentMaxLength);
        m_input->setPlainText(text);
        m_input->moveCursor(QTextCursor::End);
    }
    // A character typed after a full text is cut off again, which leaves the text the controller
    // already has, and no call is made.
    if (text != m_controller->state().commentInput)
        m_controller->setCommentInput(text);
}

// Runs once, from render. Closing the panel later just hides it, so these widgets live on, and
// render sets their visibility and enabled state.
void CarryInteractions::buildPanel() {
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("carryCommentsPanel"));
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(theme::spacing::sm);
    m_busy = busyBar(m_panel, QStringLiteral("carryCommentsBusy"), QStringLiteral("Loading comments"));
    m_busy->setFixedHeight(3);
    m_busy->setTextVisible(false);
    panel->addWidget(m_busy);
    m_retry =
        carryTextButton(QStringLiteral("carryRetryComments"), QStringLiteral("Retry comments"), m_panel);
    panel->addWidget(m_retry, 0, Qt::AlignLeft);
    m_empty =
        mutedNote(QStringLiteral("Be the first to comment."), m_panel, QStringLiteral("carryNoComments"));
    panel->addWidget(m_empty);
    m_rows = new QWidget(m_panel);
    // The rows have a layout of their own, so renderComments can empty it without touching the
    // other parts of the panel.
    m_rowsColumn = new QVBoxLayout(m_rows);
    m_rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_rowsColumn->setSpacing(0);
    panel->addWidget(m_rows);
    m_more = carryTextButton(QStringLiteral("carryLoadMore"), QStringLiteral("Load more comments"), m_panel);
    panel->addWidget(m_more, 0, Qt::AlignLeft);
    m_input = new QPlainTextEdit(m_panel);
    m_input->setObjectName(QStringLiteral("carryCommentInput"));
    m_input->setAccessibleName(QStringLiteral("Add a comment"));
    m_input->setPlaceholderText(QStringLiteral("Add a comment"));
    // Without this, Tab would type a tab character instead of moving on to the post button.
    m_input->setTabChangesFocus(true);
    panel->addWidget(m_input);
    m_counter =
        plainLabel(QString(), m_panel, QStringLiteral("carryCommentCounter"), QStringLiteral("muted"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setFont(theme::monoFont(11));
    panel->addWidget(m_counter);
    m_post = new QPushButton(QStringLiteral("Post comment"), m_panel);
    m_post->setObjectName(QStringLiteral("carryPostComment"));
    m_post->setAccessibleName(QStringLiteral("Post comment"));
    panel->addWidget(m_post, 0, Qt::AlignRight);
    m_column->addWidget(m_panel);
    connect(m_retry, &QPushButton::clicked, m_controller, &CarryInteractionsController::retryComments);
    connect(m_more, &QPushButton::clicked, m_controller, &CarryInteractionsController::loadMoreComments);
    connect(m_post, &QPushButton::clicked, m_controller, &CarryInteractionsController::postComment);
    connect(m_input, &QPlainTextEdit::textChanged, this, &CarryInteractions::inputChanged);
    // Read after the buttons that open it, not at the end of the window.
    setTabOrder(m_comments, m_retry);
    // Each call places its second widget right after its first, so the chain has to be built from
    // the front.
    setTabOrder(m_retry, m_more);
    setTabOrder(m_more, m_input);
    setTabOrder(m_input, m_post);
}

// Runs at construction and again on each changed signal. It must not edit the input with signals
// on, or inputChanged would answer its own update.
void CarryInteractions::render() {
    const CarryInteractionsState& state = m_controller->state();
    const QString likeText = (state.liked ? QStringLiteral("\u2665 Liked") : QStringLiteral("\u2661 Like")) +
                             QStringLiteral(" \u00B7 ") + QString::number(state.likes);
    m_like->setText(likeText);
    m_like->setAccessibleName(accessibleWords(likeText));
    // Locked until the running like request is settled, so that a second click cannot overlap it.
    m_like->setEnabled(!state.likeBusy);
    const QString commentsText = QStringLiteral("Comments \u00B7 ") + QString::number(state.count);
    m_comments->setText(commentsText);
    m_comments->setAccessibleName(commentsText);
    m_comments->setEnabled(!state.busy);
    m_message->setVisible(state.message.has_value());
    m_message->setText(state.message.value_or(QString()));

    // A closed block has to return here, because the lines below use widgets that may not have
    // been built yet.
    if (!state.commentsOpen) {
        if (m_panel)
            m_panel->hide();
        return;
    }
    // Made at the first opening: a feed of a hundred cards builds only the panels opened.
    if (!m_panel)
        buildPanel();
    m_panel->show();
    m_busy->setVisible(state.busy);
    // Not loaded and busy shows the bar, not loaded and idle shows Retry, and loaded without rows
    // shows the empty note.
    m_retry->setVisible(!state.commentsLoaded && !state.busy);
    m_empty->setVisible(state.commentsLoaded && state.commentRows.empty());
    m_more->setVisible(state.hasMore);
    m_more->setEnabled(!state.busy);
    // m_shownRevision starts at -1, so a first revision of 0 already counts as new. Typing leaves
    // the rows alone as long as the revision stays the same.
    if (m_shownRevision != state.commentsRevision)
        renderComments();
    // The rows may not have been rebuilt in this pass, so the enabled state of their delete
    // buttons is set separately.
    for (auto* remove : m_rows->findChildren<QToolButton*>(QStringLiteral("carryDeleteComment")))
        remove->setEnabled(!state.busy);
    // Written only on a difference, such as the emptied text after a post. Setting it on each
    // keystroke would lose the cursor position and the undo history.
    if (m_input->toPlainText() != state.commentInput) {
        const QSignalBlocker quiet(m_input);
        m_input->setPlainText(state.commentInput);
    }
    m_input->setEnabled(!state.busy);
    // Grows from one line to four.
    const int lines = std::clamp(int(m_input->document()->size().height()), 1, 4);
    // A plain text edit measures its document's height in lines, not pixels, hence the
    // multiplication. With a line spacing of 16, three lines give 48 plus padding, while seven
    // lines are clamped to four and scroll.
    m_input->setFixedHeight(m_input->fontMetrics().lineSpacing() * lines + 2 * theme::spacing::md + 4);
    m_input->setVerticalScrollBarPolicy(lines >= 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_counter->setText(QStringLiteral("%1/%2").arg(state.commentInput.size()).arg(kCarryCommentMaxLength));
    m_post->setEnabled(m_controller->canPost());
}

// Replaces all rows. It needs m_rows and m_rowsColumn, so buildPanel must have run.
void CarryInteractions::renderComments() {
    const CarryInteractionsState& state = m_controller->state();
    m_shownRevision = state.commentsRevision;
    // takeAt only detaches the item, so the widget and the item are both deleted here. Deleting at
    // once keeps old delete buttons out of the search that render makes next.
    while (QLayoutItem* item = m_rowsColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Json& comment : state.commentRows) {
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("carryComment"));
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, theme::spacing::sm, 0, theme::spacing::sm);
        rowColumn->setSpacing(theme::spacing::xxs);
        auto* top = new QHBoxLayout;
        QLabel* name = plainLabel(commentField(comment, "name"), row, QStringLiteral("carryCommentName"));
        name->setFont(theme::uiFont(14, QFont::DemiBold));
        top->addWidget(name, 1);
        if (m_controller->canDelete(comment)) {
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("carryDeleteComment"));
            remove->setToolTip(QStringLiteral("Delete comment"));
            remove->setAccessibleName(QStringLiteral("Delete comment"));
            remove->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::MutedText), 18));
            remove->setIconSize(QSize(18, 18));
            remove->setAutoRaise(true);
            // The comment is a reference into the controller's state, which may have changed by
            // the time of a click, so the id is copied into the lambda.
            const QString id = commentField(comment, "id");
            connect(remove, &QToolButton::clicked, m_controller,
                    [this, id] { m_controller->deleteComment(id); });
            top->addWidget(remove);
        }
        rowColumn->addLayout(top);
        rowColumn->addWidget(
            plainLabel(commentField(comment, "body"), row, QStringLiteral("carryCommentBody")));
        m_rowsColumn->addWidget(row);
    }
}

} // namespace dadav
