// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/compare/ui/comparison_preferences_screen.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/compare/compare_providers.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lets a member choose which item details a friend sees in a comparison. The screen listens to the
// signed-in member and the loaded preferences, and render() shows a sign-in note, an error with
// retry, a loading sign or the editor. The editor takes the loaded values over into m_editor,
// which from then on holds the flags, the message and the saving state. Clicks change m_editor
// first, and refresh() then copies its state to the widgets. A save hands the values to the
// repository and returns to the widgets only if they still exist.
constexpr int kPrefsColumnWidth = 640;

QString switchKey(const QString& flag) {
    return QStringLiteral("comparisonPref_") + flag;
}

} // namespace

// Creates one switch per entry of comparisonPrefFields(), in that order. refresh() pairs
// m_switches[i] with field i, so the two must stay in step. The container is kept by reference and
// has to outlive the editor.
ComparisonPreferencesEditor::ComparisonPreferencesEditor(ProviderContainer& container, QString memberId,
                                                         ComparisonPrefs loaded, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_editor(std::move(memberId), std::move(loaded)) {
    setObjectName(QStringLiteral("comparisonPrefsEditor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kPrefsColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::xl, theme::spacing::xxl, theme::spacing::xxl), this);
    outer->addWidget(scroll.scroll);
    QVBoxLayout* column = scroll.column;
    // The widget that scrolls; the rows are made its children so that they move with the column.
    QWidget* page = column->parentWidget();

    column->addWidget(mutedNote(compare_text::kPrefsIntro, page, QStringLiteral("comparisonPrefsIntro")));

    auto* countRow = new QWidget(page);
    auto* flow = new FlowLayout(countRow, theme::spacing::md, theme::spacing::xs);
    m_count = themedLabel(m_editor.countText(), theme::monoFont(13, QFont::DemiBold), theme::Role::Text,
                          countRow, QStringLiteral("comparisonPrefsCount"));
    m_count->setWordWrap(false);
    flow->addWidget(m_count);
    m_reset = new QPushButton(compare_text::kResetDefaults, countRow);
    m_reset->setObjectName(QStringLiteral("comparisonPrefsReset"));
    m_reset->setAccessibleName(compare_text::kResetDefaults);
    theme::setVariant(*m_reset, QStringLiteral("text"));
    // Changes the values held here only; nothing is sent until the member saves.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        m_editor.reset();
        refresh();
    });
    flow->addWidget(m_reset);
    // One line with the button beside it, however the row wraps.
    m_count->setMinimumHeight(m_reset->sizeHint().height());
    m_count->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(countRow);

    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, page);
    auto* rows = new QWidget(panel);
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(theme::spacing::xs);
    // Carries the last widget of the tab chain through the loop: reset, then the switches from top
    // to bottom, then save.
    QWidget* previous = m_reset;
    for (const ComparisonPrefField& field : comparisonPrefFields()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(theme::spacing::xs, theme::spacing::xxs, theme::spacing::xs,
                                theme::spacing::xxs);
        QLabel* title = themedLabel(field.label, theme::uiFont(15), theme::Role::Text, rows);
        row->addWidget(title, 1);
        auto* toggle = new ToggleSwitch(field.label, rows);
        toggle->setObjectName(switchKey(field.key));
        toggle->setCheckable(true);
        // Set before toggled is connected, so showing the loaded value does not count as an edit.
        toggle->setChecked(m_editor.value(field.key));
        title->setBuddy(toggle);
        // The key is copied into the lambda, since the loop variable is gone by the time a switch
        // is clicked.
        connect(toggle, &ToggleSwitch::toggled, this, [this, key = field.key](bool on) {
            if (m_editor.value(key) == on)
                return;
            m_editor.set(key, on);
            refresh();
        });
        row->addWidget(toggle);
        list->addLayout(row);
        setTabOrder(previous, toggle);
        previous = toggle;
        m_switches.push_back(toggle);
    }
    panel->setChild(rows);
    column->addWidget(panel);

    // Stays hidden until m_editor has a message; refresh() decides that each time.
    m_message = plainLabel(QString(), page, QStringLiteral("comparisonPrefsMessage"));
    m_message->hide();
    column->addWidget(m_message);
    m_save = new QPushButton(compare_text::kSavePrefs, page);
    m_save->setObjectName(QStringLiteral("comparisonPrefsSave"));
    m_save->setAccessibleName(compare_text::kSavePrefs);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(save(), QStringLiteral("Comparison preferences")); });
    setTabOrder(previous, m_save);
    column->addWidget(m_save, 0, Qt::AlignLeft);
    column->addStretch(1);
}

