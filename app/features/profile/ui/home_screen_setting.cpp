// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/home_screen_setting.h"

#include "core/async/detached.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/profile/home_preference.h"
#include "features/profile/home_screen_editor.h"
#include "features/profile/profile_providers.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lets the member choose where the app opens, in a panel that follows the member, the saved
// preference and the connection. followMember() subscribes to the member's preference, showState()
// turns its state into a progress bar, an error with a retry button or the editor, and
// replaceContent() swaps that in. showEditor() ties the widgets to a HomeScreenEditorController,
// and renderEditor() copies the controller's state into them. m_editor and m_editorMember belong
// together: they tell whose choice is being edited, so that a reload does not discard it.
QLabel* wrappedLabel(const QString& text, const QString& key, const QString& variant, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    if (!variant.isEmpty())
        theme::setVariant(*label, variant);
    return label;
}

} // namespace

HomeScreenSetting::HomeScreenSetting(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("home_screen_setting"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A row of the settings page: it keeps its own height however tall the page is.
    m_layout->addStretch(1);
    // The first call comes during construction, when there is no editor to render, and just
    // records m_online. Listening here before following the member means that an editor built
    // below already knows the connection.
    container.listen(this, isOnlineProvider,
                     [this](const auto&, bool online) {
                         m_online = online;
                         renderEditor();
                     },
                     {.fireImmediately = true});
    container.listen(this, homePreferenceMemberProvider,
                     [this](const auto&, const std::optional<QString>& member) { followMember(member); },
                     {.fireImmediately = true});
}

HomeScreenSetting::~HomeScreenSetting() = default;

void HomeScreenSetting::followMember(const std::optional<QString>& member) {
    // The same member keeps the running subscription. Without one, as on the first call or while
    // signed out, the method goes on even if the member is equal, so a signed-out start still
    // clears the content.
    if (member == m_member && m_preferenceSubscription)
        return;
    m_member = member;
    // Ends the former member's subscription before another is made, so that changes to that
    // preference no longer redraw this widget.
    delete m_preferenceSubscription;
    if (!member) {
        replaceContent(nullptr);
        return;
    }
    m_preferenceSubscription =
        m_container.listen(this, homePreferenceProvider(*member),
                           [this](const auto&, const auto&) { showState(); }, {.fireImmediately = true});
    showState();
}

// The order of the checks matters: a settled value opens the editor, a value being reloaded leaves
// an existing editor alone, then comes an error, and whatever remains shows the progress bar.
void HomeScreenSetting::showState() {
    if (!m_member)
        return;
    const auto state = m_container.read(homePreferenceProvider(*m_member));
    // A value that is still loading may be an old one, so it is not used to start an editor.
    if (state.hasValue() && !state.isLoading()) {
        showEditor(*state.valueOrNull());
        return;
    }
    if (state.hasValue() && m_editor && m_editorMember == m_member)
        return; // a reload for the same member keeps the editor
    if (state.hasError()) {
        auto* panel = new GlassPanel(this);
        auto* body = new QWidget(panel);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(wrappedLabel(QStringLiteral("We couldn't load your saved home screen."),
                                       QStringLiteral("home_screen_load_error"), QString(), body));
        auto* retry = new QPushButton(QStringLiteral("Retry home screen"), body);
        retry->setObjectName(QStringLiteral("home_screen_retry"));
        retry->setAccessibleName(retry->text());
        theme::setVariant(*retry, QStringLiteral("text"));
        // Copied for the handler, so that a retry reloads the member whose load failed even if
        // m_member has changed or become empty since.
        const QString member = *m_member;
        connect(retry, &QPushButton::clicked, this,
                [this, member] { m_container.invalidate(homePreferenceProvider(member)); });
        column->addWidget(retry, 0, Qt::AlignLeft);
        panel->setChild(body);
        replaceContent(panel);
        return;
    }
    auto* progress =
        busyBar(this, QStringLiteral("home_screen_progress"), QStringLiteral("Loading your home screen"));
    progress->setFixedHeight(4);
    replaceContent(progress);
}

void HomeScreenSetting::showEditor(const QString& key) {
    if (m_editor && m_editorMember == m_member)
        return; // keyed by the member: a reload does not rebuild it
    m_editor = new HomeScreenEditorController(m_container.read(homePreferenceRepositoryProvider), key, this);
    // Set before replaceContent() is called below, which would otherwise take the new editor for
    // another member's and delete it.
    m_editorMember = m_member;

    auto* panel = new GlassPanel(this);
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(wrappedLabel(QStringLiteral("Home screen"), QStringLiteral("home_screen_title"),
                                   QStringLiteral("title"), body));
    column->addWidget(wrappedLabel(QStringLiteral("Choose where DADAV opens on web, mobile, and desktop. "
                                                  "Links still open the page you selected."),
                                   QStringLiteral("home_screen_text"), QStringLiteral("muted"), body));
    auto* label = wrappedLabel(QStringLiteral("Open DADAV to"), QStringLiteral("home_screen_choice_label"),
                               QString(), body);
    auto* choice = new QComboBox(body);
    choice->setObjectName(QStringLiteral("home_screen_choice"));
    choice->setAccessibleName(QStringLiteral("Open DADAV to"));
    // The key travels as item data: choose() receives it and renderEditor() looks it up, so the
    // visible label plays no part in what is saved.
    for (const HomeChoice& home : homeChoices())
        choice->addItem(home.label, home.key);
    label->setBuddy(choice);
    column->addWidget(label);
    column->addWidget(choice);
    auto* offline = wrappedLabel(QStringLiteral("Connect to change your home screen."),
                                 QStringLiteral("home_screen_offline"), QStringLiteral("muted"), body);
    auto* error = wrappedLabel(QString(), QStringLiteral("home_screen_error"), QStringLiteral("error"), body);
    auto* saved = wrappedLabel(kHomeScreenSavedText, QStringLiteral("home_screen_saved"),
                               QStringLiteral("muted"), body);
    column->addWidget(offline);
    column->addWidget(error);
    column->addWidget(saved);
    auto* save = new QPushButton(QStringLiteral("Save home screen"), body);
    save->setObjectName(QStringLiteral("home_screen_save"));
    save->setAccessibleName(save->text());
    column->addWidget(save, 0, Qt::AlignLeft);
    panel->setChild(body);
    replaceContent(panel);
    // Stored only after replaceContent(), because that call clears these pointers when it removes
    // earlier content.
    m_choice = choice;
    m_offline = offline;
    m_error = error;
    m_saved = saved;
    m_save = save;

    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the index
    // set by renderEditor() does not come back as a new choice.
    connect(m_choice, &QComboBox::activated, this, [this](int index) {
        if (m_editor)
            m_editor->choose(m_choice->itemData(index).toString());
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Asked again at the moment of the click, with the connection as it is then, rather than
        // relying on the button's enabled state.
        if (m_editor && m_editor->canSave(m_online))
            runDetached(m_editor->save(), QStringLiteral("Save home screen failed"));
    });
    connect(m_editor, &HomeScreenEditorController::changed, this, &HomeScreenSetting::renderEditor);
    // Fills the new widgets for the first time; later calls come from the controller's changed
    // signal and the connection listener.
    renderEditor();
}

void HomeScreenSetting::renderEditor() {
    // Either may be missing: there is no editor before the first value arrives, and no combo box
    // while other content is in place.
    if (!m_editor || !m_choice)
        return;
    // An unknown key gives -1, and setting that index leaves the combo box with nothing selected.
    const int index = m_choice->findData(m_editor->value());
    // Shown from the editor's value each time, so that a reverted choice shows too.
    m_choice->setCurrentIndex(index);
    m_choice->setEnabled(m_editor->canChoose(m_online));
    m_offline->setVisible(!m_online);
    m_error->setText(m_editor->error().value_or(QString()));
    m_error->setVisible(m_editor->error().has_value());
    m_saved->setVisible(m_editor->savedNote());
    m_save->setText(m_editor->saving() ? QStringLiteral("Saving…") : QStringLiteral("Save home screen"));
    m_save->setEnabled(m_editor->canSave(m_online));
}

// Puts new content in place of the old; nullptr just empties the place, as for a signed-out
// member.
void HomeScreenSetting::replaceContent(QWidget* content) {
    if (m_content && m_content != content) {
        // These widgets live inside the content being removed, so the pointers are cleared before
        // it goes and renderEditor() cannot reach them.
        m_choice = nullptr;
        m_offline = m_error = m_saved = nullptr;
        m_save = nullptr;
        // The controller is a child of this widget, not of the panel, so it needs its own
        // deletion. It stays when the incoming content is for the member it was made for, as when
        // showEditor() has just created it.
        if (content == nullptr || !m_editor || m_editorMember != m_member) {
            delete m_editor;
            m_editorMember.reset();
        }
        // Deleted on a later turn of the event loop, since the swap can follow from a click on a
        // button inside this same panel.
        m_content->deleteLater();
        m_layout->removeWidget(m_content);
    }
    m_content = content;
    if (content) {
        // Index 0 keeps the content above the stretch added in the constructor, so it stays at the
        // top.
        m_layout->insertWidget(0, content);
        content->show(); // at once, not on the layout's next turn
    }
}

} // namespace dadav
