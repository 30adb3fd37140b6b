// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/add_show_screen.h"

#include "core/async/detached.h"
#include "core/router/route_location.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/shows/show_editor_controller.h"
#include "features/shows/shows_providers.h"
#include "features/shows/ui/shows_ui_parts.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kFormWidth = 640;

// Replaces the current entry instead of adding one, so going back from the show page does not
// return to the submitted form. Without a router, or with an id that gives no valid location, the
// screen stays where it is.
void replaceWithShowPage(ProviderContainer& container, const QString& showId) {
    const auto router = readOr(container, routerProvider, std::shared_ptr<Router>());
    const std::optional<QString> page = segmentLocation(QStringLiteral("/shows/"), showId);
    if (router && page)
        router->replace(*page);
}

} // namespace

// A show id opens the screen for editing, no id for adding. The widgets for every state are built
// once and render() switches between them, so they must all exist before its first call. The
// editor holds the dates, the loading and saving state and the error; the text fields hold their
// own text until save() reads it.
AddShowScreen::AddShowScreen(ProviderContainer& container, std::optional<QString> showId, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("addShowScreen"));
    m_editor = new ShowEditor(container, std::move(showId), this);
    // The id has been moved into the editor, so the mode is asked of the editor from here on. It
    // settles the title and the intro for the life of the screen.
    const bool editing = m_editor->editing();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* appBar =
        new FrostedAppBar(editing ? QStringLiteral("Edit show") : QStringLiteral("Add a show"), this);
    connect(appBar, &FrostedAppBar::backRequested, this, [this] { showsBack(m_container); });
    outer->addWidget(appBar);

    // The notice, the loading bar, the failure panel and the form share this column, each with
    // stretch. Hidden widgets take no room in a layout, so the visible one gets the whole body.
    auto* body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    outer->addWidget(body, 1);

    m_adminOnly = new QLabel(QStringLiteral("Admin access is required to edit shows."), body);
    m_adminOnly->setObjectName(QStringLiteral("addShowAdminOnly"));
    m_adminOnly->setAlignment(Qt::AlignCenter);
    bodyColumn->addWidget(m_adminOnly, 1);

    m_loading = busyBar(body, QStringLiteral("addShowLoading"), QStringLiteral("Loading"));
    m_loading->setFixedWidth(160);
    bodyColumn->addWidget(m_loading, 1, Qt::AlignCenter);

    m_loadFailed = new QWidget(body);
    m_loadFailed->setObjectName(QStringLiteral("addShowLoadFailed"));
    auto* failedColumn = new QVBoxLayout(m_loadFailed);
    failedColumn->addStretch(1);
    m_loadError = plainLabel(QString(), m_loadFailed, QStringLiteral("addShowLoadError"));
    m_loadError->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(m_loadError);
    QPushButton* retry = keyedButton(QStringLiteral("Retry"), QStringLiteral("addShowRetry"),
                                     QStringLiteral("text"), m_loadFailed);
    // A click handler cannot await, so the reload runs detached and its outcome comes back through
    // the editor's signals.
    connect(retry, &QPushButton::clicked, this,
            [this] { runDetached(m_editor->reload(), QStringLiteral("Reload show for editing")); });
    failedColumn->addWidget(retry, 0, Qt::AlignCenter);
    failedColumn->addStretch(1);
    bodyColumn->addWidget(m_loadFailed, 1);

    m_form = new QWidget(body);
    m_form->setObjectName(QStringLiteral("addShowForm"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *m_form);
    auto* formOuter = new QVBoxLayout(m_form);
    formOuter->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kFormWidth, QMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, theme::spacing::xxl),
        m_form);
    formOuter->addWidget(scroll.scroll);
    bodyColumn->addWidget(m_form, 1);
    QVBoxLayout* column = scroll.column;
    QWidget* page = scroll.scroll->widget();

    QLabel* intro = plainLabel(
        editing ? QStringLiteral("Update the show details. Existing exhibitor listings will stay attached.")
                : QStringLiteral("Put a show on the map so exhibitors and collectors can find it \u2014 no "
                                 "booth required. Wrong date or duplicate? Anyone can report a show from its "
                                 "page."),
        page, QStringLiteral("addShowIntro"), QStringLiteral("muted"));
    column->addWidget(intro);

    m_name = showsLineField(QStringLiteral("addShowName"), QStringLiteral("Show name"),
                            QStringLiteral("Blade Show West"), page);
    column->addLayout(showsLabelled(QStringLiteral("Show name"), m_name, page));
    m_location = showsLineField(QStringLiteral("addShowLocation"), QStringLiteral("Location"),
                                QStringLiteral("City, venue, or region"), page);
    column->addLayout(showsLabelled(QStringLiteral("Location"), m_location, page));

    // The date fields ask the editor which days to offer and hand each pick back to it. The result
    // returns through render(), which passes them the editor's dates.
    ShowEditor* editor = m_editor;
    m_dates = new ShowDateFields(QStringLiteral("addShow"),
                                 {.startPick = [editor] { return editor->startPick(); },
                                  .endPick = [editor] { return editor->endPick(); },
                                  .pickStart = [editor](const LocalDate& day) { editor->pickStart(day); },
                                  .pickEnd = [editor](const LocalDate& day) { editor->pickEnd(day); }},
                                 page);
    column->addWidget(m_dates);
    m_clearEnd = keyedButton(QStringLiteral("Clear end date"), QStringLiteral("addShowClearEnd"),
                             QStringLiteral("text"), page);
    connect(m_clearEnd, &QPushButton::clicked, this, [this] { m_editor->clearEnd(); });
    column->addWidget(m_clearEnd, 0, Qt::AlignRight);

    m_website = showsLineField(QStringLiteral("addShowWebsite"), QStringLiteral("Website (optional)"),
                               QStringLiteral("bladeshowwest.com"), page);
    // These only advise an input method, such as an on-screen keyboard, and do not check what is
    // typed.
    m_website->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                   Qt::ImhNoPredictiveText);
    column->addLayout(showsLabelled(QStringLiteral("Website (optional)"), m_website, page));

    m_error = showsErrorLine(QStringLiteral("addShowError"), page);
    column->addWidget(m_error);
    // The label is left empty because render() sets it from the mode and the saving state.
    m_save = keyedButton(QString(), QStringLiteral("addShowSave"), QString(), page);
    m_save->setMinimumHeight(44);
    column->addWidget(m_save);
    column->addStretch(1);

    // Each call places the second widget right after the first, so the pairs must follow the order
    // on screen. The two date fields are named one by one because they sit inside m_dates.
    setTabOrder(m_name, m_location);
    setTabOrder(m_location, m_dates->startField());
    setTabOrder(m_dates->startField(), m_dates->endField());
    setTabOrder(m_dates->endField(), m_clearEnd);
    setTabOrder(m_clearEnd, m_website);
    setTabOrder(m_website, m_save);

    connect(m_save, &QPushButton::clicked, this, &AddShowScreen::save);
    // Return in a text field saves just as the button does.
    for (QLineEdit* field : {m_name, m_location, m_website})
        connect(field, &QLineEdit::returnPressed, this, &AddShowScreen::save);
    connect(m_editor, &ShowEditor::changed, this, &AddShowScreen::render);
    // Loaded texts are written here and not in render(), which runs on every change and would
    // overwrite what the user is typing. The dates are not part of these fields; they reach the
    // screen through render().
    connect(m_editor, &ShowEditor::filled, this, [this](const ShowEditorFields& fields) {
        m_name->setText(fields.name);
        m_location->setText(fields.location);
        m_website->setText(fields.website);
        m_name->setFocus();
    });
    connect(m_editor, &ShowEditor::saved, this,
            [this](const QString& id) { replaceWithShowPage(m_container, id); });
    // Only editing depends on admin access, so adding needs no listener. Access granted or
    // withdrawn while the screen is open switches it at once.
    if (editing)
        container.listen(this, isShowAdminProvider, [this](const auto&, const auto&) { render(); });
    // The signals report changes only, so the first state is set by hand. The load starts after
    // the connections are made, so that nothing it reports is missed.
    render();
    runDetached(m_editor->load(), QStringLiteral("Load show for editing"));
    // The name takes the keys once the form is on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The call is queued because the screen is not yet visible while its constructor runs.
            // If the form is still hidden by then, as during a load, the filled handler gives the
            // name the focus instead.
            if (m_form->isVisible())
                m_name->setFocus();
        },
        Qt::QueuedConnection);
}