// Brings every control in line with m_editor. While a save runs, the reset, the switches and the
// save button are all disabled, so the values cannot change under it.
void ComparisonPreferencesEditor::refresh() {
    const bool saving = m_editor.saving();
    m_count->setText(m_editor.countText());
    m_reset->setEnabled(!saving);
    const auto& fields = comparisonPrefFields();
    for (std::size_t i = 0; i < m_switches.size(); ++i) {
        // setChecked would emit toggled and call the edit handler again, for instance for each
        // flag that a reset turned back. The block ends with each pass of the loop.
        const QSignalBlocker quiet(m_switches[i]);
        m_switches[i]->setChecked(m_editor.value(fields[i].key));
        m_switches[i]->setEnabled(!saving);
    }
    m_message->setText(m_editor.message().value_or(QString()));
    m_message->setVisible(m_editor.message().has_value());
    m_save->setText(saving ? compare_text::kSaving : compare_text::kSavePrefs);
    m_save->setEnabled(!saving);
}

// Runs up to the repository call at once, then waits. Failures are caught here and end in
// finishSave(false), so the controls come back either way.
QCoro::Task<void> ComparisonPreferencesEditor::save() {
    if (m_editor.saving())
        co_return;
    // The editor can be deleted during the wait, for example when the account changes and render()
    // replaces the content.
    QPointer<ComparisonPreferencesEditor> self(this);
    // Must come before refresh(), which disables the controls according to saving().
    ComparisonPrefs values = m_editor.beginSave();
    refresh();
    // The repository and the member id are held as locals, so the call does not depend on the
    // editor staying alive.
    const std::shared_ptr<CompareRepository> repository = m_container.read(compareRepositoryProvider);
    const QString member = m_editor.memberId();
    bool saved = false;
    try {
        co_await repository->savePreferences(member, std::move(values));
        saved = true;
    } catch (const std::exception&) {
        logUiError(compare_text::kSaveArea, std::current_exception());
    }
    // Checked before any member is touched, because the object may be gone after the wait.
    if (!self)
        co_return;
    m_editor.finishSave(saved);
    refresh();
}

ComparisonPreferencesScreen::ComparisonPreferencesScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("comparisonPreferencesScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FrostedAppBar(compare_text::kPrefsTitle, this));
    auto* host = new QWidget(this);
    m_host = new QVBoxLayout(host);
    m_host->setContentsMargins(0, 0, 0, 0);
    page->addWidget(host, 1);
    QPointer<ComparisonPreferencesScreen> self(this);
    // Generic parameters let one callback serve both providers, whose value types differ.
    const auto again = [self](const auto&, const auto&) {
        if (self)
            self->render();
    };
    (void)m_container.listen(this, comparisonPreferencesProvider, again);
    (void)m_container.listen(this, compareMemberProvider, again);
    // The first content is built here directly, without waiting for a provider to change.
    render();
}

// Tests the cases in a fixed order: signed out, failed, loading, loaded. A missing member wins
// over whatever state the preferences are in.
void ComparisonPreferencesScreen::render() {
    const std::optional<QString> member = m_container.read(compareMemberProvider);
    const AsyncValue<ComparisonPrefs> state = m_container.read(comparisonPreferencesProvider);
    // The editor keeps its unsaved values while the same member stays signed in.
    if (m_editor && member && m_editor->editor().memberId() == *member)
        return;
    // The old editor may live on for a while after it is replaced. Were it still remembered,
    // signing out and in again as the same member would match the check above and leave the
    // sign-in note up.
    m_editor.clear();
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    // Read only now, because replacePageContent has just put the new content widget into
    // m_content.
    QWidget* content = m_content;
    if (!member) {
        column->addStretch(1);
        QLabel* text =
            plainLabel(compare_text::kPrefsSignIn, content, QStringLiteral("comparisonPrefsSignIn"));
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
        column->addStretch(1);
        return;
    }
    if (state.isError()) {
        // The retry captures the container and not the screen. Invalidating the provider makes it
        // load again, and the listener then calls render().
        ProviderContainer* c = &m_container;
        addErrorPanel(*column, m_container,
                      ErrorStateOptions{.error = state.error(),
                                        .onRetry = [c] { c->invalidate(comparisonPreferencesProvider); },
                                        .message = compare_text::kPrefsFailed},
                      QStringLiteral("comparisonPrefsError"), content);
        return;
    }
    if (state.isLoading() || !state.hasValue()) {
        addCentredLoading(*column, content, QStringLiteral("comparisonPrefsLoading"));
        return;
    }
    // The editor is a child of the content and is deleted with it; m_editor is a QPointer and does
    // not own it.
    m_editor = new ComparisonPreferencesEditor(m_container, *member, state.value(), content);
    column->addWidget(m_editor, 1);
}

} // namespace dadav
