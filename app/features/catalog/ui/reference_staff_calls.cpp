// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/ui/reference_staff_calls.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_access.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "features/credits/credit_state.h"
#include "features/identify/identify_repository.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace dadav {

namespace {

// Builds the set of callbacks through which the reference catalogue asks staff questions and
// starts imports. The ask helpers are coroutines that show an admin dialog, wait for its
// ModalResult and turn it into a typed answer; a result counts as consent only when it holds the
// bool true, so an empty result or a value of another type means no. Forms that collect input
// write it to a shared object held by both the form and the waiting coroutine, which reads it
// after the dialog has finished. The factory at the end binds these helpers to one container and
// one context widget.
bool confirmed(const ModalResult& result) {
    return result && result->typeId() == QMetaType::Bool && result->toBool();
}

// The forms are made outside the coroutines: braced lists inside a coroutine trip the compiler.
AdminFormBuilder discardForm() {
    return adminDialogForm(
        {.title = QStringLiteral("Discard reference changes?"),
         .message = QStringLiteral("Your unsaved reference edits will be lost."),
         .buttons = {{QStringLiteral("Keep editing"), QStringLiteral("referenceKeepEditing"), false},
                     {QStringLiteral("Discard changes"), QStringLiteral("referenceDiscard"), true,
                      DialogButton::Kind::Destructive}}});
}

// The arguments are taken by value, so the coroutine frame has its own copies while it is
// suspended. The QPointer becomes null if the widget is destroyed; the container pointer has no
// such guard and must stay valid until the answer arrives.
QCoro::Task<bool> askDiscard(ProviderContainer* container, QPointer<QWidget> context) {
    const ModalResult answer = co_await showNativeAdminDialog(discardForm(), context, *container);
    co_return confirmed(answer);
}

// The label and the proposed value take a line each, and a third line appears only when there is a
// value to replace. A change labelled Weight with current text "90 g" ends with "Current: 90 g";
// with an empty current text it stops after the proposal.
QString reviewText(const ReferenceChange& change) {
    QString text = change.label + u'\n' + referenceText(change.proposal);
    if (!change.current.isEmpty())
        text += QStringLiteral("\nCurrent: ") + change.current;
    return text;
}

// The body lambda copies the changes and shares `chosen`, so it does not depend on the caller's
// vector when it runs. The tick boxes edit `chosen` directly, and askReview reads the same list
// afterwards.
AdminFormBuilder reviewForm(const std::vector<ReferenceChange>& changes,
                            std::shared_ptr<QStringList> chosen) {
    auto body = [changes, chosen](QWidget* parent) -> QWidget* {
        auto* scroll = new QScrollArea(parent);
        scroll->setObjectName(QStringLiteral("referenceReviewList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget(scroll);
        theme::setSeeThrough(*list);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::sm);
        for (const ReferenceChange& c : changes) {
            auto* tick = new QCheckBox(reviewText(c), list);
            tick->setObjectName(QStringLiteral("referenceReview:") + c.key);
            tick->setAccessibleName(c.label);
            // Set before the signal is connected, so the starting state does not pass through the
            // handler. askReview has already put the same preselected keys in the list.
            tick->setChecked(c.selected);
            // Removing the key before adding it keeps it in the list at most once. The list
            // follows the order of ticking, not of display: from [a, b], unticking a gives [b],
            // and ticking it again gives [b, a]. The key is copied because `c` refers to the
            // loop's element, and `list` as context ends the connection when that widget is
            // destroyed.
            QObject::connect(tick, &QCheckBox::toggled, list, [chosen, key = c.key](bool on) {
                chosen->removeAll(key);
                if (on)
                    *chosen << key;
            });
            column->addWidget(tick);
        }
        // Takes up the spare height, so a few rows stay together at the top.
        column->addStretch(1);
        scroll->setWidget(list);
        scroll->viewport()->setAutoFillBackground(false);
        // Reserves 64 pixels per change up to a cap of 360: three changes ask for 192, five for
        // 320, and six would need 384 but get 360. Beyond that the list scrolls.
        scroll->setMinimumHeight(std::min<int>(360, static_cast<int>(changes.size()) * 64));
        return scroll;
    };
    return adminDialogForm(
        {.title = QStringLiteral("Review suggested specs"),
         .message = QStringLiteral(
             "Review AI suggestions before saving. Existing values are replaced only when you select them."),
         .body = body,
         .buttons = {{QStringLiteral("Cancel"), QStringLiteral("referenceReviewCancel"), false},
                     {QStringLiteral("Apply selected specs"), QStringLiteral("referenceReviewApply"), true,
                      DialogButton::Kind::Filled}}});
}

// The two empty-looking answers differ: nullopt means the review was not confirmed, while an empty
// list means it was confirmed with nothing ticked. Callers need to keep them apart.
QCoro::Task<std::optional<QStringList>> askReview(ProviderContainer* container, QPointer<QWidget> context,
                                                  std::vector<ReferenceChange> changes) {
    auto chosen = std::make_shared<QStringList>();
    // The tick boxes report only later toggles, so the preselected keys are entered here. Without
    // this, confirming an untouched form would return an empty list.
    for (const ReferenceChange& c : changes)
        if (c.selected)
            *chosen << c.key;
    const ModalResult answer =
        co_await showNativeAdminDialog(reviewForm(changes, chosen), context, *container);
    if (!confirmed(answer))
        co_return std::nullopt;
    co_return *chosen;
}

// Each edit is copied to `typed`, so askImportUrl can read the text without touching the line
// edit, which belongs to the dialog.
AdminFormBuilder importForm(std::shared_ptr<QString> typed) {
    auto body = [typed](QWidget* parent) -> QWidget* {
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("referenceImportUrl"));
        field->setPlaceholderText(QStringLiteral("Product URL"));
        field->setAccessibleName(QStringLiteral("Product URL"));
        field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
        QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString& t) { *typed = t; });
        // Return finishes the surrounding dialog with the bool true, the value that confirmed()
        // accepts, so the keyboard can submit the form. If no overlay is found around the field,
        // the key does nothing here.
        QObject::connect(field, &QLineEdit::returnPressed, field, [field] {
            if (ModalOverlay* dialog = ModalOverlay::of(field))
                dialog->finish(true);
        });
        return field;
    };
    return adminDialogForm(
        {.title = QStringLiteral("Import a reference from URL"),
         .message = QStringLiteral("Import factory specs from a product page for review. Costs 2 credits."),
         .body = body,
         .buttons = {{QStringLiteral("Cancel"), QStringLiteral("referenceImportCancel"), false},
                     {QStringLiteral("Import"), QStringLiteral("referenceImportGo"), true,
                      DialogButton::Kind::Filled}}});
}

