// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_editor_screen.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "data/pretty.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/item_pages/editor_draft_apply.h"
#include "features/item_pages/ui/knife_editor_assists.h"
#include "features/item_pages/ui/knife_editor_dates.h"
#include "features/labels/labels_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/choice_combo_field.h"
#include "features/vault/widgets/ui/knife_labels.h"
#include "features/vault/widgets/ui/pending_vault_review_sheet.h"
#include "features/vault/widgets/ui/steel_combobox.h"
#include "shared/ambient_glow.h"
#include "shared/category_icon.h"
#include "shared/chip.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/money_input_formatter.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QApplication>
#include <QComboBox>
#include <QEasingCurve>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTimer>

namespace dadav {

namespace {

// Upper bound for the form column. buildForm sets it as m_form's maximum width, so a wide window
// adds margin at the sides instead of stretching the fields.
constexpr int kFormMaxWidth = 760;
const QColor kEditorAmber(0xFF, 0xAB, 0x00);
const QColor kEditorMuted(0x8A, 0x90, 0x9C);
const QColor kEditorRed(0xFF, 0x52, 0x52);

// The returned label gets its field through setBuddy by the callers. buildCategoryBody depends on
// that link: it finds the identity captions by their buddy's object name when the category
// changes.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::uiFont(12));
    label->setProperty(theme::kVariantProperty, QStringLiteral("muted"));
    return label;
}

QLabel* greyNote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(theme::uiFont(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(kEditorMuted.name()));
    label->setContentsMargins(0, 0, 0, theme::spacing::md);
    return label;
}

// Once setWidget runs, the scroll area owns content, so callers may pass a widget that has no
// parent yet.
QScrollArea* editorStateScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

// An unset key and an empty one both show as an empty field, and pretty() is not asked to format
// either of them.
QString shownKey(const std::optional<QString>& value) {
    return value && !value->isEmpty() ? pretty(value) : QString();
}

} // namespace

// Sets up three stacked pages (loading, error, form) and then takes one of two paths. Editing
// listens to the item's provider and lets renderLoad choose the page as the load moves on; a new
// piece fills the state from an optional draft and shows its form at once. From then on the
// controller's state is the source of truth: fields start from it and write back to it, and a bulk
// change such as an imported draft alters the state first and then rebuilds the form through
// refill.
KnifeEditorScreen::KnifeEditorScreen(ProviderContainer& container, KnifeEditorInputs inputs,
                                     KnifeEditorOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_inputs(std::move(inputs))
    , m_options(std::move(options))
    , m_controller(container, m_inputs.id)
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("knifeEditorScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("editorClose"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 22));
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QToolButton::clicked, this, &KnifeEditorScreen::close);
    auto* appBar =
        new FrostedAppBar(m_controller.editing() ? QStringLiteral("Edit") : QStringLiteral("New piece"),
                          {.automaticallyImplyLeading = false, .leading = closeButton}, this);
    appBar->setObjectName(QStringLiteral("editorAppBar"));
    outer->addWidget(appBar);

    auto* body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *body);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The first page added to a QStackedWidget becomes the current one, so the loading page is
    // what shows until renderLoad or showForm switches to another.
    m_pages = new QStackedWidget(body);
    bodyLayout->addWidget(m_pages);
    outer->addWidget(body, 1);

    m_loading = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(m_loading);
    auto* spinner = busyBar(m_loading, QStringLiteral("editorLoading"), QStringLiteral("Loading this piece"));
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(m_loading);

    // Created without a parent because the scroll area adopts it. The layout is installed here and
    // reached again in renderLoad through page->layout(), so it has to exist before the first
    // failure.
    auto* failure = new QWidget;
    new QVBoxLayout(failure);
    m_errorPage = editorStateScroll(failure, m_pages);
    m_pages->addWidget(m_errorPage);

    m_formPage = new QScrollArea(m_pages);
    m_formPage->setObjectName(QStringLiteral("editorForm"));
    m_formPage->setWidgetResizable(true);
    m_formPage->setFrameShape(QFrame::NoFrame);
    m_pages->addWidget(m_formPage);

    // The item id is dereferenced here and in renderLoad, which runs only on this editing path.
    // Code shared with a new piece must test editing() before it touches *m_inputs.id.
    if (m_controller.editing()) {
        m_container.listen(this, knifeEditorProvider(*m_inputs.id),
                           [this](const auto&, const auto&) { renderLoad(); }, {.fireImmediately = true});
        renderLoad();
    } else {
        // The draft has to reach the state before showForm, because the fields copy their starting
        // text from the state while they are being built.
        if (m_inputs.draft)
            hydrateKnifeEditorDraft(m_controller.state(), *m_inputs.draft);
        m_controller.state().hydrated = true;
        showForm();
        // After the first frame, and only while the screen is still there (the timer dies with it).
        if (m_inputs.openImport)
            QTimer::singleShot(0, this, &KnifeEditorScreen::openImportUrl);
        else if (m_inputs.openCatalog)
            QTimer::singleShot(0, this, &KnifeEditorScreen::openCatalogSearch);
    }
    // Covers later changes to the collections. The first list needs no notification, since
    // buildForm calls renderSubVaults itself, and a change that arrives before the form exists is
    // ignored there for want of a slot.
    m_container.listen(this, subVaultsProvider, [this](const auto&, const auto&) { renderSubVaults(); });
}

KnifeEditorScreen::~KnifeEditorScreen() = default;

