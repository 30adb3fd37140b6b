// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/ui/new_loan_screen.h"

#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/loans/loans_account.h"
#include "features/loans/loans_providers.h"
#include "features/loans/new_loan_controller.h"
#include "features/loans/ui/loans_ui_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the form that records a loan and keeps it in step with its controller. The account object
// calls showBody() with a repository or none, which drops the old controller and body and builds
// new ones. Edits go from the widgets to the controller's setters, and its changed() signal runs
// sync(), which writes the controller's state back to the widgets. While a save is open the screen
// publishes a hold for the route, and both ways of leaving end in the controller's requestPop().
// Picked and dropped photos meet in uploadPhoto().
const QStringList kPhotoExtensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif")};

QLabel* fieldCaption(const QString& text, QWidget* buddy, QWidget* parent) {
    QLabel* caption = plainLabel(text, parent, {}, QStringLiteral("muted"));
    // The buddy ties the caption to its field for accessibility tools and keyboard mnemonics.
    caption->setBuddy(buddy);
    return caption;
}

QLabel* fieldError(const QString& key, QWidget* parent) {
    QLabel* error = plainLabel(QString(), parent, key, QStringLiteral("error"));
    // Hidden until showFieldError() has a text for it, so an untouched form has no gap here.
    error->hide();
    return error;
}

void showFieldError(QLabel* label, const QMap<QString, QString>& errors, const QString& field) {
    // A field without an entry yields an empty string, which hides the label, so old errors vanish
    // once the controller drops them.
    const QString text = errors.value(field);
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QLineEdit* nameEdit(const QString& key, const QString& label, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    return edit;
}

// The line and Retry of a list that failed to load.
QWidget* failedLoad(const QString& label, const QString& retryKey, std::function<void()> retry,
                    QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(loanErrorLine(QStringLiteral("Could not load ") + label + u'.', box, {}), 1);
    // sync() finds this button with findChild(), so the box has to keep exactly one push button.
    QPushButton* button = loanButton(QStringLiteral("Retry"), retryKey, false, box);
    // Replaces the "outlined" variant that loanButton() has just set for an unfilled button.
    theme::setVariant(*button, QStringLiteral("text"));
    // With the box as context, the connection ends when the box is destroyed.
    QObject::connect(button, &QPushButton::clicked, box, std::move(retry));
    row->addWidget(button);
    return box;
}

} // namespace

NewLoanScreen::NewLoanScreen(ProviderContainer& container, std::optional<QString> knife, Options options,
                             QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_knife(std::move(knife))
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("newLoanScreen"));
    // A form that went away while holding (a sign-out, a closed window) leaves no hold behind for
    // the next one. Not cleared on destruction: the container may already be gone then.
    container.notifier(newLoanHeldProvider).setState(false);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // With a form open the controller decides whether it may close. Signed out there is no
    // controller and nothing to lose, so the page goes straight back, or to the list when there is
    // nothing to pop.
    QPushButton* close = appBarCloseButton(QStringLiteral("newLoanClose"), this, [this] {
        if (m_controller) {
            runDetached(m_controller->close(), QStringLiteral("new loan close"));
        } else if (const auto router = loansRouter(m_container)) {
            router->popOrGo(QStringLiteral("/loans"));
        }
    });
    close->setToolTip(QStringLiteral("Close"));
    page->addWidget(new FrostedAppBar(QStringLiteral("Record a loan"),
                                      {.automaticallyImplyLeading = false, .leading = close}, this));
    // The body lives in a layout of its own, so showBody() can replace it while the app bar stays.
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_host, 1);
    // Created after m_host, because its callback runs showBody(), which puts the body in that
    // layout.
    m_account = new LoansAccount(
        container, [this](std::shared_ptr<LoansRepository> repository) { showBody(std::move(repository)); },
        this);
}

bool NewLoanScreen::event(QEvent* event) {
    // A back from inside the form is refused while a save may have completed; the refusal prompts.
    if (event->type() == PageBackEvent::eventType() && m_controller && !m_controller->requestPop()) {
        event->accept();
        return true;
    }
    // Also reached when there is no controller or when requestPop() agreed, so the back then takes
    // its usual course.
    return QWidget::event(event);
}

