// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/show_listing_editor_screen.h"

#include "core/async/detached.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/shows/show_listing_editor_controller.h"
#include "features/shows/ui/show_picker.h"
#include "features/shows/ui/shows_ui_parts.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/limited_text.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// A form for adding or editing a booth listing is built once, then only shown, hidden and filled,
// while ShowListingEditor holds the state and makes the decisions. Its changed signal drives
// render, filled writes a listing into the fields, and leave carries out the navigation. The
// loading bar, the show picker and the form share the body, and render shows exactly one of them.
// The typed text travels back only in save. The signals are connected before start is launched, so
// that its results find their receivers.
constexpr int kListingFormWidth = 640;
// Limits in characters. Each is given to both the field and its counter, so the number shown and
// the point where typing stops agree.
constexpr int kDisplayNameMax = 160;
constexpr int kBoothMax = 80;
constexpr int kDetailsMax = 1000;

// The fallback is a null pointer, so callers have to test the router before using it.
std::shared_ptr<Router> listingRouter(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

// A one-line field with its limit and counter under it.
QLineEdit* countedLine(const QString& key, const QString& label, const QString& hint, int max,
                       QWidget* parent, QVBoxLayout& column) {
    QLineEdit* field = showsLineField(key, label, hint, parent);
    // QLineEdit applies the limit to typed, pasted and set text alike, so text put in by the
    // filled handler is held to it too.
    field->setMaxLength(max);
    QVBoxLayout* labelled = showsLabelled(label, field, parent);
    labelled->addWidget(characterCounter(field, max, parent));
    column.addLayout(labelled);
    return field;
}

} // namespace