// Maps the provider's current value to a page. Loading shows the spinner, an error shows a retry
// page, and a value is copied into the state before the form appears. It reads the container
// afresh instead of using the listener's arguments, so the listener and the constructor can call
// it alike.
void KnifeEditorScreen::renderLoad() {
    const auto value = m_container.read(knifeEditorProvider(*m_inputs.id));
    // The spinner is held back only when a retry asked for that and a form has been built. On a
    // retry after a failed first load there is no form yet, so the spinner page comes up as usual.
    if (value.isLoading() && !(m_keepViewWhileLoading && m_formBuilt)) {
        m_pages->setCurrentWidget(m_loading);
        return;
    }
    // Reached while loading only when the current page is to stay. Returning here also leaves
    // m_keepViewWhileLoading set, so further loading notifications are treated the same way.
    if (value.isLoading())
        return;
    // The load has settled, with a value or an error, so the request to keep the page is used up.
    // The next load shows the spinner again unless another retry sets the flag.
    m_keepViewWhileLoading = false;
    if (value.isError()) {
        // The page and its layout are reused from one failure to the next; only the ErrorState
        // inside is replaced. The old one goes through deleteLater because its own retry button
        // may have led here.
        auto* page = m_errorPage->widget();
        if (m_error)
            m_error->deleteLater();
        m_error = new ErrorState(m_container,
                                 {.error = value.error(),
                                  .onRetry =
                                      [this] {
                                          // Set before invalidate, since invalidating can notify
                                          // the listener and renderLoad must already see the flag
                                          // by then.
                                          m_keepViewWhileLoading = true;
                                          m_container.invalidate(knifeEditorProvider(*m_inputs.id));
                                      },
                                  .message = editor_texts::kLoadFailed},
                                 page);
        m_error->setObjectName(QStringLiteral("editorError"));
        page->layout()->addWidget(m_error);
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    // The state is filled first because a form built by showForm reads its starting values from
    // it.
    hydrateKnifeEditor(m_controller.state(), value.value());
    showForm();
}

// Builds the form on first use and afterwards only brings its page to the front. Code that changed
// the state and needs the fields to follow must go through refill, which rebuilds unconditionally.
void KnifeEditorScreen::showForm() {
    if (!m_formBuilt)
        buildForm();
    m_pages->setCurrentWidget(m_formPage);
    // The jump to the availability block happens once per screen. Without m_scrolled, each refill
    // would pull the member away from where they were working. The zero timer lets the new form be
    // laid out before its position is measured.
    if (m_inputs.focusAvailability && !m_scrolled) {
        m_scrolled = true;
        QTimer::singleShot(0, this, &KnifeEditorScreen::scrollToAvailability);
    }
}

// Glides the form until the availability block sits a little below the top edge. It does nothing
// while the block is hidden, for example when another page is in front.
void KnifeEditorScreen::scrollToAvailability() {
    if (!m_availability || !m_availability->isVisible())
        return;
    QScrollBar* bar = m_formPage->verticalScrollBar();
    // Measured against m_form, which starts at the top of the scrolled page because the layout
    // around it has no margins, so this y can serve directly as a scroll bar value.
    const int top = m_availability->mapTo(m_form, QPoint(0, 0)).y();
    // Leaves 8% of the visible height above the block. With a viewport 800 px high and the block
    // at 1500, the target is 1500 - 64 = 1436; if the bar ends at 1200, the clamp gives 1200. A
    // block near the top would come out negative and is held at 0.
    const int target = std::clamp(top - int(m_formPage->viewport()->height() * 0.08), 0, bar->maximum());
    // No start value is set, so the animation begins at the bar's current position. It deletes
    // itself when it stops, and as a child of the screen it cannot outlive it.
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(420);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The haptics object is optional: the constructor falls back to an empty pointer, so handlers call
// this instead of using m_haptics directly.
void KnifeEditorScreen::selectionClick() {
    if (m_haptics)
        m_haptics->selectionClick();
}

// Adds a heading line to the given layout, with an optional widget pushed to the right edge by the
// stretch. The heading and the trailing widget are owned by the form once they are in the layouts.
void KnifeEditorScreen::section(QVBoxLayout* into, const QString& title, QWidget* trailing) {
    auto* heading = new QWidget;
    auto* line = new QHBoxLayout(heading);
    line->setContentsMargins(0, theme::spacing::xl, 0, theme::spacing::sm);
    auto* label = new SectionLabel(title, theme::color(theme::Role::Accent), heading);
    label->setFont(theme::spaced(theme::monoFont(11), 2));
    line->addWidget(label);
    line->addStretch(1);
    if (trailing)
        line->addWidget(trailing);
    into->addWidget(heading);
}

// Builds one captioned line edit bound to the state's text under key. The same key is the edit's
// object name, by which text(), validate() and buildCategoryBody find it, so a key must stay
// unique within the form. The box comes back without a parent; the caller has to put it in a
// layout.
QWidget* KnifeEditorScreen::textWidget(const QString& key, const QString& label, bool number,
                                       const QString& unit, const QString& hint, bool required) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, theme::spacing::md);
    column->setSpacing(theme::spacing::xs);
    QLabel* title = caption(label, box);
    column->addWidget(title);
    auto* edit = new QLineEdit(m_controller.state().text(key), box);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    title->setBuddy(edit);
    if (number) {
        // The validator is parented to the edit and so is removed along with it when a section is
        // rebuilt.
        edit->setValidator(new MoneyInputFormatter(edit));
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    // The unit is a label laid over the right end of the edit. The text margin set below matches
    // its width plus the gap, so that long input stops short of the unit instead of running
    // beneath it.
    if (!unit.isEmpty()) {
        auto* suffix = new QLabel(unit, edit);
        suffix->setProperty(theme::kVariantProperty, QStringLiteral("muted"));
        auto* editLayout = new QHBoxLayout(edit);
        editLayout->setContentsMargins(0, 0, theme::spacing::md, 0);
        editLayout->addStretch(1);
        editLayout->addWidget(suffix);
        edit->setTextMargins(0, 0, suffix->sizeHint().width() + theme::spacing::md, 0);
    }
    column->addWidget(edit);
    // Enter in a plain field submits the form, as in the app's other forms.
    connect(edit, &QLineEdit::returnPressed, this, [this] { (void)save(); });
    // Connected after the edit has received its starting text, so building a field does not write
    // to the state. Afterwards each change lands in the state at once, which is why sections can
    // be torn down and rebuilt without losing input.
    connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& value) {
        m_controller.state().texts[key] = value;
        // A required field's error goes away as soon as it holds something other than spaces.
        // Clearing the field again does not bring the error back; that waits for the next
        // validate().
        if (QLabel* error = m_requiredErrors.value(key); error && !value.trimmed().isEmpty()) {
            error->hide();
            if (auto* field = findChild<QLineEdit*>(key))
                theme::setFieldError(*field, false);
        }
    });
    // Registering the label here is what makes a field required, as validate() walks this map. The
    // map holds bare pointers and is emptied only by buildForm, so required fields belong in the
    // parts built there. A required field in the category or disposition section would leave a
    // dangling entry once that section is rebuilt.
    if (required) {
        auto* error = new QLabel(editor_texts::kRequired, box);
        error->setObjectName(key + QStringLiteral("Error"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(kEditorRed.name()));
        error->setFont(theme::uiFont(12));
        error->hide();
        column->addWidget(error);
        m_requiredErrors.insert(key, error);
    }
    return box;
}

// Adds a textWidget box to a layout and hands back the edit inside it, looked up by its key, for
// callers that want to adjust it further.
QLineEdit* KnifeEditorScreen::text(QVBoxLayout* into, const QString& key, const QString& label, bool number,
                                   bool required, const QString& unit, const QString& hint) {
    QWidget* box = textWidget(key, label, number, unit, hint, required);
    into->addWidget(box);
    return box->findChild<QLineEdit*>(key);
}