// Gives nullopt when the dialog is not confirmed. A confirmed field of spaces gives an empty
// string inside the optional, so a caller must check the text as well as the optional.
QCoro::Task<std::optional<QString>> askImportUrl(ProviderContainer* container, QPointer<QWidget> context) {
    auto typed = std::make_shared<QString>();
    const ModalResult answer = co_await showNativeAdminDialog(importForm(typed), context, *container);
    if (!confirmed(answer))
        co_return std::nullopt;
    co_return typed->trimmed();
}

// The page "Identify a reference" over the whole window. The photo identification's pick mode is
// features/identify's screen, which this feature's screens may not link, and no slot hands it to
// this page yet: the page holds a stand-in that closes with no draft.
class IdentifyReferencePage final : public ModalOverlay {
public:
    // The constructor sets the panel and opens the overlay itself, so creating the object is
    // enough to show the page. The caller then only waits for result().
    IdentifyReferencePage(QWidget& window, ProviderContainer& container)
        : ModalOverlay(window, QStringLiteral("referenceIdentifyPage")) {
        auto* page = new AdminPage(
            container, QStringLiteral("Identify a reference"),
            [](QWidget* parent) -> QWidget* {
                auto* box = new QWidget(parent);
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                                           theme::spacing::xxl);
                column->addStretch(1);
                auto* note =
                    mutedNote(QStringLiteral("Photo identification is not available in this build yet."), box,
                              QStringLiteral("referenceIdentifyStandIn"));
                note->setAlignment(Qt::AlignCenter);
                column->addWidget(note);
                column->addStretch(1);
                return box;
            },
            this);
        page->setAutoFillBackground(true);
        // The back button belongs to the bar inside the page, so its signal is routed to the
        // overlay, which does the closing. The lookup needs the page to be built already.
        if (auto* bar = page->findChild<FrostedAppBar*>())
            connect(bar, &FrostedAppBar::backRequested, this, [this] { dismiss(); });
        setPanel(page);
        open();
    }

protected:
    // The panel covers the overlay's full rectangle, which makes this a page and not a centred
    // dialog.
    void placePanel() override { panel()->setGeometry(rect()); }
};

QCoro::Task<std::optional<Json>> identifyReference(ProviderContainer* container, QPointer<QWidget> context) {
    // The widget may already be gone when the call starts, and the next step dereferences it to
    // find its window. Ending here reads as no draft to the caller.
    if (!context)
        co_return std::nullopt;
    auto* page = new IdentifyReferencePage(*context->window(), *container);
    const ModalResult answer = co_await page->result();
    // A draft is expected as JSON text in a QString. No value, or a value of another type, counts
    // as no draft and is never handed to the parser.
    if (!answer || answer->typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return parseJson(answer->toString().toUtf8());
}

// Holds the repository for as long as the import runs.
QCoro::Task<IdentifyResult> importWith(std::shared_ptr<IdentifyRepository> repository, QString url) {
    // Awaiting here keeps this frame, and with it the shared pointer, alive until the import ends.
    // Returning the repository's task directly would release this reference as soon as the
    // function returned.
    co_return co_await repository->importFromUrl(std::move(url));
}

} // namespace

// The callbacks hold the container as a plain pointer, so it must outlive them and the tasks they
// start. The context is held through a QPointer and may be destroyed earlier.
ReferenceStaffCalls referenceStaffCalls(ProviderContainer& container, QWidget* context) {
    ProviderContainer* const c = &container;
    const QPointer<QWidget> where(context);
    ReferenceStaffCalls calls;
    calls.requireAdmin = [c] { requireNativeAdmin(*c); };
    calls.refreshCredits = [c]() -> QCoro::Task<void> {
        return c->notifier(creditBalanceProvider).refresh();
    };
    // This lambda and those below are plain functions that pass their captures by value to a
    // coroutine. The running task therefore does not need the closure; a coroutine lambda would
    // read its captures through the closure object, which might be gone after a suspension.
    calls.confirmDiscard = [c, where] { return askDiscard(c, where); };
    calls.review = [c, where](std::vector<ReferenceChange> changes) {
        return askReview(c, where, std::move(changes));
    };
    calls.askImportUrl = [c, where] { return askImportUrl(c, where); };
    calls.importFromUrl = [c](QString url) {
        // The repository is read at each call, not when the callbacks are built, and importWith
        // takes over the shared pointer.
        return importWith(c->read(identifyRepositoryProvider), std::move(url));
    };
    calls.identify = [c, where] { return identifyReference(c, where); };
    return calls;
}

} // namespace dadav