// Lets the calendar be swapped for another source of days, as the widget tests do with scripted
// answers.
void AddShowScreen::setDatePicker(ShowsDatePicker picker) {
    m_dates->setPicker(std::move(picker));
}

// Sends the texts as they stand now; the dates are left out because the editor already has them.
// The outcome arrives as signals: changed redraws the screen with any error, and saved moves on to
// the show's page.
void AddShowScreen::save() {
    runDetached(m_editor->save(
                    {.name = m_name->text(), .location = m_location->text(), .website = m_website->text()}),
                QStringLiteral("Save show"));
}

// Derives the whole display from the editor and the admin state, so it can be called at any time
// and repeatedly.
void AddShowScreen::render() {
    const ShowEditor& editor = *m_editor;
    // The four flags exclude one another, so exactly one part of the body is visible. Missing
    // access comes first and hides the loading and failure states as well.
    const bool adminOnly = editor.editing() && !m_container.read(isShowAdminProvider);
    const bool loading = !adminOnly && editor.loading();
    // A new show needs nothing loaded, but an edit needs a loaded show. An edit whose load failed
    // is neither loading nor loaded, so the form stays hidden and the failure panel appears.
    const bool form = !adminOnly && !loading && (!editor.editing() || editor.loaded());
    m_adminOnly->setVisible(adminOnly);
    m_loading->setVisible(loading);
    m_form->setVisible(form);
    m_loadFailed->setVisible(!adminOnly && !loading && !form);
    m_loadError->setText(editor.error().value_or(QStringLiteral("Couldn\u2019t load this show.")));

    const bool saving = editor.saving();
    // Disabled fields emit no returnPressed and the disabled button no click, so a second save
    // cannot be started from the screen while one is running.
    for (QLineEdit* field : {m_name, m_location, m_website})
        field->setEnabled(!saving);
    m_dates->render(editor.dates(), !saving);
    // Offered only while there is an end to clear.
    m_clearEnd->setVisible(editor.dates().end.has_value());
    m_clearEnd->setEnabled(!saving);
    // The editor has a single error for loading and saving. The line in the form gets it only
    // while the form is up; otherwise it belongs to the failure panel.
    showShowsError(*m_error, form ? editor.error() : std::nullopt);
    const QString label =
        saving ? (editor.editing() ? QStringLiteral("Saving\u2026") : QStringLiteral("Adding\u2026"))
               : (editor.editing() ? QStringLiteral("Save changes") : QStringLiteral("Add show"));
    m_save->setText(label);
    // Follows the visible label, so assistive technology also hears that a save is under way.
    m_save->setAccessibleName(label);
    m_save->setEnabled(!saving);
}

} // namespace dadav