// The multi-line counterpart of textWidget, bound to the state's "notes" text. Enter starts a new
// line here and does not submit the form.
void KnifeEditorScreen::notes(QVBoxLayout* into) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, theme::spacing::md);
    column->setSpacing(theme::spacing::xs);
    QLabel* title = caption(QStringLiteral("Notes"), box);
    column->addWidget(title);
    auto* edit = new QPlainTextEdit(m_controller.state().text(QStringLiteral("notes")), box);
    edit->setObjectName(QStringLiteral("notes"));
    edit->setAccessibleName(QStringLiteral("Notes"));
    // Tab moves on to the next control instead of typing a tab character, so keyboard users are
    // not caught in the box.
    edit->setTabChangesFocus(true);
    edit->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: %3px; "
                       "padding: 6px 10px; }")
            .arg(theme::color(theme::Role::Field).name(), theme::color(theme::Role::Line).name())
            .arg(theme::radius::field));
    // Tall enough for about four lines whatever the font: a line spacing of 18 px gives 18 * 4 +
    // 24 = 96. Longer notes scroll inside the box.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 24);
    title->setBuddy(edit);
    column->addWidget(edit);
    connect(edit, &QPlainTextEdit::textChanged, this,
            [this, edit] { m_controller.state().texts[QStringLiteral("notes")] = edit->toPlainText(); });
    into->addWidget(box);
}

// Puts two fields side by side at equal width. Both are aligned to the top, so their captions stay
// level when one box is taller than the other.
QWidget* KnifeEditorScreen::row(QWidget* left, QWidget* right) {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(theme::spacing::md);
    line->addWidget(left, 1, Qt::AlignTop);
    line->addWidget(right, 1, Qt::AlignTop);
    return box;
}

// A choice field for a key held in the state. The list and the state hold raw keys while the
// member sees their pretty() form. The field keeps a reference to value beyond this call, so
// callers must pass a member of the controller's state, never a local.
void KnifeEditorScreen::enumCombo(QVBoxLayout* into, const QString& label, std::optional<QString>& value,
                                  const QStringList& keys) {
    auto* field =
        new ChoiceComboField(QStringLiteral("combo:") + label, label, enumComboOptions(keys, value), m_form);
    field->setDisplay([](const QString& option) { return pretty(option); });
    field->setHaptics(m_haptics);
    field->setValue(shownKey(value));
    // Each change re-offers the options (a new custom key joins them) and shows the key's text.
    const auto apply = [field, &value, keys](std::optional<QString> next) {
        // The state has to change first: the two calls below work out the options and the shown
        // text from value.
        value = std::move(next);
        field->setOptions(enumComboOptions(keys, value));
        field->setValue(shownKey(value));
    };
    connect(field, &ChoiceComboField::selected, this, [apply](const QString& option) { apply(option); });
    connect(field, &ChoiceComboField::custom, this, [apply](const QString& typed) {
        // Typed text is stored as a slug, in line with the listed keys. Input that leaves nothing
        // after slugging counts as no choice and clears the value.
        const QString slug = slugifyEditorValue(typed);
        apply(slug.isEmpty() ? std::nullopt : std::optional(slug));
    });
    connect(field, &ChoiceComboField::cleared, this, [apply] { apply(std::nullopt); });
    into->addWidget(field);
}

// Unlike enumCombo, this stores the text just as it stands in the field. The options are mere
// suggestions and nothing is slugged, so the value lives among the state's texts under the plain
// key.
void KnifeEditorScreen::suggestionField(QVBoxLayout* into, const QString& key, const QString& label,
                                        const QStringList& options, const QString& hint) {
    auto* field = new ChoiceComboField(QStringLiteral("combo:") + key, label, options, m_form);
    field->setHint(hint);
    field->setHaptics(m_haptics);
    field->setText(m_controller.state().text(key));
    connect(field, &ChoiceComboField::textChanged, this,
            [this, key](const QString& value) { m_controller.state().texts[key] = value; });
    into->addWidget(field);
}

// Turns one entry of a category's field table into a control. Toggles live in specValues under the
// bare key, while the other kinds live in texts under a "spec_" prefix: tint_cct, for instance, is
// kept as "spec_tint_cct". The prefix keeps them apart from the form's own texts.
void KnifeEditorScreen::specField(QVBoxLayout* into, const ItemSpecField& field) {
    const QString key = field.key.toString();
    const QString label = field.label.toString();
    const QString textKey = QStringLiteral("spec_") + key;
    switch (field.kind) {
    case ItemSpecFieldType::Toggle: {
        const auto it = m_controller.state().specValues.find(key.toStdString());
        // A missing value, or one that is not a boolean, shows as off; the type test comes before
        // get<bool>() so that only a boolean is read. Nothing is written until the member flips
        // the switch, so an untouched toggle adds no entry.
        const bool on = it != m_controller.state().specValues.end() && it->is_boolean() && it->get<bool>();
        into->addWidget(switchRow(QStringLiteral("spec:") + key, label, {}, on, [this, key](bool checked) {
            selectionClick();
            m_controller.state().specValues[key.toStdString()] = checked;
        }));
        break;
    }
    case ItemSpecFieldType::Combobox: {
        QStringList options;
        for (QStringView option : field.options)
            options.append(option.toString());
        // The stored text is handed to specComboOptions together with the table's options, and is
        // then set as the field's text separately.
        auto* combo =
            new ChoiceComboField(QStringLiteral("spec:") + key, label,
                                 specComboOptions(options, m_controller.state().text(textKey)), m_form);
        combo->setHaptics(m_haptics);
        combo->setText(m_controller.state().text(textKey));
        connect(combo, &ChoiceComboField::textChanged, this,
                [this, textKey](const QString& value) { m_controller.state().texts[textKey] = value; });
        into->addWidget(combo);
        break;
    }
    case ItemSpecFieldType::Text:
    case ItemSpecFieldType::Number: {
        // An example of the expected format for a few keys. Other fields keep an empty
        // placeholder.
        QString hint;
        if (key == u"tint_cct")
            hint = QStringLiteral("4500K");
        else if (key == u"date_code")
            hint = QStringLiteral("H XVI");
        else if (key == u"refill")
            hint = QStringLiteral("Parker G2");
        text(into, textKey, label, field.kind == ItemSpecFieldType::Number, false, field.unit.toString(),
             hint);
        break;
    }
    }
}

// Builds a titled switch that reports changes through a callback; it stores nothing itself. The
// key becomes the toggle's object name and the title also goes to the toggle. An empty subtitle
// adds no second label.
QWidget* KnifeEditorScreen::switchRow(const QString& key, const QString& title, const QString& subtitle,
                                      bool on, std::function<void(bool)> changed) {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, theme::spacing::xs, 0, theme::spacing::md);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xxs);
    auto* name = new QLabel(title, box);
    name->setFont(theme::uiFont(14));
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, box);
        sub->setWordWrap(true);
        sub->setFont(theme::uiFont(12));
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(kEditorMuted.name()));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    auto* toggle = new ToggleSwitch(title, box);
    toggle->setObjectName(key);
    toggle->setChecked(on);
    // Connected after setChecked, so the starting position is not reported as a change. The
    // "Original box" row needs this order: its callback uses m_boxConditionRow, which buildForm
    // creates after the switch.
    connect(toggle, &ToggleSwitch::toggled, this,
            [changed = std::move(changed)](bool checked) { changed(checked); });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return box;
}