// Can run more than once in the screen's life, so everything it makes belongs either to the body
// or to the new controller.
void NewLoanScreen::showBody(std::shared_ptr<LoansRepository> repository) {
    if (m_controller)
        m_controller->deleteLater();
    // Cleared at once and not when the deferred delete runs, so a handler that tests m_controller
    // in between does not reach the retired one.
    m_controller = nullptr;
    // Comes before any widget is made, since m_body is the parent of the new content.
    QVBoxLayout* content = replacePageContent(m_body, *m_host, this);
    if (!repository) {
        content->addWidget(loanSignedOutPage(QStringLiteral("Sign in to record a loan."),
                                             QStringLiteral("newLoanSignedOut"), m_body));
        // No form widget exists on this path. m_controller stays null, which sync(), event() and
        // pickPhoto() test before they go further.
        return;
    }
    NewLoanController::Services services;
    // The services are kept by the controller and may be called after a wait, when the screen is
    // gone, so they hold a guarded pointer instead of `this`.
    QPointer<NewLoanScreen> self(this);
    services.confirmLeave = [self]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        DialogContent prompt;
        prompt.title = QStringLiteral("Save not confirmed");
        prompt.message =
            QStringLiteral("This loan may already have saved. Keep this form to confirm the same save, or "
                           "check Loans before recording this item again to avoid a duplicate.");
        prompt.buttons.push_back(DialogButton{.label = QStringLiteral("Keep this form"),
                                              .key = QStringLiteral("newLoanKeepForm"),
                                              .value = QVariant(false),
                                              .kind = DialogButton::Kind::Text});
        prompt.buttons.push_back(DialogButton{.label = QStringLiteral("Check Loans"),
                                              .key = QStringLiteral("newLoanCheckLoans"),
                                              .value = QVariant(true),
                                              .kind = DialogButton::Kind::Filled});
        // Index 0 is "Keep this form", so taking the default does not leave the page.
        prompt.defaultButton = 0;
        const ModalResult answer = co_await showDadavDialog(self, std::move(prompt));
        // True means leave. A prompt dismissed without an answer counts as false, the same as
        // "Keep this form".
        co_return answer && answer->toBool();
    };
    // Leaving by the form's own choice (the saved loan, or "Check Loans") lets go of the page first.
    services.replaceWith = [self](const QString& location) {
        if (self)
            self->setHeld(false);
        // A screen shown without a router gets null here and stays where it is.
        if (const auto router = self ? loansRouter(self->m_container) : nullptr)
            router->replace(location);
    };
    services.go = [self](const QString& location) {
        if (self)
            self->setHeld(false);
        if (const auto router = self ? loansRouter(self->m_container) : nullptr)
            router->go(location);
    };
    // Unlike the two services above, this one does not let go of the hold first.
    services.back = [self] {
        if (const auto router = self ? loansRouter(self->m_container) : nullptr)
            router->popOrGo(QStringLiteral("/loans"));
    };
    // m_knife is copied and not moved, because a later showBody() for another account needs it
    // again.
    m_controller = new NewLoanController(std::move(repository), m_knife, std::move(services), this);
    NewLoanController* c = m_controller;
    // A pop from elsewhere (the side bar, a link) meets the route's leave guard; its refusal asks too.
    if (const auto router = loansRouter(m_container)) {
        // The connection has the controller as its context, so it ends with that controller and a
        // rebuilt body does not prompt twice for one refusal.
        connect(router.get(), &Router::leaveRefused, c, [this](const QString& notice) {
            // The router also reports refusals that are not about this form, so the notice is
            // compared. The visibility test keeps a hidden page from prompting.
            if (notice == kNewLoanHeldNotice && m_controller && isVisible())
                (void)m_controller->requestPop();
        });
    }

    const int m = theme::spacing::xxl;
    const auto [scroll, column] = centredScrollColumn(700, QMargins(m, m, m, m), m_body);
    content->addWidget(scroll);
    // The fields are children of the scrolled widget, so they go away with the body when it is
    // replaced.
    QWidget* owner = scroll->widget();

    m_direction = new QComboBox(owner);
    m_direction->setObjectName(QStringLiteral("newLoanDirection"));
    m_direction->setAccessibleName(QStringLiteral("What happened?"));
    // sync() selects by position: "out" has to stay at index 0 and "in" at index 1.
    m_direction->addItem(QStringLiteral("I lent an item"), QStringLiteral("out"));
    m_direction->addItem(QStringLiteral("I borrowed an item"), QStringLiteral("in"));
    // activated() is emitted for a choice by the user and not for setCurrentIndex(), so sync() can
    // set the row without calling the controller back.
    connect(m_direction, &QComboBox::activated, this,
            [this](int index) { m_controller->setDirection(m_direction->itemData(index).toString()); });
    column->addWidget(fieldCaption(QStringLiteral("What happened?"), m_direction, owner));
    column->addWidget(m_direction);

    // Lent from the vault.
    m_outPart = new QWidget(owner);
    auto* out = new QVBoxLayout(m_outPart);
    out->setContentsMargins(0, 0, 0, 0);
    out->setSpacing(theme::spacing::sm);
    m_item = new QComboBox(m_outPart);
    m_item->setObjectName(QStringLiteral("newLoanItem"));
    m_item->setAccessibleName(new_loan_text::kItemLabel);
    connect(m_item, &QComboBox::activated, this,
            [this](int index) { m_controller->setKnifeId(m_item->itemData(index).toString()); });
    out->addWidget(fieldCaption(new_loan_text::kItemLabel, m_item, m_outPart));
    // Sits above the dropdown; sync() shows it while the list has failed and disables the dropdown
    // below it.
    m_itemFailed = failedLoad(
        new_loan_text::kItemLabel, QStringLiteral("newLoanItemRetry"), [this] { m_controller->retryItems(); },
        m_outPart);
    out->addWidget(m_itemFailed);
    out->addWidget(m_item);
    m_itemError = fieldError(QStringLiteral("newLoanItemError"), m_outPart);
    out->addWidget(m_itemError);
    out->addWidget(
        mutedNote(QStringLiteral("Choose a single item you own. Listed, sold, archived, already lent or "
                                 "transferred items cannot be lent."),
                  m_outPart));
    auto* switchRow = new QHBoxLayout;
    auto* switchText = new QVBoxLayout;
    switchText->setSpacing(0);
    switchText->addWidget(plainLabel(QStringLiteral("A DADAV friend"), m_outPart));
    switchText->addWidget(mutedNote(QStringLiteral("They must accept the pending loan."), m_outPart));
    switchRow->addLayout(switchText, 1);
    m_friendSwitch = new ToggleSwitch(QStringLiteral("A DADAV friend"), m_outPart);
    m_friendSwitch->setObjectName(QStringLiteral("newLoanFriendSwitch"));
    m_friendSwitch->setCheckable(true);
    // Unlike activated(), toggled() also follows setChecked(), so a change made by sync() comes
    // back here with the value the controller already has.
    connect(m_friendSwitch, &ToggleSwitch::toggled, this,
            [this](bool on) { m_controller->setUseFriend(on); });
    switchRow->addWidget(m_friendSwitch, 0, Qt::AlignVCenter);
    out->addLayout(switchRow);
    m_friendPart = new QWidget(m_outPart);
    auto* friends = new QVBoxLayout(m_friendPart);
    friends->setContentsMargins(0, 0, 0, 0);
    friends->setSpacing(theme::spacing::sm);
    m_friend = new QComboBox(m_friendPart);
    m_friend->setObjectName(QStringLiteral("newLoanFriend"));
    m_friend->setAccessibleName(new_loan_text::kFriendLabel);
    connect(m_friend, &QComboBox::activated, this,
            [this](int index) { m_controller->setBorrowerId(m_friend->itemData(index).toString()); });
    friends->addWidget(fieldCaption(new_loan_text::kFriendLabel, m_friend, m_friendPart));
    m_friendFailed = failedLoad(
        new_loan_text::kFriendLabel, QStringLiteral("newLoanFriendRetry"),
        [this] { m_controller->retryFriends(); }, m_friendPart);
    friends->addWidget(m_friendFailed);
    friends->addWidget(m_friend);
    m_friendError = fieldError(QStringLiteral("newLoanFriendError"), m_friendPart);
    friends->addWidget(m_friendError);
    friends->addWidget(
        mutedNote(QStringLiteral("Only accepted friends are listed. No email is sent; ask them to "
                                 "open Loans in DADAV."),
                  m_friendPart));
    out->addWidget(m_friendPart);
    column->addWidget(m_outPart);

    // Borrowed.
    m_inPart = new QWidget(owner);
    auto* in = new QVBoxLayout(m_inPart);
    in->setContentsMargins(0, 0, 0, 0);
    in->setSpacing(theme::spacing::sm);
    m_brand = nameEdit(QStringLiteral("newLoanBrand"), QStringLiteral("Brand"), m_inPart);
    m_model = nameEdit(QStringLiteral("newLoanModel"), QStringLiteral("Model"), m_inPart);
    // textEdited() reports typing and not setText(), so the write-back below does not call this
    // again. sync() never writes this text, which makes the handler the one place that does.
    connect(m_brand, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller->setBrand(text);
        // The controller may keep something other than what was typed: if it kept "abc" of "abcd",
        // the field returns to "abc". Writing only on a difference matters because setText() moves
        // the cursor to the end.
        if (m_brand->text() != m_controller->brand())
            m_brand->setText(m_controller->brand());
    });
    connect(m_model, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller->setModel(text);
        if (m_model->text() != m_controller->model())
            m_model->setText(m_controller->model());
    });
    in->addWidget(fieldCaption(QStringLiteral("Brand"), m_brand, m_inPart));
    in->addWidget(m_brand);
    m_brandError = fieldError(QStringLiteral("newLoanBrandError"), m_inPart);
    in->addWidget(m_brandError);
    in->addWidget(fieldCaption(QStringLiteral("Model"), m_model, m_inPart));
    in->addWidget(m_model);
    m_modelError = fieldError(QStringLiteral("newLoanModelError"), m_inPart);
    in->addWidget(m_modelError);
    column->addWidget(m_inPart);

    m_counterpartyPart = new QWidget(owner);
    auto* party = new QVBoxLayout(m_counterpartyPart);
    party->setContentsMargins(0, 0, 0, 0);
    party->setSpacing(theme::spacing::sm);
    // The label depends on the controller's state, so sync() renews both the caption and this
    // accessible name.
    m_counterparty =
        nameEdit(QStringLiteral("newLoanCounterparty"), c->counterpartyLabel(), m_counterpartyPart);
    connect(m_counterparty, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller->setCounterparty(text);
        if (m_counterparty->text() != m_controller->counterparty())
            m_counterparty->setText(m_controller->counterparty());
    });
    m_counterpartyLabel = fieldCaption(c->counterpartyLabel(), m_counterparty, m_counterpartyPart);
    party->addWidget(m_counterpartyLabel);
    party->addWidget(m_counterparty);
    m_counterpartyError = fieldError(QStringLiteral("newLoanCounterpartyError"), m_counterpartyPart);
    party->addWidget(m_counterpartyError);
    party->addWidget(
        mutedNote(QStringLiteral("Only you can see this record. A shared member loan must be recorded "
                                 "by its lender using a DADAV friend."),
                  m_counterpartyPart));
    column->addWidget(m_counterpartyPart);

    // The borrowed item's photo, also taken by a drop.
    auto* photoBox = new QWidget;
    auto* photo = new QHBoxLayout(photoBox);
    photo->setContentsMargins(theme::spacing::md, theme::spacing::md, theme::spacing::md, theme::spacing::md);
    m_photoPreview = new QLabel(photoBox);
    m_photoPreview->setObjectName(QStringLiteral("newLoanPhotoPreview"));
    // The same 120 by 120 that sync() scales and crops the picture to.
    m_photoPreview->setFixedSize(120, 120);
    m_photoPreview->setScaledContents(false);
    photo->addWidget(m_photoPreview);
    m_photo = loanButton(QStringLiteral("Choose photo (optional)"), QStringLiteral("newLoanPhoto"), false,
                         photoBox);
    // pickPhoto() is a coroutine and a click cannot wait for it, so it runs detached.
    connect(m_photo, &QPushButton::clicked, this,
            [this] { runDetached(pickPhoto(), QStringLiteral("loan photo")); });
    photo->addWidget(m_photo);
    m_removePhoto =
        loanButton(QStringLiteral("Remove photo"), QStringLiteral("newLoanRemovePhoto"), false, photoBox);
    theme::setVariant(*m_removePhoto, QStringLiteral("text"));
    connect(m_removePhoto, &QPushButton::clicked, this, [this] { m_controller->removePhoto(); });
    photo->addWidget(m_removePhoto);
    photo->addStretch(1);
    auto* drop =
        new DesktopDropZone(photoBox,
                            {.hint = QStringLiteral("Drop an item photo here"),
                             .confirmMessage = QStringLiteral("Attach this photo to the borrowed item."),
                             .confirmLabel = QStringLiteral("Use photo"),
                             .extensions = kPhotoExtensions,
                             .maxFiles = 1,
                             .maxBytes = kDesktopPhotoCap,
                             .onFiles = [self](std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
                                 // The controller is looked up when the files arrive and not
                                 // captured, so a drop reaches the form that is current then, or
                                 // nothing after a sign-out.
                                 if (self && self->m_controller && !files.empty())
                                     co_await self->m_controller->uploadPhoto(files.front().bytes);
                             }},
                            owner);
    drop->setObjectName(QStringLiteral("newLoanPhotoDrop"));
    // m_drop and m_photoPart are the same widget. sync() casts m_drop back to DesktopDropZone, so
    // no other type may be stored there.
    m_drop = drop;
    m_photoPart = drop;
    column->addWidget(drop);

    // Both date fields start bare; sync() gives them their label, value, limits and handler.
    m_loanDate = new LoanDateField(QStringLiteral("newLoanDate"), {}, owner, m_options.picker);
    m_dueDate = new LoanDateField(QStringLiteral("newLoanDueDate"), {}, owner, m_options.picker);
    column->addWidget(m_loanDate);
    column->addWidget(m_dueDate);

    m_notes = new QPlainTextEdit(owner);
    m_notes->setObjectName(QStringLiteral("newLoanNotes"));
    m_notes->setAccessibleName(QStringLiteral("Your private notes (optional)"));
    // Tab would otherwise type a tab character and trap keyboard users in the notes.
    m_notes->setTabChangesFocus(true);
    m_notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #12141A; border: 1px solid #272C38; "
                                          "border-radius: 12px; padding: 6px 8px; color: #E6E9EF; } "
                                          "QPlainTextEdit:focus { border-color: #00E5FF; }"));
    // Room for three lines: with a line spacing of 16 this is 16 * 3 + 28 = 76 pixels. The style's
    // padding and border take 14 of the 28.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 28);
    // QPlainTextEdit has no signal for typing alone: textChanged() also follows setPlainText(), so
    // the write-back below re-enters this handler and stops once both texts agree.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_controller)
            return;
        m_controller->setNotes(m_notes->toPlainText());
        // While the form is locked the text is left alone, even if the controller's differs.
        if (m_notes->toPlainText() != m_controller->notes() && !m_controller->locked())
            m_notes->setPlainText(m_controller->notes());
    });
    column->addWidget(fieldCaption(QStringLiteral("Your private notes (optional)"), m_notes, owner));
    column->addWidget(m_notes);
    column->addWidget(mutedNote(QStringLiteral("Notes are visible only to you."), owner));

    m_retryNotice = themedLabel(new_loan_text::kRetryNotice, theme::uiFont(14), theme::Role::SecondAccent,
                                owner, QStringLiteral("newLoanRetryNotice"));
    column->addWidget(m_retryNotice);
    m_save = loanButton(c->saveText(), QStringLiteral("newLoanSave"), true, owner);
    // A default button answers Enter by itself only inside a dialog, so the one-line fields are
    // also wired to click() below. click() does nothing on a disabled button, so Enter cannot
    // start a second save.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->save(), QStringLiteral("new loan")); });
    column->addWidget(m_save);
    m_error = loanErrorLine(QString(), owner, QStringLiteral("newLoanError"));
    column->addWidget(m_error);
    column->addStretch(1);

    // Enter in a one-line field saves, as the save button is the form's default.
    for (QLineEdit* edit : {m_brand, m_model, m_counterparty})
        connect(edit, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    // Each call puts its second widget right after its first, so the calls must run in this order
    // to form one chain. Widgets that are hidden or disabled are passed over when tabbing.
    setTabOrder(m_direction, m_item);
    setTabOrder(m_item, m_friendSwitch);
    setTabOrder(m_friendSwitch, m_friend);
    setTabOrder(m_friend, m_brand);
    setTabOrder(m_brand, m_model);
    setTabOrder(m_model, m_counterparty);
    setTabOrder(m_counterparty, m_photo);

    connect(c, &NewLoanController::changed, this, &NewLoanScreen::sync);
    // Needed before the form is seen: until now the failure lines, both halves of the form and the
    // retry notice are all set to show. It comes last because it touches every widget made above.
    sync();
}

