// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_journal_card.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/modal_overlay.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace dadav {

namespace {

// First and last day the date picker offers, both ends included.
const QDate kFirstJournalDate(1900, 1, 1);
const QDate kLastJournalDate(2100, 1, 1);

// A failed lookup becomes null, so a write goes ahead without feedback; write() tests the pointer
// before each use.
std::shared_ptr<Haptics> journalHaptics(ProviderContainer& container) {
    try {
        return container.read(hapticsProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Joins prefix and reason as "prefix: reason" for the snack bar, with failureText() turning the
// stored exception into words.
QString prefixed(const QString& prefix, const std::exception_ptr& error) {
    return prefix + QStringLiteral(": ") + failureText(error);
}

// One entry: its date and public chip, the body below; a right-click (the desktop's long press)
// or Delete while focused asks to delete it.
class JournalRow final : public QWidget {
public:
    JournalRow(const KnifeJournalEntry& entry, std::function<void()> onToggle, std::function<void()> onDelete,
               QWidget* parent)
        : QWidget(parent)
        , m_onDelete(std::move(onDelete)) {
        setObjectName(QStringLiteral("journalEntry-") + entry.id);
        setAccessibleName(journalDisplayDate(entry.entryDate) + QStringLiteral(": ") + entry.body);
        // The row is a tab stop of its own, because a plain QWidget takes no focus and would not
        // get the Delete key.
        setFocusPolicy(Qt::TabFocus);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, theme::spacing::sm, 0, theme::spacing::sm);
        column->setSpacing(theme::spacing::xs);
        auto* top = new QHBoxLayout;
        auto* date = new QLabel(journalDisplayDate(entry.entryDate), this);
        date->setObjectName(QStringLiteral("journalDate-") + entry.id);
        date->setFont(theme::monoFont(11));
        theme::setVariant(*date, QStringLiteral("muted"));
        top->addWidget(date, 1);
        auto* chip =
            new QPushButton(entry.isPublic ? QStringLiteral("Public") : QStringLiteral("Private"), this);
        chip->setObjectName(QStringLiteral("journalVisibility-") + entry.id);
        chip->setAccessibleName((entry.isPublic ? QStringLiteral("Public") : QStringLiteral("Private")) +
                                QStringLiteral(", change visibility"));
        theme::setVariant(*chip, QStringLiteral("chip"));
        chip->setFont(theme::monoFont(11));
        chip->setCursor(Qt::PointingHandCursor);
        // The chip only reports the click. It keeps its old text until the card rebuilds its rows
        // from reloaded data.
        connect(chip, &QPushButton::clicked, this, std::move(onToggle));
        top->addWidget(chip);
        column->addLayout(top);
        auto* body = new QLabel(entry.body, this);
        body->setObjectName(QStringLiteral("journalBody-") + entry.id);
        body->setWordWrap(true);
        // Entries are free text, and QLabel would otherwise guess the format and render something
        // like "<b>x</b>" as markup instead of showing it as typed.
        body->setTextFormat(Qt::PlainText);
        body->setFont(theme::uiFont(14));
        column->addWidget(body);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // Accepting the event keeps it from travelling on to the parent widgets.
        event->accept();
        m_onDelete();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Qt hands keys that a focused child ignores to its parent, so Delete also arrives here
        // while the visibility chip has the focus. Other keys go on to the base class.
        if (event->key() == Qt::Key_Delete) {
            m_onDelete();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onDelete;
};

// A date picker dialog over the calendar; none when cancelled.
QCoro::Task<std::optional<QDate>> pickJournalDate(QWidget* context, QDate initial) {
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("journalCalendar"));
    calendar->setMinimumDate(kFirstJournalDate);
    calendar->setMaximumDate(kLastJournalDate);
    // Set after the limits, so the starting day is applied against the journal's range and not the
    // calendar's default one.
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The dialog receives the calendar as its body, so this function doesn't control its lifetime
    // across the await; the guarded pointer shows whether it still exists.
    QPointer<QCalendarWidget> picked(calendar);
    DialogContent content;
    content.title = QStringLiteral("Date");
    content.body = calendar;
    content.buttons.push_back(DialogButton{QStringLiteral("Cancel"), QStringLiteral("journalDateCancel"),
                                           false, DialogButton::Kind::Text});
    content.buttons.push_back(DialogButton{QStringLiteral("OK"), QStringLiteral("journalDateOk"), true,
                                           DialogButton::Kind::Filled});
    // Index into the buttons pushed above: 0 is Cancel, 1 is OK.
    content.defaultButton = 1;
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    // Three cases count as no choice: the dialog closed without a result, its result is false, or
    // the calendar is already gone. The short-circuit order keeps the empty result from being
    // dereferenced.
    if (!result || !result->toBool() || !picked)
        co_return std::nullopt;
    co_return picked->selectedDate();
}

// The composer's content: date row, impressions, sharing switch and "Add entry".
class JournalComposer final : public QWidget {
public:
    // The composer is built without a parent and is then handed to the bottom sheet. The given day
    // is preselected and stays unless the picker returns another.
    explicit JournalComposer(QDate today)
        : m_date(today) {
        setObjectName(QStringLiteral("journalComposer"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, theme::spacing::lg);
        column->setSpacing(theme::spacing::md);
        column->addWidget(
            new SectionLabel(QStringLiteral("ADD JOURNAL ENTRY"), theme::color(theme::Role::Accent), this));

        m_dateRow = new QPushButton(this);
        m_dateRow->setObjectName(QStringLiteral("journalDateRow"));
        theme::setVariant(*m_dateRow, QStringLiteral("outlined"));
        m_dateRow->setIcon(makeIcon(Icon::Clock, theme::color(theme::Role::MutedText), 18));
        m_dateRow->setCursor(Qt::PointingHandCursor);
        column->addWidget(m_dateRow);
        // Needs m_dateRow, since it writes the button's text and accessible name.
        showDate();
        connect(m_dateRow, &QPushButton::clicked, this,
                [this] { runDetached(chooseDate(), QStringLiteral("journal date")); });

        auto* fieldLabel = new QLabel(QStringLiteral("Impressions"), this);
        column->addWidget(fieldLabel);
        m_body = new QPlainTextEdit(this);
        m_body->setObjectName(QStringLiteral("journalImpressions"));
        m_body->setAccessibleName(QStringLiteral("Impressions"));
        // Tab would otherwise insert a tab character, and keyboard users could not leave the field
        // for the switch and the button.
        m_body->setTabChangesFocus(true);
        // The field's height runs from three to seven text lines plus 16 pixels. With a line
        // spacing of 20 that is 76 to 156 pixels; longer text scrolls.
        const int line = m_body->fontMetrics().lineSpacing();
        m_body->setMinimumHeight(line * 3 + 16);
        m_body->setMaximumHeight(line * 7 + 16);
        fieldLabel->setBuddy(m_body);
        column->addWidget(m_body);
        m_counter = new QLabel(this);
        m_counter->setObjectName(QStringLiteral("journalCounter"));
        m_counter->setAlignment(Qt::AlignRight);
        m_counter->setFont(theme::monoFont(11));
        theme::setVariant(*m_counter, QStringLiteral("muted"));
        column->addWidget(m_counter);

        auto* shareRow = new QHBoxLayout;
        const QString shareText = QStringLiteral("Visible on the shared page");
        shareRow->addWidget(new QLabel(shareText, this), 1);
        m_public = new ToggleSwitch(shareText, this);
        m_public->setObjectName(QStringLiteral("journalPublic"));
        m_public->setCheckable(true);
        shareRow->addWidget(m_public);
        column->addLayout(shareRow);

        m_add = new QPushButton(QStringLiteral("Add entry"), this);
        m_add->setObjectName(QStringLiteral("journalAddEntry"));
        m_add->setDefault(true);
        column->addWidget(m_add);
        connect(m_add, &QPushButton::clicked, this, [this] { submit(); });
        connect(m_body, &QPlainTextEdit::textChanged, this, [this] { follow(); });
        // Run once by hand because textChanged has not fired yet: the counter starts at 0 and the
        // button starts disabled. It uses m_body, m_counter and m_add, so all three must exist by
        // now.
        follow();
        // Each call links one pair, so the pairs are given in sequence to form the chain date,
        // text, switch, button.
        setTabOrder(m_dateRow, m_body);
        setTabOrder(m_body, m_public);
        setTabOrder(m_public, m_add);
    }

    void focusBody() { m_body->setFocus(Qt::OtherFocusReason); }

protected:
    // Ctrl+Enter submits from the keyboard, on the main or the numeric pad. Plain Enter in the
    // text field remains a line break.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & Qt::ControlModifier)) {
            submit();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    // Keeps the visible text and the accessible name on the same date; call it after every change
    // of m_date.
    void showDate() {
        m_dateRow->setText(QStringLiteral("Date    ") + m_date.toString(Qt::ISODate));
        m_dateRow->setAccessibleName(QStringLiteral("Date, ") + m_date.toString(Qt::ISODate));
    }

    // Runs on each text change and brings limit, counter and button in line with the field. The
    // counter uses the untrimmed length in UTF-16 units, so many emoji count as two, while the
    // button looks at the trimmed text: three spaces count as 3 but leave it disabled.
    void follow() {
        QString text = m_body->toPlainText();
        if (text.size() > kJournalBodyMaxLength) {
            // Typed or pasted past the limit: keep the first 4000 characters, as a length-limited field does.
            text.truncate(kJournalBodyMaxLength);
            // Without the blocker setPlainText() would emit textChanged and enter this method
            // again.
            const QSignalBlocker block(m_body);
            m_body->setPlainText(text);
            // setPlainText() puts the cursor at the start, so it is moved back to the end for
            // further typing.
            m_body->moveCursor(QTextCursor::End);
        }
        m_counter->setText(QString::number(text.size()) + u'/' + QString::number(kJournalBodyMaxLength));
        m_add->setEnabled(!text.trimmed().isEmpty());
    }

    void submit() {
        const QString body = m_body->toPlainText().trimmed();
        // Ctrl+Enter gets here without passing the button, so its disabled state doesn't cover
        // blank text.
        if (body.isEmpty())
            return;
        // Finishing the enclosing sheet delivers the draft to composeJournalEntry(), which is
        // waiting for it. The date travels as ISO text such as 2024-03-05. Outside a modal overlay
        // nothing happens.
        if (ModalOverlay* sheet = ModalOverlay::of(this))
            sheet->finish(QVariant::fromValue(JournalDraft{
                .entryDate = m_date.toString(Qt::ISODate), .body = body, .isPublic = m_public->isChecked()}));
    }

    QCoro::Task<void> chooseDate() {
        // The composer may be destroyed while the picker is open, so members are touched after the
        // await only if it still exists. A cancelled picker leaves the date as it was.
        QPointer<JournalComposer> self(this);
        const auto picked = co_await pickJournalDate(this, m_date);
        if (!self || !picked)
            co_return;
        m_date = *picked;
        showDate();
    }

    QDate m_date;
    QPushButton* m_dateRow = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QLabel* m_counter = nullptr;
    ToggleSwitch* m_public = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace

// Shows the composer in a bottom sheet and resumes when the sheet ends. Gives the draft, or
// nothing if the sheet was dismissed.
QCoro::Task<std::optional<JournalDraft>> composeJournalEntry(QWidget* context, QDate today) {
    auto* composer = new JournalComposer(today);
    QPointer<JournalComposer> alive(composer);
    // The task is kept rather than awaited at once, so the text field can take the focus while the
    // sheet is open. The guard covers a composer that is already gone by then.
    auto task = showModalBottomSheet(context, composer);
    if (alive)
        alive->focusBody();
    const ModalResult result = co_await std::move(task);
    // Only a JournalDraft counts as submitted; an empty result or one of another type is treated
    // as a cancel.
    if (!result || !result->canConvert<JournalDraft>())
        co_return std::nullopt;
    co_return result->value<JournalDraft>();
}

KnifeJournalCard::KnifeJournalCard(ProviderContainer& container, QString knifeId, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_knifeId(std::move(knifeId)) {
    setObjectName(QStringLiteral("knifeJournalCard"));
    setAccessibleName(QStringLiteral("Journal"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(this);
    outer->addWidget(panel);
    auto* body = new QWidget(panel);
    panel->setChild(body);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    // The listener fires during construction and leads straight to render(), so m_column has to be
    // set up before this call.
    container.listen(this, isOnlineProvider,
                     [this](const auto&, const bool& online) { followOnline(online); },
                     {.fireImmediately = true});
}

void KnifeJournalCard::followOnline(bool online) {
    // m_online has no value at first, so the first report gets past this test whether it is true
    // or false, and the card is drawn once. Later repeats of the same state are dropped.
    if (m_online == online)
        return;
    // Set before listening, because the immediate callback runs render(), which reads it.
    m_online = online;
    // Offline nothing watches the journal, so no call is made.
    delete m_journal;
    m_journal = nullptr;
    if (online)
        m_journal =
            m_container.listen(this, knifeJournalProvider(m_knifeId),
                               [this](const auto&, const auto&) { render(); }, {.fireImmediately = true});
    // Draws the offline note when no journal listener exists to trigger it.
    render();
}

// Rebuilds the whole content from current state instead of patching it. The first matching case
// wins: offline, error without data, loading, empty, then the rows. Pointers into the old content
// are invalid afterwards.
void KnifeJournalCard::render() {
    auto* panel = m_column->parentWidget();
    delete m_content;
    auto* content = new QWidget(panel);
    m_content = content;
    m_column->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    // An unknown connection state is drawn like offline.
    if (!m_online.value_or(false)) {
        column->addWidget(new SectionLabel(QStringLiteral("JOURNAL"), content));
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(content);
        icon->setPixmap(
            iconPixmap(Icon::CloudOff, theme::color(theme::Role::MutedText), 16, devicePixelRatioF()));
        row->addWidget(icon);
        auto* text = mutedNote(kErrorStateOfflineText, content);
        text->setObjectName(QStringLiteral("journalOffline"));
        row->addWidget(text, 1);
        column->addLayout(row);
        return;
    }
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionLabel(QStringLiteral("JOURNAL"), theme::color(theme::Role::Accent), content),
                      1);
    auto* add = new QPushButton(QStringLiteral("Add"), content);
    add->setObjectName(QStringLiteral("journalAdd"));
    add->setAccessibleName(QStringLiteral("Add journal entry"));
    theme::setVariant(*add, QStringLiteral("text"));
    add->setText(QStringLiteral("+ Add"));
    connect(add, &QPushButton::clicked, this,
            [this] { runDetached(this->add(), QStringLiteral("journal add")); });
    header->addWidget(add);
    column->addLayout(header);

    AsyncValue<std::vector<KnifeJournalEntry>> journal;
    // An exception from the read itself is turned into an error value, so it ends in the same
    // error branch as a failed load.
    try {
        journal = m_container.read(knifeJournalProvider(m_knifeId));
    } catch (...) {
        journal = AsyncValue<std::vector<KnifeJournalEntry>>::error(std::current_exception());
    }
    // An error that still carries earlier entries doesn't stop here; those entries stay on screen.
    if (journal.isError() && !journal.hasValue()) {
        // The retry callback captures the id and the container instead of the card, so it doesn't
        // depend on the card's lifetime.
        const QString id = m_knifeId;
        ProviderContainer& container = m_container;
        column->addWidget(
            new ErrorState(container,
                           {.compact = true,
                            .error = journal.error(),
                            .onRetry = [&container, id] { container.invalidate(knifeJournalProvider(id)); },
                            .message = kJournalLoadFailure},
                           content));
        return;
    }
    if (!journal.hasValue()) {
        auto* spinner =
            busyBar(content, QStringLiteral("journalLoading"), QStringLiteral("Loading the journal"));
        spinner->setFixedWidth(96);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    // Refers into the local journal value, so it is valid only until this method returns.
    const auto& entries = *journal.valueOrNull();
    if (entries.empty()) {
        auto* empty = mutedNote(QStringLiteral("No journal entries yet."), content);
        empty->setObjectName(QStringLiteral("journalEmpty"));
        column->addWidget(empty);
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Dividers go between rows only: three entries get two.
        if (i > 0) {
            auto* divider = new QFrame(content);
            theme::setVariant(*divider, QStringLiteral("divider"));
            column->addWidget(divider);
        }
        // The callbacks below capture the entry by value, because they run long after the local
        // journal value is gone.
        const KnifeJournalEntry& entry = entries[i];
        column->addWidget(new JournalRow(
            entry, [this, entry] { runDetached(toggle(entry), QStringLiteral("journal toggle")); },
            [this, entry] { runDetached(remove(entry), QStringLiteral("journal delete")); }, content));
    }
}

// Asks for a draft with today preselected, then stores it through write(). If the sheet is
// cancelled, or the card is destroyed meanwhile, nothing is written.
QCoro::Task<void> KnifeJournalCard::add() {
    QPointer<KnifeJournalCard> self(this);
    const auto draft = co_await composeJournalEntry(this, QDate::currentDate());
    if (!draft || !self)
        co_return;
    // Made before the await: GCC 12 mishandles a lambda temporary inside a co_await.
    JournalWrite call = [id = m_knifeId, draft = *draft](KnifeJournalRepository& repository) {
        return repository.add(id, draft.entryDate, draft.body, draft.isPublic);
    };
    co_await write(kJournalAddFailed, JournalWriteFeel::Medium, std::move(call));
}

// Sends the opposite of the state the row was drawn with: a public entry is set to private. The
// entry is taken by value so the coroutine owns its copy even if the row is deleted while the call
// runs.
QCoro::Task<void> KnifeJournalCard::toggle(KnifeJournalEntry entry) {
    JournalWrite call = [entry](KnifeJournalRepository& repository) {
        return repository.setPublic(entry.id, !entry.isPublic);
    };
    co_await write(kJournalUpdateFailed, JournalWriteFeel::Selection, std::move(call));
}

QCoro::Task<void> KnifeJournalCard::remove(KnifeJournalEntry entry) {
    // The card can disappear while the confirmation is open; the delete then doesn't happen, even
    // if it was confirmed.
    QPointer<KnifeJournalCard> self(this);
    const bool confirmed =
        co_await confirmDialog(this, QStringLiteral("Delete this journal entry?"),
                               QStringLiteral("This cannot be undone."), QStringLiteral("Delete"));
    if (!confirmed || !self)
        co_return;
    JournalWrite call = [entry](KnifeJournalRepository& repository) { return repository.remove(entry.id); };
    co_await write(kJournalDeleteFailed, JournalWriteFeel::Medium, std::move(call));
}

// Common path of add, toggle and remove: run the repository call, then report a failure or give
// feedback and reload. The call is a by-value parameter, so it and its captures live in the
// coroutine frame until the write has ended.
QCoro::Task<void> KnifeJournalCard::write(QString failedPrefix, JournalWriteFeel feel, JournalWrite call) {
    QPointer<KnifeJournalCard> self(this);
    // Container and id are taken before the first await, so the code after it doesn't have to read
    // them through a card that may be gone.
    ProviderContainer& container = m_container;
    const QString id = m_knifeId;
    const auto haptics = journalHaptics(container);
    // The exception is stored because C++ doesn't allow co_await inside a catch handler, and the
    // failure path below awaits the haptics.
    std::exception_ptr failure;
    try {
        // Read inside the try, so a repository that can't be obtained is reported like a failed
        // call.
        const auto repository = container.read(knifeJournalRepositoryProvider);
        co_await call(*repository);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (haptics)
            co_await haptics->error();
        // Checked only after the haptics await, since the card may be destroyed during that one
        // too. The journal isn't invalidated on failure, so the rows stay as they are.
        if (self)
            showSnackBar(self, SnackBarRequest{.text = prefixed(failedPrefix, failure)});
        co_return;
    }
    if (haptics) {
        if (feel == JournalWriteFeel::Selection)
            haptics->selectionClick();
        else
            haptics->mediumImpact();
    }
    // The card doesn't edit its rows itself. Invalidating the provider makes it load again, and
    // the listener set in followOnline() then redraws the list.
    if (self)
        container.invalidate(knifeJournalProvider(id));
}

} // namespace dadav