// Gathers what the cover and receipt editors need. Services given in the options win as a set;
// after that, a missing file dialog or image picker is filled in on its own from the container. A
// caller can thus supply some services and leave out those two.
EditorAttachmentContext KnifeEditorScreen::attachmentContext() const {
    EditorAttachmentContext context{m_options.attachments ? *m_options.attachments
                                                          : editorAttachmentServices(m_container),
                                    m_inputs.id, m_options.urlOpener};
    if (!context.services.dialogs)
        context.services.dialogs = readOr(m_container, fileDialogsProvider, std::shared_ptr<FileDialogs>());
    if (!context.services.picker)
        context.services.picker = readOr(m_container, imagePickerProvider, std::shared_ptr<ImagePicker>());
    return context;
}

// Builds the whole form from the current state and swaps it in for the old one. It runs on first
// show and again for each refill, so whatever it needs must already be in the state. Values read
// along the way, such as being online or having a public profile, are those of the moment of
// building.
void KnifeEditorScreen::buildForm() {
    m_formBuilt = true;
    // Both lists point into the form that is about to be replaced, so they are emptied before the
    // new fields and chips register themselves.
    m_requiredErrors.clear();
    m_categoryChips.clear();
    KnifeEditorState& s = m_controller.state();
    const bool editing = m_controller.editing();

    m_form = new QWidget;
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::lg, 120);
    m_formLayout->setSpacing(0);
    QVBoxLayout* f = m_formLayout;

    section(f, QStringLiteral("ITEM TYPE"));
    auto* chips = new QWidget(m_form);
    auto* chipRow = new FlowLayout(chips, theme::spacing::sm, theme::spacing::sm);
    chipRow->setOneLineSizeHint(true);
    for (const EdcCategory& category : edcCategories()) {
        const QString key = category.key.toString();
        auto* chip = new Chip(categoryGlyph(key) + QStringLiteral("  ") + category.label.toString(),
                              QStringLiteral("category-") + key, chips);
        chip->setAccessibleName(category.label.toString());
        chip->setSelected(key == s.category);
        connect(chip, &Chip::clicked, this, [this, key] {
            selectionClick();
            m_controller.state().category = key;
            // The other chips are switched off by hand: each is compared with the chosen key by
            // object name, which leaves the clicked one checked even if it was selected already.
            for (QPushButton* other : std::as_const(m_categoryChips))
                other->setChecked(other->objectName() == QStringLiteral("category-") + key);
            // Only the category section is rebuilt, not the whole form. The remaining sections
            // keep their widgets, and with them their focus and scroll position.
            buildCategoryBody();
        });
        m_categoryChips.append(chip);
        chipRow->addWidget(chip);
    }
    f->addWidget(chips);

    section(f, QStringLiteral("IDENTITY"));
    const EdcCategory& category = edcCategory(s.category);
    const bool knife = s.isKnife();
    // Brand and model are the two required fields. Their captions depend on the category, and
    // buildCategoryBody corrects them when another chip is picked.
    text(f, QStringLiteral("brand"), knife ? QStringLiteral("Brand") : QStringLiteral("Brand / Maker"), false,
         true);
    text(f, QStringLiteral("model"), category.nameField.toString(), false, true);
    text(f, QStringLiteral("variant"),
         knife ? QStringLiteral("Variant / sprint run") : QStringLiteral("Variant"));
    text(f, QStringLiteral("serial"), QStringLiteral("Serial number"));

    section(f, QStringLiteral("COLLECTION"));
    // An empty holder that stays in place while renderSubVaults swaps its content between progress
    // bar, error text and combo box.
    m_subVaultSlot = new QWidget(m_form);
    new QVBoxLayout(m_subVaultSlot);
    m_subVaultSlot->layout()->setContentsMargins(0, 0, 0, theme::spacing::md);
    f->addWidget(m_subVaultSlot);
    renderSubVaults();

    m_searchCatalog = new QPushButton(QStringLiteral("Search catalog"), m_form);
    m_searchCatalog->setObjectName(QStringLiteral("editorSearchCatalog"));
    m_importUrl = new QPushButton(QStringLiteral("Import from URL"), m_form);
    m_importUrl->setObjectName(QStringLiteral("editorImportUrl"));
    for (QPushButton* button : {m_searchCatalog, m_importUrl}) {
        theme::setVariant(*button, QStringLiteral("outlined"));
        button->setCursor(Qt::PointingHandCursor);
    }
    m_searchCatalog->setIcon(makeIcon(Icon::Search, theme::color(theme::Role::Accent), 18));
    m_importUrl->setIcon(makeIcon(Icon::Link, theme::color(theme::Role::Accent), 18));
    connect(m_searchCatalog, &QPushButton::clicked, this, &KnifeEditorScreen::openCatalogSearch);
    connect(m_importUrl, &QPushButton::clicked, this, &KnifeEditorScreen::openImportUrl);
    f->addWidget(row(m_searchCatalog, m_importUrl));

    // Labels attach to an existing item's id, so a new piece has no such section.
    if (editing) {
        section(f, QStringLiteral("LABELS"));
        f->addWidget(new KnifeLabelsRow(m_container, *m_inputs.id, {}, m_form));
    }
    const bool online = readOr(m_container, isOnlineProvider, true);
    // A new piece gets the cover section only if its state already has a cover address, for
    // instance from a draft. As this is decided during the build, a cover imported later appears
    // through refill.
    if (editing || (s.coverUrl && !s.coverUrl->isEmpty())) {
        section(f, QStringLiteral("COVER IMAGE"));
        f->addWidget(new EditorCoverEditor(m_container, s, attachmentContext(), editing, online, m_form));
    }

    // The holder keeps the section's place between the cover and the provenance, so
    // buildCategoryBody can replace what is inside without disturbing the order of the form.
    m_categoryBody = new QWidget(m_form);
    new QVBoxLayout(m_categoryBody);
    m_categoryBody->layout()->setContentsMargins(0, 0, 0, 0);
    f->addWidget(m_categoryBody);
    buildCategoryBody();

    section(f, QStringLiteral("PROVENANCE"));
    {
        auto* box = new QWidget(m_form);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, theme::spacing::md);
        column->setSpacing(theme::spacing::xs);
        QLabel* title = caption(QStringLiteral("Condition"), box);
        column->addWidget(title);
        auto* condition = new QComboBox(box);
        condition->setObjectName(QStringLiteral("editorCondition"));
        condition->setAccessibleName(QStringLiteral("Condition"));
        title->setBuddy(condition);
        // The dash carries a null QVariant, which the handler below turns into "not set". The
        // other entries carry their raw key as data and show its pretty() form.
        condition->addItem(QStringLiteral("\u2014"), QVariant());
        for (const QString& key : enumComboOptions(editor_choices::conditions(), s.condition))
            condition->addItem(pretty(key), key);
        // findData returns -1 for a key that is not listed, and the max turns that into 0, the
        // dash. An unset condition selects the dash as well.
        condition->setCurrentIndex(s.condition ? std::max(0, condition->findData(*s.condition)) : 0);
        // QComboBox emits activated for a choice by the member and not for setCurrentIndex, so
        // preselecting an entry above does not write to the state.
        connect(condition, &QComboBox::activated, this, [this, condition](int chosen) {
            selectionClick();
            const QVariant key = condition->itemData(chosen);
            m_controller.state().condition = key.isNull() ? std::nullopt : std::optional(key.toString());
        });
        column->addWidget(condition);
        f->addWidget(box);
    }
    f->addWidget(switchRow(QStringLiteral("editorHasBox"), QStringLiteral("Original box"),
                           QStringLiteral("Comes with original packaging"), s.hasBox, [this](bool on) {
                               m_controller.state().hasBox = on;
                               // The row is hidden, not removed, and the chosen box condition
                               // stays in the state, so switching the box off and on again brings
                               // the earlier choice back.
                               m_boxConditionRow->setVisible(on);
                           }));
    {
        m_boxConditionRow = new QWidget(m_form);
        auto* column = new QVBoxLayout(m_boxConditionRow);
        column->setContentsMargins(0, 0, 0, theme::spacing::md);
        column->setSpacing(theme::spacing::xs);
        QLabel* title = caption(QStringLiteral("Box condition"), m_boxConditionRow);
        column->addWidget(title);
        auto* box = new QComboBox(m_boxConditionRow);
        box->setObjectName(QStringLiteral("editorBoxCondition"));
        box->setAccessibleName(QStringLiteral("Box condition"));
        title->setBuddy(box);
        box->addItem(QStringLiteral("\u2014"), QVariant());
        for (const QString& key : editor_choices::boxConditions())
            box->addItem(pretty(key), key);
        // This list is fixed, without the stored key being added as for the condition above. A
        // stored key outside it shows as the dash, while the state keeps it until the member picks
        // an entry.
        box->setCurrentIndex(s.boxCondition ? std::max(0, box->findData(*s.boxCondition)) : 0);
        connect(box, &QComboBox::activated, this, [this, box](int chosen) {
            selectionClick();
            const QVariant key = box->itemData(chosen);
            m_controller.state().boxCondition = key.isNull() ? std::nullopt : std::optional(key.toString());
        });
        column->addWidget(box);
        m_boxConditionRow->setVisible(s.hasBox);
        f->addWidget(m_boxConditionRow);
    }
    text(f, QStringLiteral("price"), QStringLiteral("Purchase price"), true);
    f->addWidget(row(textWidget(QStringLiteral("shipping"), QStringLiteral("Shipping"), true),
                     textWidget(QStringLiteral("tax_paid"), QStringLiteral("Tax paid"), true)));
    text(f, QStringLiteral("msrp"), QStringLiteral("MSRP / MAP"), true);
    f->addWidget(greyNote(QStringLiteral("Shipping, tax, and MSRP / MAP are in purchase currency."), m_form));
    f->addWidget(
        row(textWidget(QStringLiteral("from"), QStringLiteral("Acquired from")),
            new EditorDateField(QStringLiteral("editorAcquiredDate"), QStringLiteral("Date acquired"), s,
                                EditorDateKind::Acquired, m_haptics)));
    text(f, QStringLiteral("reference_number"), QStringLiteral("Order / invoice reference #"));
    f->addWidget(new EditorReceiptEditor(s, attachmentContext(), online, m_form));

    section(f, QStringLiteral("DISPOSITION"));
    // A fixed holder like the one for the category, refilled by buildDisposition whenever the
    // piece is marked as sold or the sale is cleared.
    m_disposition = new QWidget(m_form);
    new QVBoxLayout(m_disposition);
    m_disposition->layout()->setContentsMargins(0, 0, 0, 0);
    f->addWidget(m_disposition);
    buildDisposition();

    // The badge reflects valueSource as it was when the form was built. Its %1 occurs twice in the
    // style, and a single arg() fills both, so text and border share one colour.
    auto* badge = new QLabel(
        s.valueSource == u"user" ? QStringLiteral("user-edited") : QStringLiteral("AI-determined"), m_form);
    badge->setObjectName(QStringLiteral("editorValueBadge"));
    const QColor badgeColour = s.valueSource == u"user" ? theme::color(theme::Role::Accent) : kEditorAmber;
    badge->setFont(theme::monoFont(10));
    badge->setStyleSheet(
        QStringLiteral("color: %1; border: 1px solid %1; border-radius: 6px; padding: 2px 6px;")
            .arg(badgeColour.name()));
    section(f, QStringLiteral("CURRENT VALUE"), badge);
    text(f, QStringLiteral("current_value"), QStringLiteral("Current value"), true);
    f->addWidget(
        greyNote(QStringLiteral("Leave blank to let DADAV's AI value it from live sold-comp data. Typing "
                                "a number locks it as a manual override."),
                 m_form));
    notes(f);
    // Counts as public only when the profile has loaded and says so. While it is loading, after a
    // failure or with no profile, the block is told the profile is not public.
    const bool profilePublic = [&] {
        const auto me = readOr(m_container, meProvider, AsyncValue<std::optional<Me>>());
        return me.hasValue() && me.value() && me.value()->isPublic();
    }();
    m_availability = new EditorAvailabilityBlock(m_container, s, editing, profilePublic, m_form);
    f->addWidget(m_availability);
    f->addWidget(switchRow(QStringLiteral("editorFavorite"), QStringLiteral("Favorite"), {}, s.favorite,
                           [this](bool on) { m_controller.state().favorite = on; }));
    f->addWidget(switchRow(
        QStringLiteral("editorLeaderboards"), QStringLiteral("Count toward leaderboards"),
        QStringLiteral("Off keeps this item out of every leaderboard (value, counts, streaks). Only "
                       "matters when your profile is public."),
        !s.excludeFromLeaderboard, [this](bool on) { m_controller.state().excludeFromLeaderboard = !on; }));
    f->addSpacing(theme::spacing::lg);
    m_save =
        new QPushButton(editing ? QStringLiteral("Save changes") : QStringLiteral("Add to vault"), m_form);
    m_save->setObjectName(QStringLiteral("editorSave"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { (void)save(); });
    // The button sits at the foot of a long form; the keys save from wherever the member is.
    m_save->setToolTip(QStringLiteral("Ctrl+S"));
    auto* saveKeys = new QShortcut(QKeySequence::Save, m_form);
    // The shortcut works while the focus is inside the form and is removed with it, since the form
    // is its parent.
    saveKeys->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKeys, &QShortcut::activated, this, [this] {
        // Goes through the button, so the keys do nothing while renderBusy has it disabled during
        // a save.
        if (m_save && m_save->isEnabled())
            m_save->click();
    });
    f->addWidget(m_save);
    // A rebuild must not keep a pointer to the old form's button, and renderBusy relies on null
    // meaning that there is none while editing.
    m_wishlist = nullptr;
    if (!editing) {
        f->addSpacing(theme::spacing::md);
        m_wishlist = new QPushButton(QStringLiteral("Add to wishlist instead"), m_form);
        m_wishlist->setObjectName(QStringLiteral("editorAddToWishlist"));
        m_wishlist->setAccessibleName(QStringLiteral("Add to wishlist instead"));
        theme::setVariant(*m_wishlist, QStringLiteral("outlined"));
        m_wishlist->setCursor(Qt::PointingHandCursor);
        connect(m_wishlist, &QPushButton::clicked, this,
                [this]() -> void { (void)addEditorItemToWishlist(this, m_container, m_controller.state()); });
        f->addWidget(m_wishlist);
    }
    f->addStretch(1);

    // One readable column in the middle of a wide window.
    auto* page = new QWidget;
    // The side stretches of 1 against 100 give a narrow window almost wholly to the form. At a
    // viewport of 1400 px the form stops at its maximum of 760 and the remaining 640 is split, 320
    // on each side.
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    m_form->setMaximumWidth(kFormMaxWidth);
    centre->addWidget(m_form, 100);
    centre->addStretch(1);
    // QScrollArea::setWidget deletes the widget it replaces on the spot. Taking the old page out
    // first allows it to go through deleteLater, which matters when the rebuild was started from a
    // control or task still working inside it.
    QWidget* old = m_formPage->takeWidget();
    m_formPage->setWidget(page);
    if (old)
        old->deleteLater();
    // The new buttons start out enabled. A rebuild in the middle of a save therefore has to apply
    // the busy state again.
    renderBusy();
}