void NewLoanScreen::setHeld(bool held) {
    // sync() calls this on each change, so the shared provider is written only when the value
    // differs.
    if (held == m_held)
        return;
    m_held = held;
    try {
        m_container.notifier(newLoanHeldProvider).setState(held);
    } catch (const std::exception&) { // the window is closing
    }
}

void NewLoanScreen::sync() {
    NewLoanController* c = m_controller;
    if (!c)
        return;
    // The hold covers a running save and the time after it when only the same save may be tried
    // again, as in both cases the loan may already exist.
    setHeld(c->saving() || c->retryOnly());
    const bool locked = c->locked();
    const bool out = c->direction() == u"out";
    m_direction->setCurrentIndex(out ? 0 : 1);
    m_direction->setEnabled(!locked);

    m_outPart->setVisible(out);
    const bool itemsFailed = c->items().phase == LoanChoiceLoad::Phase::Failed;
    m_itemFailed->setVisible(itemsFailed);
    fillLoanChoices(m_item, c->items(), c->knifeId());
    // After a failed load the dropdown stays in place but cannot be opened; Retry is the way on.
    m_item->setEnabled(!locked && !itemsFailed);
    m_itemFailed->findChild<QPushButton*>()->setEnabled(!locked);
    showFieldError(m_itemError, c->fieldErrors(), QStringLiteral("item"));
    m_friendSwitch->setChecked(c->useFriend());
    m_friendSwitch->setEnabled(!locked);
    m_friendPart->setVisible(c->useFriend());
    // There may be no friend list at all. The dropdown then keeps what it had and the failure line
    // is hidden.
    if (c->friends()) {
        const bool friendsFailed = c->friends()->phase == LoanChoiceLoad::Phase::Failed;
        m_friendFailed->setVisible(friendsFailed);
        fillLoanChoices(m_friend, *c->friends(), c->borrowerId());
        m_friend->setEnabled(!locked && !friendsFailed);
        m_friendFailed->findChild<QPushButton*>()->setEnabled(!locked);
    } else {
        m_friendFailed->hide();
    }
    showFieldError(m_friendError, c->fieldErrors(), QStringLiteral("friend"));

    m_inPart->setVisible(!out);
    m_brand->setEnabled(!locked);
    m_model->setEnabled(!locked);
    showFieldError(m_brandError, c->fieldErrors(), QStringLiteral("brand"));
    showFieldError(m_modelError, c->fieldErrors(), QStringLiteral("model"));
    // Asked of the controller and not derived from the direction, as this part sits outside both
    // the lent and the borrowed half.
    m_counterpartyPart->setVisible(c->asksCounterparty());
    m_counterpartyLabel->setText(c->counterpartyLabel());
    m_counterparty->setAccessibleName(c->counterpartyLabel());
    m_counterparty->setEnabled(!locked);
    showFieldError(m_counterpartyError, c->fieldErrors(), QStringLiteral("counterparty"));

    m_photoPart->setVisible(!out);
    // The drop handler does not test locked() itself, so this is where a locked form stops taking
    // drops.
    static_cast<DesktopDropZone*>(m_drop)->setDropEnabled(!locked);
    m_photo->setText(c->uploading() ? QStringLiteral("Uploading\u2026")
                                    : QStringLiteral("Choose photo (optional)"));
    m_photo->setEnabled(!locked);
    m_removePhoto->setVisible(bool(c->photoBytes()));
    m_removePhoto->setEnabled(!locked);
    if (c->photoBytes()) {
        QPixmap picture;
        picture.loadFromData(*c->photoBytes());
        // Fills the square and crops the rest from the right or the bottom: a 400 by 300 picture
        // becomes 160 by 120 and loses 40 columns on the right. Bytes that Qt cannot decode give a
        // null pixmap, which leaves the square empty while "Remove photo" stays available.
        m_photoPreview->setPixmap(
            picture.scaled(120, 120, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                .copy(0, 0, 120, 120));
        m_photoPreview->show();
    } else {
        m_photoPreview->clear();
        m_photoPreview->hide();
    }

    const auto setLoanDate = [c](std::optional<QString> day) { c->setLoanDate(std::move(day)); };
    const auto setDueDate = [c](std::optional<QString> day) { c->setDueDate(std::move(day)); };
    // A locked form passes an empty function, so the field has no handler to call. The type is
    // spelled out because a lambda and an empty function have no common type of their own.
    m_loanDate->setProps({.label = QStringLiteral("Loan date"),
                          .value = c->loanDate(),
                          .onChanged = locked ? std::function<void(std::optional<QString>)>() : setLoanDate,
                          .emptyText = QStringLiteral("Today in your DADAV timezone"),
                          .firstDate = std::nullopt,
                          .lastDate = std::nullopt});
    // The loan date is the earliest due date on offer: with a loan date of 2026-12-10 the due date
    // starts there, and without one there is no lower limit.
    m_dueDate->setProps({.label = QStringLiteral("Due date (optional)"),
                         .value = c->dueDate(),
                         .onChanged = locked ? std::function<void(std::optional<QString>)>() : setDueDate,
                         .emptyText = QStringLiteral("No due date"),
                         .firstDate = c->loanDate(),
                         .lastDate = std::nullopt});
    m_notes->setReadOnly(locked);
    m_notes->setEnabled(!locked);

    m_retryNotice->setVisible(c->retryOnly());
    m_save->setText(c->saveText());
    m_save->setAccessibleName(c->saveText());
    // Does not follow `locked` as the fields do: when only a retry is allowed, this button has to
    // stay usable to send the same save again.
    m_save->setEnabled(!c->saving() && !c->uploading());
    m_error->setText(c->error().value_or(QString()));
    // loanErrorLine() set the accessible name from the empty starting text, so it has to follow
    // each new message.
    m_error->setAccessibleName(m_error->text());
    m_error->setVisible(bool(c->error()));
}

QCoro::Task<void> NewLoanScreen::pickPhoto() {
    // Tested before the dialog opens, so a locked form does not ask for a file it could not take.
    if (!m_controller || m_controller->locked())
        co_return;
    // The screen can be destroyed while the dialog is open or the file is being read; after those
    // waits only this pointer tells.
    QPointer<NewLoanScreen> self(this);
    std::optional<QByteArray> bytes;
    std::optional<QString> failure;
    try {
        // A chooser given in the options replaces both the dialog and the reading of the file.
        if (m_options.choosePhoto) {
            bytes = co_await m_options.choosePhoto();
        } else {
            const auto dialogs = readOr(m_container, fileDialogsProvider, std::shared_ptr<FileDialogs>());
            const std::vector<DesktopFile> files = co_await pickDesktopFiles(dialogs, kPhotoExtensions);
            // A cancelled dialog gives no files. `bytes` then stays unset and the method ends
            // without an upload or an error.
            if (!files.empty())
                bytes = co_await readDesktopBytes(files.front(), kDesktopPhotoCap);
        }
    } catch (const FormatError& e) {
        // A FormatError carries a text fit to show, so it is passed on as it is. Every other
        // exception gets one fixed message.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = new_loan_text::kUnopenablePhoto;
    }
    // From here on members are reached through `self`. The controller is tested too, since a
    // sign-out during the wait leaves the screen alive without one.
    if (!self || !self->m_controller)
        co_return;
    if (failure) {
        self->m_controller->setPhotoFailure(*failure);
        co_return;
    }
    // Goes to the controller that is current now, which may not be the one that was there when the
    // dialog opened.
    if (bytes)
        co_await self->m_controller->uploadPhoto(std::move(*bytes));
}

} // namespace dadav