ShowListingEditorScreen::ShowListingEditorScreen(ProviderContainer& container, std::optional<QString> showId,
                                                 std::optional<QString> listingId, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("showListingEditorScreen"));
    // The editor's callback captures the container instead of the screen. It looks the router up
    // on each call, so the answer reflects the page stack at that moment and not at construction;
    // without a router it is false.
    ProviderContainer* owner = &container;
    m_editor = new ShowListingEditor(
        container, std::move(showId), std::move(listingId),
        [owner] {
            const auto router = listingRouter(*owner);
            return router && router->canPop();
        },
        this);
    // Read once for the title and the delete button, which stay as they are for the life of the
    // screen.
    const bool editing = m_editor->editing();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FrostedAppBar::Options bar;
    // The bar's own leading button is turned off because the close button takes its place. Closing
    // asks the editor for the exit and then uses the same leave method as the editor's signal.
    bar.automaticallyImplyLeading = false;
    bar.leading = appBarCloseButton(QStringLiteral("listingEditorClose"), this,
                                    [this] { leave(m_editor->closeExit()); });
    // For a new listing m_delete stays null, which is why render tests it.
    if (editing) {
        m_delete = new QToolButton(this);
        m_delete->setObjectName(QStringLiteral("listingEditorDelete"));
        m_delete->setIcon(makeIcon(Icon::Delete, theme::color(theme::Role::Error), 20));
        m_delete->setToolTip(QStringLiteral("Delete listing"));
        m_delete->setAccessibleName(QStringLiteral("Delete listing"));
        m_delete->setAutoRaise(true);
        m_delete->setCursor(Qt::PointingHandCursor);
        connect(m_delete, &QToolButton::clicked, this, [this] {
            // The screen may be destroyed before the confirmation is asked; the QPointer then
            // passes null instead of a dangling pointer.
            QPointer<QWidget> self(this);
            ListingDeleteConfirm confirm = [self]() { return confirmListingDeletion(self); };
            runDetached(m_editor->remove(std::move(confirm)), QStringLiteral("Delete own show listing"));
        });
        bar.actions << m_delete;
    }
    outer->addWidget(new FrostedAppBar(
        editing ? QStringLiteral("Edit listing") : QStringLiteral("List your booth"), bar, this));

    auto* body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *body);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    outer->addWidget(body, 1);
    // This bar, the picker pane and the form sit in one column with the same stretch. That works
    // because only one is visible at a time and gets the whole body.
    m_loading = busyBar(body, QStringLiteral("listingEditorLoading"), QStringLiteral("Loading"));
    m_loading->setFixedWidth(160);
    bodyColumn->addWidget(m_loading, 1, Qt::AlignCenter);

    const QMargins margins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, theme::spacing::xxl);
    m_pickerPane = new QWidget(body);
    auto* pickerOuter = new QVBoxLayout(m_pickerPane);
    pickerOuter->setContentsMargins(0, 0, 0, 0);
    const CentredScroll pickerScroll = centredScrollColumn(kListingFormWidth, margins, m_pickerPane);
    pickerOuter->addWidget(pickerScroll.scroll);
    m_picker = new ShowPicker(container, pickerScroll.scroll->widget());
    pickerScroll.column->addWidget(m_picker);
    // The picker pane has its own error line, as the form's line is hidden whenever the pane is
    // shown; render chooses between them.
    m_pickerError = showsErrorLine(QStringLiteral("listingPickerError"), pickerScroll.scroll->widget());
    pickerScroll.column->addWidget(m_pickerError);
    pickerScroll.column->addStretch(1);
    bodyColumn->addWidget(m_pickerPane, 1);

    m_form = new QWidget(body);
    m_form->setObjectName(QStringLiteral("listingEditorForm"));
    auto* formOuter = new QVBoxLayout(m_form);
    formOuter->setContentsMargins(0, 0, 0, 0);
    const CentredScroll formScroll = centredScrollColumn(kListingFormWidth, margins, m_form);
    formOuter->addWidget(formScroll.scroll);
    bodyColumn->addWidget(m_form, 1);
    QWidget* page = formScroll.scroll->widget();
    QVBoxLayout* column = formScroll.column;

    auto* summary = new GlassPanel(page);
    summary->setObjectName(QStringLiteral("listingSummary"));
    auto* summaryContent = new QWidget(summary);
    auto* summaryRow = new QHBoxLayout(summaryContent);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(theme::spacing::md);
    auto* icon = new QLabel(summaryContent);
    icon->setPixmap(iconPixmap(Icon::Storefront, theme::color(theme::Role::Accent), 28, devicePixelRatioF()));
    summaryRow->addWidget(icon, 0, Qt::AlignTop);
    auto* summaryText = new QVBoxLayout;
    summaryText->setSpacing(theme::spacing::xxs);
    QLabel* caption = themedLabel(QStringLiteral("YOUR SHOW"), theme::monoFont(11, QFont::Bold),
                                  theme::Role::MutedText, summaryContent);
    summaryText->addWidget(caption);
    m_summaryName = themedLabel(QString(), theme::uiFont(17, QFont::Bold), theme::Role::Text, summaryContent,
                                QStringLiteral("listingSummaryName"));
    // Keeps a show name that contains markup from being drawn as rich text.
    m_summaryName->setTextFormat(Qt::PlainText);
    summaryText->addWidget(m_summaryName);
    m_summaryLocation = plainLabel(QString(), summaryContent, QStringLiteral("listingSummaryLocation"),
                                   QStringLiteral("muted"));
    summaryText->addWidget(m_summaryLocation);
    m_summaryDates = themedLabel(QString(), theme::monoFont(12), theme::Role::Accent, summaryContent,
                                 QStringLiteral("listingSummaryDates"));
    summaryText->addWidget(m_summaryDates);
    summaryRow->addLayout(summaryText, 1);
    m_change = keyedButton(QStringLiteral("Change"), QStringLiteral("listingSummaryChange"),
                           QStringLiteral("text"), summaryContent);
    connect(m_change, &QPushButton::clicked, this, [this] { m_editor->change(); });
    summaryRow->addWidget(m_change, 0, Qt::AlignTop);
    summary->setChild(summaryContent);
    column->addWidget(summary);

    m_name = countedLine(QStringLiteral("listingDisplayName"), QStringLiteral("Display name"),
                         QStringLiteral("Maker, dealer, or shop name"), kDisplayNameMax, page, *column);
    m_booth = countedLine(QStringLiteral("listingBooth"), QStringLiteral("Booth number"),
                          QStringLiteral("e.g. 214 or A-17"), kBoothMax, page, *column);
    m_details = limitedTextArea(QStringLiteral("listingDetails"), QStringLiteral("Details"),
                                QStringLiteral("What will you have at the booth?"), kDetailsMax, 3, 5, page);
    QVBoxLayout* detailsColumn = showsLabelled(QStringLiteral("Details"), m_details, page);
    detailsColumn->addWidget(characterCounter(m_details, kDetailsMax, page));
    column->addLayout(detailsColumn);
    m_link = showsLineField(QStringLiteral("listingLink"), QStringLiteral("Link"),
                            QStringLiteral("https://yourshop.example.com"), page);
    // These are hints to input methods such as an on-screen keyboard. They check nothing, and the
    // link reaches the editor as it was typed.
    m_link->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    column->addLayout(showsLabelled(QStringLiteral("Link"), m_link, page));

    m_error = showsErrorLine(QStringLiteral("listingError"), page);
    column->addWidget(m_error);
    // Retry calls the same start as the constructor does; render shows the button only after a
    // failed load.
    m_retry =
        keyedButton(QStringLiteral("Retry"), QStringLiteral("listingRetry"), QStringLiteral("text"), page);
    connect(m_retry, &QPushButton::clicked, this,
            [this] { runDetached(m_editor->start(), QStringLiteral("Reload show listing")); });
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    // Created without text, because the label depends on the editor's state and is set in render.
    m_save = keyedButton(QString(), QStringLiteral("listingSave"), QString(), page);
    m_save->setMinimumHeight(44);
    column->addWidget(m_save);
    column->addStretch(1);

    // Each pair begins where the last one ended, which makes one chain: Change, name, booth,
    // details, link, save. A new field has to be inserted into both neighbouring pairs.
    setTabOrder(m_change, m_name);
    setTabOrder(m_name, m_booth);
    setTabOrder(m_booth, m_details);
    setTabOrder(m_details, m_link);
    setTabOrder(m_link, m_save);

    connect(m_save, &QPushButton::clicked, this, &ShowListingEditorScreen::save);
    // Return saves from the one-line fields. Details is left out, since Return starts a new line
    // there.
    for (QLineEdit* field : {m_name, m_booth, m_link})
        connect(field, &QLineEdit::returnPressed, this, &ShowListingEditorScreen::save);
    connect(m_picker, &ShowPicker::selected, m_editor, &ShowListingEditor::select);
    connect(m_editor, &ShowListingEditor::changed, this, &ShowListingEditorScreen::render);
    connect(m_editor, &ShowListingEditor::leave, this, &ShowListingEditorScreen::leave);
    // Overwrites whatever the four fields hold. This is the only place where the editor's values
    // enter them; render leaves them alone.
    connect(m_editor, &ShowListingEditor::filled, this, [this](const ListingFields& fields) {
        m_name->setText(fields.displayName);
        m_booth->setText(fields.boothNumber);
        m_details->setPlainText(fields.details);
        m_link->setText(fields.link);
    });
    // Drawn once from the editor's initial state, so the right pane and the button labels are set
    // before the load reports anything.
    render();
    runDetached(m_editor->start(), QStringLiteral("Load show listing"));
}