// Replaces the fields that depend on the category and updates the identity captions to match.
// Fields that share a key carry their text across: "handle" is the handle material of a knife and
// the material of other items, so what was typed for one shows up under the other after a switch.
void KnifeEditorScreen::buildCategoryBody() {
    // The old body goes with its controls; the texts stay in the state.
    QWidget* fresh = new QWidget(m_form);
    auto* b = new QVBoxLayout(fresh);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(0);
    KnifeEditorState& s = m_controller.state();
    if (s.isKnife()) {
        section(b, QStringLiteral("BLADE"));
        // Steel, shape, grind, lock, opener and bearings are optional keys with members of their
        // own in the state; the plain fields of this section sit in its map of texts.
        auto* steel = new SteelCombobox(s.steel, fresh);
        steel->setHaptics(m_haptics);
        connect(steel, &SteelCombobox::changed, this,
                [this](const std::optional<QString>& value) { m_controller.state().steel = value; });
        b->addWidget(steel);
        enumCombo(b, QStringLiteral("Blade shape"), s.bladeShape, editor_choices::bladeShapes());
        enumCombo(b, QStringLiteral("Grind"), s.grind, editor_choices::grinds());
        b->addWidget(row(textWidget(QStringLiteral("blade_len"), QStringLiteral("Blade (in)"), true),
                         textWidget(QStringLiteral("thickness"), QStringLiteral("Thick (in)"), true)));
        text(b, QStringLiteral("finish"), QStringLiteral("Finish"));
        text(b, QStringLiteral("blade_color"), QStringLiteral("Blade color"));
        section(b, QStringLiteral("HANDLE & MECHANISM"));
        text(b, QStringLiteral("handle"), QStringLiteral("Handle material"));
        text(b, QStringLiteral("scale_color"), QStringLiteral("Handle color"));
        suggestionField(b, QStringLiteral("pocket_clip"), QStringLiteral("Pocket clip"),
                        editor_choices::pocketClips(),
                        QStringLiteral("Tip-up, deep carry, ambi, clipless\u2026"));
        suggestionField(b, QStringLiteral("clip_material"), QStringLiteral("Clip material"),
                        editor_choices::clipMaterials(),
                        QStringLiteral("Titanium, Timascus, milled Ti\u2026"));
        enumCombo(b, QStringLiteral("Lock"), s.lock, editor_choices::locks());
        enumCombo(b, QStringLiteral("Opener"), s.opener, editor_choices::openers());
        enumCombo(b, QStringLiteral("Bearings"), s.bearings, editor_choices::bearings());
        b->addWidget(row(textWidget(QStringLiteral("handle_len"), QStringLiteral("Handle (in)"), true),
                         textWidget(QStringLiteral("weight"), QStringLiteral("Weight (oz)"), true)));
    } else {
        const EdcCategory& category = edcCategory(s.category);
        section(b, QStringLiteral("ITEM DETAILS"));
        text(b, QStringLiteral("handle"), category.materialField.toString());
        text(b, QStringLiteral("scale_color"), QStringLiteral("Color / finish"));
        text(b, QStringLiteral("weight"), QStringLiteral("Weight (oz)"), true);
        const auto fields = specFieldsFor(s.category);
        // A category without a field table gets no SPECS heading, so an empty section does not
        // show.
        if (!fields.empty()) {
            section(b, QStringLiteral("SPECS"));
            for (const ItemSpecField& field : fields)
                specField(b, field);
        }
    }
    // The identity labels follow the category too.
    if (auto* brand = m_form->findChild<QLineEdit*>(QStringLiteral("brand")))
        brand->setAccessibleName(s.isKnife() ? QStringLiteral("Brand") : QStringLiteral("Brand / Maker"));
    // The captions were not kept when they were built, so they are found through their buddy's
    // object name. Labels without a buddy, and those of other fields, are passed over.
    for (QLabel* label : m_form->findChildren<QLabel*>()) {
        if (QWidget* buddy = label->buddy()) {
            const QString key = buddy->objectName();
            if (key == u"brand")
                label->setText(s.isKnife() ? QStringLiteral("Brand") : QStringLiteral("Brand / Maker"));
            else if (key == u"model")
                label->setText(edcCategory(s.category).nameField.toString());
            else if (key == u"variant")
                label->setText(s.isKnife() ? QStringLiteral("Variant / sprint run")
                                           : QStringLiteral("Variant"));
        }
    }
    auto* slot = static_cast<QVBoxLayout*>(m_categoryBody->layout());
    while (QLayoutItem* item = slot->takeAt(0)) {
        delete item->widget(); // never the sender: chips and the sale button live outside
        delete item;
    }
    slot->addWidget(fresh);
    // Deferred because the sort reads widget positions, which new fields have only after the
    // layout has run.
    QTimer::singleShot(0, this, &KnifeEditorScreen::orderTabs);
}

// Lists the form's controls that Tab can reach, sorts them by position from top to bottom and left
// to right, and links each to the next. It works from scratch on every call, so several queued
// calls do no harm.
void KnifeEditorScreen::orderTabs() {
    // Rebuilt sections join the focus chain at its end; put it back in reading order.
    if (!m_form)
        return;
    QList<QWidget*> chain;
    // isVisibleTo asks whether a widget would show if the form did, so the order can be worked out
    // even while another page is in front. Hidden rows, such as the box condition without a box,
    // are left out.
    for (QWidget* widget : m_form->findChildren<QWidget*>())
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(m_form))
            chain.append(widget);
    std::stable_sort(chain.begin(), chain.end(), [this](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(m_form, QPoint(0, 0));
        const QPoint pb = b->mapTo(m_form, QPoint(0, 0));
        // Positions are taken relative to the form, since widgets in nested boxes have different
        // parents. Controls at (0, 40), (380, 40) and (0, 100) come out in that order: a shared y
        // falls back to x.
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Fills the disposition holder from state.sold: the sale fields with a button to clear them, or
// just the button that marks the piece as sold. The toggle flips the state and calls this again,
// so the holder shows one of the two layouts at a time.
void KnifeEditorScreen::buildDisposition() {
    auto* slot = static_cast<QVBoxLayout*>(m_disposition->layout());
    while (QLayoutItem* item = slot->takeAt(0)) {
        delete item->widget(); // never the sender: chips and the sale button live outside
        delete item;
    }
    auto* fresh = new QWidget(m_disposition);
    auto* d = new QVBoxLayout(fresh);
    d->setContentsMargins(0, 0, 0, 0);
    d->setSpacing(0);
    KnifeEditorState& s = m_controller.state();
    if (s.sold) {
        text(d, QStringLiteral("sold_price"), QStringLiteral("Sold for"), true);
        d->addWidget(new EditorDateField(QStringLiteral("editorSoldDate"), QStringLiteral("Date sold"), s,
                                         EditorDateKind::Sold, m_haptics));
        d->addWidget(
            row(textWidget(QStringLiteral("sold_fees"), QStringLiteral("Fees"), true),
                textWidget(QStringLiteral("sold_shipping"), QStringLiteral("Shipping you paid"), true)));
        d->addWidget(greyNote(QStringLiteral("Fees and shipping come off your proceeds."), fresh));
        text(d, QStringLiteral("sold_via"), QStringLiteral("Sold via"));
        text(d, QStringLiteral("sold_to"), QStringLiteral("Sold to"));
        text(d, QStringLiteral("sold_notes"), QStringLiteral("Sale notes"));
    }
    auto* toggle = new QPushButton(s.sold ? QStringLiteral("Not sold after all \u2014 clear this")
                                          : QStringLiteral("Mark as sold"),
                                   fresh);
    toggle->setObjectName(s.sold ? QStringLiteral("editorClearSold") : QStringLiteral("editorMarkSold"));
    theme::setVariant(*toggle, QStringLiteral("text"));
    toggle->setCursor(Qt::PointingHandCursor);
    connect(toggle, &QPushButton::clicked, this, [this] {
        selectionClick();
        KnifeEditorState& state = m_controller.state();
        if (state.sold) {
            state.sold = false;
            // Clearing a sale also drops its date and its six texts, so they neither stay behind
            // unseen in the state nor return when the piece is marked as sold again. A new sale
            // field with a text key has to join this list.
            state.soldAt.reset();
            for (const char* key :
                 {"sold_price", "sold_fees", "sold_shipping", "sold_via", "sold_to", "sold_notes"})
                state.texts[QString::fromLatin1(key)].clear();
        } else {
            state.sold = true;
        }
        // Rebuilt on the next turn: the button that was clicked is part of what goes.
        QTimer::singleShot(0, this, &KnifeEditorScreen::buildDisposition);
    });
    d->addWidget(toggle, 0, Qt::AlignLeft);
    slot->addWidget(fresh);
    QTimer::singleShot(0, this, &KnifeEditorScreen::orderTabs);
}

// Redraws the collection picker from the provider's current value. It is called by buildForm and
// by the listener set up in the constructor, so it may run before a form exists and then returns
// at once.
void KnifeEditorScreen::renderSubVaults() {
    if (!m_subVaultSlot)
        return;
    auto* slot = m_subVaultSlot->layout();
    while (QLayoutItem* item = slot->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const auto value = m_container.read(subVaultsProvider);
    // An error takes over only when there is no list to show. If a reload fails but the earlier
    // value is still held, the picker stays usable.
    if (value.isError() && !value.hasValue()) {
        auto* error = new QLabel(QStringLiteral("Collections unavailable: ") + describeUiError(value.error()),
                                 m_subVaultSlot);
        error->setObjectName(QStringLiteral("editorSubVaultsError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(kEditorRed.name()));
        slot->addWidget(error);
        return;
    }
    if (!value.hasValue()) {
        auto* progress = busyBar(m_subVaultSlot, QStringLiteral("editorSubVaultsLoading"),
                                 QStringLiteral("Loading collections"));
        progress->setFixedHeight(2);
        slot->addWidget(progress);
        return;
    }
    auto* combo = new QComboBox(m_subVaultSlot);
    combo->setObjectName(QStringLiteral("editorSubVault"));
    combo->setAccessibleName(QStringLiteral("Collection"));
    combo->addItem(QStringLiteral("Collection"), QVariant());
    for (const SubVault& subVault : value.value())
        combo->addItem(subVault.name, subVault.id);
    const auto& current = m_controller.state().subVaultId;
    // An id that is not in the list gives -1 from findData and so selects the placeholder. The
    // state is left as it is until the member chooses, and choosing the placeholder clears the
    // collection.
    combo->setCurrentIndex(current ? std::max(0, combo->findData(*current)) : 0);
    connect(combo, &QComboBox::activated, this, [this, combo](int chosen) {
        selectionClick();
        const QVariant id = combo->itemData(chosen);
        m_controller.state().subVaultId = id.isNull() ? std::nullopt : std::optional(id.toString());
    });
    slot->addWidget(combo);
}

// Applies the state's busy flag to the chips and the action buttons and sets the save button's
// text. The controller triggers it through the view's changed callback, and buildForm calls it for
// a fresh set of buttons. The text fields are not touched.
void KnifeEditorScreen::renderBusy() {
    const bool busy = m_controller.state().busy;
    for (QPushButton* chip : std::as_const(m_categoryChips))
        chip->setEnabled(!busy);
    // The wishlist button is null while editing, hence the test inside the loop.
    for (QPushButton* button : {m_searchCatalog, m_importUrl, m_save, m_wishlist})
        if (button)
            button->setEnabled(!busy);
    if (m_save)
        m_save->setText(busy ? QStringLiteral("Saving\u2026")
                             : (m_controller.editing() ? QStringLiteral("Save changes")
                                                       : QStringLiteral("Add to vault")));
}

// Checks the required fields against the state, not the widgets, which works because each edit
// writes through at once. Text made up of spaces counts as empty.
bool KnifeEditorScreen::validate() {
    bool valid = true;
    for (auto it = m_requiredErrors.cbegin(); it != m_requiredErrors.cend(); ++it) {
        const bool empty = m_controller.state().text(it.key()).trimmed().isEmpty();
        it.value()->setVisible(empty);
        if (auto* field = m_form->findChild<QLineEdit*>(it.key()))
            theme::setFieldError(*field, empty);
        // The loop goes on after the first gap, so a single attempt to save marks all missing
        // fields, and it clears the marks of those that have been filled in since.
        valid = valid && !empty;
    }
    return valid;
}

// Takes the focus away from the field being edited, so that a control which stores its value on
// focus loss does so before the save reads the state.
QCoro::Task<void> KnifeEditorScreen::commitFocusedField() {
    QPointer<KnifeEditorScreen> self(this);
    // The application's focus may lie in another window, such as a dialog; only a widget inside
    // this screen is asked to give it up.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // One zero-delay turn, so that a field committing on focus loss has done so.
    QTimer turn;
    // The timer lives in the coroutine frame and has no parent, so the wait ends even if the
    // screen is destroyed in the meantime. Nothing after the wait uses the screen.
    turn.setSingleShot(true);
    turn.start(0);
    co_await qCoro(turn).waitForTimeout();
    (void)self;
}

// Hands the controller a set of callbacks and lets it run the save; this function supplies only
// the screen's part, such as dialogs, validation and navigation. The callbacks hold a QPointer and
// test it, because the save waits for dialogs and other work during which the screen may be
// closed. A new callback needs the same test.
QCoro::Task<void> KnifeEditorScreen::save() {
    QPointer<KnifeEditorScreen> self(this);
    KnifeEditorSaveView view;
    // Lets the controller ask, after a wait, whether there is still a screen to report to.
    view.mounted = [self] { return !self.isNull(); };
    view.commitFocusedField = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->commitFocusedField();
    };
    // With the screen gone this reports invalid, so there is no form left that could pass.
    view.validate = [self] { return self && self->validate(); };
    view.changed = [self] {
        if (self)
            self->renderBusy();
    };
    view.snack = [self](const QString& text) {
        if (self)
            showSnackBar(self, {.text = text});
    };
    view.savedNotice = [self](const QString& notice) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // There is one button and the result is discarded, so closing the dialog in another way
        // has the same outcome as pressing it.
        DialogContent content{.title = editor_texts::kSavedTitle,
                              .message = notice,
                              .buttons = {{editor_texts::kOpenSaved, QStringLiteral("editorOpenSaved"), true,
                                           DialogButton::Kind::Filled}},
                              .defaultButton = 0};
        (void)co_await showDadavDialog(self, std::move(content));
    };
    view.pendingReview = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        // The options can supply their own review step in place of the standard sheet.
        if (self->m_options.pendingReview)
            co_await self->m_options.pendingReview(self);
        else
            co_await showPendingVaultReview(self, self->m_container);
    };
    view.askReload = [self](bool stillWaiting) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        // Plain statements: GCC 12 mishandles conditional temporaries in coroutine frames.
        DialogContent content;
        content.title = editor_texts::kReloadTitle;
        content.message = editor_texts::kReloadText;
        if (stillWaiting) {
            content.title = editor_texts::kStillWaitingTitle;
            content.message = editor_texts::kStillWaitingText;
        }
        content.buttons = {
            {editor_texts::kKeepForm, QStringLiteral("editorKeepForm"), false, DialogButton::Kind::Outlined},
            {editor_texts::kReloadForm, QStringLiteral("editorReloadForm"), true,
             DialogButton::Kind::Filled}};
        const ModalResult result = co_await showDadavDialog(self, std::move(content));
        // Reloading would replace what the member typed, so it takes an explicit yes. A dialog
        // closed without a result counts as false, just like the button that keeps the form.
        co_return result && result->toBool();
    };
    view.openItem = [self](const QString& id) {
        if (self)
            self->go(QStringLiteral("/vault/") + id);
    };
    // For when the controller has put new values into the state: the widgets do not watch it and
    // have to be rebuilt to show them.
    view.refilled = [self] {
        if (self)
            self->refill();
    };
    co_await m_controller.save(std::move(view));
}

// Starts the dialog without waiting for it. What it finds comes back later through draftSink, and
// the text passed along names the task for runDetached.
void KnifeEditorScreen::openImportUrl() {
    runDetached(showImportUrlDialog(this, m_container, draftSink()), QStringLiteral("import from a link"));
}

void KnifeEditorScreen::openCatalogSearch() {
    runDetached(showCatalogSearchDialog(this, m_container, draftSink()), QStringLiteral("catalog search"));
}

// Wraps applyDraft for the import and catalog dialogs. They run detached and may deliver after the
// screen has closed, in which case the draft is dropped.
std::function<void(const Json&, bool)> KnifeEditorScreen::draftSink() {
    QPointer<KnifeEditorScreen> self(this);
    return [self](const Json& draft, bool overwrite) {
        if (self)
            self->applyDraft(draft, overwrite);
    };
}

// Merges a draft into the state, with overwrite passed on to the merge, then rebuilds the form and
// tells the member how many fields were filled. When that count is 0 the form is still rebuilt but
// no message appears.
void KnifeEditorScreen::applyDraft(const Json& draft, bool overwrite) {
    const int filled = applyKnifeEditorDraft(m_controller.state(), draft, overwrite);
    // The form is built again from the state: a new category brings its own fields.
    refill();
    if (filled > 0)
        showSnackBar(this, {.text = filledFieldsMessage(filled)});
}

// Rebuilds the form even if one exists, which showForm alone would not do. Unsaved input survives,
// since it is already in the state.
void KnifeEditorScreen::refill() {
    buildForm();
    showForm();
}

// A navigation callback in the options takes precedence over the app's router. With neither of
// them available the call does nothing.
void KnifeEditorScreen::go(const QString& location) {
    if (m_options.go) {
        m_options.go(location);
        return;
    }
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->go(location);
}

// Goes back if there is somewhere to go back to. A pop callback in the options decides by its
// return value and replaces the router's own pop; otherwise the router pops when it can.
void KnifeEditorScreen::close() {
    if (m_options.pop ? m_options.pop() : [&] {
            const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
            if (!router || !router->canPop())
                return false;
            router->pop();
            return true;
        }())
        return;
    // Reached when nothing was popped, for instance when the editor is the first page. Editing
    // item "abc" leads to "/vault/abc", and a new piece, which has no page of its own, to
    // "/vault".
    go(m_controller.editing() ? QStringLiteral("/vault/") + *m_inputs.id : QStringLiteral("/vault"));
}

} // namespace dadav