// The screen opens no date picker itself; the replacement is passed on to the show picker.
void ShowListingEditorScreen::setDatePicker(ShowsDatePicker picker) {
    m_picker->setDatePicker(std::move(picker));
}

// Takes the four texts as they stand at this moment, so typing that goes on during the save is not
// part of it. They are passed on untrimmed and unchecked.
void ShowListingEditorScreen::save() {
    runDetached(m_editor->save({.displayName = m_name->text(),
                                .boothNumber = m_booth->text(),
                                .details = m_details->toPlainText(),
                                .link = m_link->text()}),
                QStringLiteral("Save show listing"));
}

// Carries out an exit chosen by the editor, and does nothing without a router. Pop ignores the
// location; Go and Replace use it. The local shared pointer keeps the router alive during the
// call, and no member is touched afterwards, as navigating may close this screen.
void ShowListingEditorScreen::leave(const ListingEditorExit& exit) {
    const auto router = listingRouter(m_container);
    if (!router)
        return;
    switch (exit.kind) {
    case ListingEditorExit::Kind::Pop:
        router->pop();
        break;
    case ListingEditorExit::Kind::Go:
        router->go(exit.location);
        break;
    case ListingEditorExit::Kind::Replace:
        router->replace(exit.location);
        break;
    }
}

// Copies the editor's state into the widgets and may run at any time: it never writes to the input
// fields, so a redraw while someone types loses no text.
void ShowListingEditorScreen::render() {
    const ShowListingEditor& editor = *m_editor;
    const bool loading = editor.loading();
    // Loading beats the form, and the picker pane takes what is left. While loading, form is false
    // and the pane is hidden too; once loaded, showsForm() being false brings up the pane.
    const bool form = !loading && editor.showsForm();
    m_loading->setVisible(loading);
    m_form->setVisible(form);
    m_pickerPane->setVisible(!loading && !form);
    if (m_delete)
        m_delete->setEnabled(!editor.busy());

    const ListingShowSummary summary = editor.summary();
    m_summaryName->setText(summary.name);
    // A show without a location or dates has that label emptied and hidden, so no blank line is
    // left in the summary.
    m_summaryLocation->setText(summary.location.value_or(QString()));
    m_summaryLocation->setVisible(summary.location.has_value());
    m_summaryDates->setText(summary.dates.value_or(QString()));
    m_summaryDates->setVisible(summary.dates.has_value());
    m_change->setVisible(summary.canChange);

    // One error, two places: the line of the pane in use gets it and the other gets nullopt, which
    // keeps an old message from reappearing when the panes switch.
    showShowsError(*m_error, form ? editor.error() : std::nullopt);
    showShowsError(*m_pickerError, form ? std::nullopt : editor.error());
    m_retry->setVisible(editor.loadFailed());
    // Busy comes first: an existing listing reads "Save changes" at rest and "Saving…" while the
    // editor is busy, and a new one reads "Add your listing" until then.
    const QString label = editor.busy() ? QStringLiteral("Saving\u2026")
                                        : (editor.editing() ? QStringLiteral("Save changes")
                                                            : QStringLiteral("Add your listing"));
    m_save->setText(label);
    // Set along with the text so that a screen reader announces the same state that is shown.
    m_save->setAccessibleName(label);
    m_save->setEnabled(editor.canSave());
}

} // namespace dadav
