// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_item_editor_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/identify/identify_repository.h"
#include "features/item_pages/ui/knife_editor_assists.h"
#include "features/vault/widgets/ui/choice_combo_field.h"
#include "features/wishlist/wishlist_providers.h"
#include "shared/chip.h"
#include "shared/dadav_dialog.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

// Shows the form for adding or editing one wanted item and writes what the user enters straight
// into the controller, which loads, saves and removes. buildForm() discards the controls and makes
// new ones from the controller's values, so it has to run when those change by other means than
// typing: after a load, a draft, a new category or a photo. render() touches just the state of the
// controls that stand, and also runs on the controller's changed signal. Longer work runs in
// coroutines that hold the screen by QPointer, since it may be closed while they wait. The enum's
// values are indexes into m_pages and must match the order in which the constructor adds the
// pages.
enum EditorPage { EditorLoadingPage, EditorFormPage };

constexpr int kPhotoHeight = 180;
constexpr double kPhotoMaxWidth = 1600;
// 32 MiB (32 × 1024 × 1024 bytes), the cap given to readDesktopBytes() for a chosen photo.
constexpr std::int64_t kPhotoReadCap = 33'554'432;

// An unlisted key gives an empty string, which leaves the field without a placeholder.
QString hintOf(QStringView key) {
    if (key == u"tint_cct")
        return QStringLiteral("4500K");
    if (key == u"date_code")
        return QStringLiteral("H XVI");
    if (key == u"refill")
        return QStringLiteral("Parker G2");
    return {};
}

// Empties `layout` at every depth: the old widgets lose their keys at once and go on the next turn,
// so the rebuilt form's keys name one control each.
void clearFormLayout(QLayout& layout) {
    // takeAt() hands over ownership of the item and moves the rest up, so taking index 0 until it
    // gives null empties the layout.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            // Deletion has to wait for the event loop: a category chip rebuilds the form from its
            // own click, and deleting it here would destroy the sender while its signal is still
            // being delivered. hide() covers the time until then.
            widget->deleteLater();
        }
        // For a nested layout the item is the layout itself. Deleting it wouldn't delete the
        // widgets it arranges, as they belong to m_form, so it is emptied first.
        if (QLayout* inner = item->layout())
            clearFormLayout(*inner);
        delete item;
    }
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setVariant(*label, QStringLiteral("muted"));
    label->setFont(theme::uiFont(12));
    return label;
}

} // namespace

WishlistItemEditorScreen::WishlistItemEditorScreen(ProviderContainer& container,
                                                   WishlistItemEditorInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("wishlistEditor"));
    // Copied because the callback below lives as long as the controller, while `inputs` ends with
    // this constructor. The container is held by plain pointer and so must outlive the controller.
    const QString listId = inputs.listId;
    ProviderContainer* owner = &container;
    m_controller = new WishlistItemEditorController(
        inputs.listId, inputs.itemId, container.read(wishlistRepositoryProvider),
        readOr(container, hapticsProvider, std::shared_ptr<Haptics>()),
        [owner, listId] {
            // Both are dropped because a change to an item affects its own list as well as the set
            // of lists.
            owner->invalidate(wishlistItemsProvider(listId));
            owner->invalidate(wishlistListsProvider);
        },
        this);
    // Seeding comes before buildForm(), which reads the controller's values once, when it makes
    // the controls.
    if (inputs.draft) {
        try {
            m_controller->seed(WishlistItem::fromJson(*inputs.draft));
        } catch (...) {
            // A draft of the wrong shape leaves the form empty rather than closing it.
            logUiError(QStringLiteral("Wishlist draft not applied"), std::current_exception());
        }
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FrostedAppBar::Options bar;
    bar.automaticallyImplyLeading = false;
    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("wishlistEditorClose"));
    closeButton->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 20));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    connect(closeButton, &QToolButton::clicked, this, &WishlistItemEditorScreen::close);
    bar.leading = closeButton;
    // When adding there is nothing to remove, so no button is made; render() tests m_delete for
    // that reason.
    if (m_controller->editing()) {
        m_delete = new QToolButton(this);
        m_delete->setObjectName(QStringLiteral("wishlistEditorDelete"));
        m_delete->setIcon(makeIcon(Icon::Close, QColor(0xFF, 0x52, 0x52), 20));
        m_delete->setToolTip(QStringLiteral("Remove"));
        m_delete->setAccessibleName(QStringLiteral("Remove"));
        m_delete->setAutoRaise(true);
        connect(m_delete, &QToolButton::clicked, this,
                [this] { runDetached(remove(), QStringLiteral("wishlist editor remove")); });
        bar.actions << m_delete;
    }
    outer->addWidget(new FrostedAppBar(m_controller->editing() ? QStringLiteral("Edit item")
                                                               : QStringLiteral("Add to wishlist"),
                                       bar, this));

    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);
    auto* loading = new QWidget;
    auto* spinner = new QProgressBar(loading);
    spinner->setObjectName(QStringLiteral("wishlistEditorLoading"));
    // A range of 0 to 0 turns the bar into Qt's busy indicator, with no percentage to show.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    (new QVBoxLayout(loading))->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(loading);
    auto* scroll = m_scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("wishlistEditorForm"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_pages->addWidget(scroll);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                               theme::spacing::xxxl);
    m_form = new QWidget(holder);
    // Qt centres a widget whose maximum is narrower than its cell when no alignment is given: in a
    // cell 1000 pixels wide, the form takes 720 and leaves 140 on each side.
    m_form->setMaximumWidth(720);
    centre->addWidget(m_form);
    scroll->setWidget(holder);
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    m_formLayout->setSpacing(theme::spacing::md);

    // This redraws state without rebuilding, so a change in the controller doesn't cost the user
    // the focus or cursor in a field.
    connect(m_controller, &WishlistItemEditorController::changed, this, &WishlistItemEditorScreen::render);
    buildForm();
    // An existing item is loaded first, and the requests to open an assist are ignored for it.
    // When adding, import wins if both are set.
    if (m_controller->editing()) {
        startLoad();
    } else if (inputs.openImport || inputs.openCatalog) {
        const bool import = inputs.openImport;
        // The zero timer runs once control is back in the event loop, so the dialog doesn't open
        // over a half-built screen. With `this` as context, the call is dropped if the screen goes
        // first.
        QTimer::singleShot(0, this, [this, import] {
            runDetached(import ? importDialog() : showCatalogDialog(),
                        QStringLiteral("wishlist editor assist"));
        });
    }
    render();
}

WishlistItemEditorScreen::~WishlistItemEditorScreen() = default;

// Used for the first load and for Retry. The lambda takes the pointer as a parameter, not a
// capture: parameters are copied into the coroutine's frame, while captures live in the lambda
// object, which is gone after this statement though the load may still be waiting.
void WishlistItemEditorScreen::startLoad() {
    QPointer<WishlistItemEditorScreen> self(this);
    runDetached(
        [](QPointer<WishlistItemEditorScreen> screen) -> QCoro::Task<void> {
            if (!screen)
                co_return;
            WishlistItemEditorController* form = screen->m_controller;
            co_await form->load();
            // The outcome of load() isn't examined here. buildForm() ends in render(), which shows
            // the error, and Retry if the load failed.
            if (screen)
                screen->buildForm();
        }(self),
        QStringLiteral("wishlist editor load"));
}

void WishlistItemEditorScreen::selectionClick() {
    // Without a haptics provider readOr() gives the null default, and the choice goes through
    // without feedback.
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->selectionClick();
}

void WishlistItemEditorScreen::go(const QString& location) {
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->go(location);
}

// Goes back to where the user came from, or to the wishlist when nothing lies beneath, as when the
// editor was the first location. It hides QWidget::close(), so calling close() on this type moves
// the router and doesn't close a window.
void WishlistItemEditorScreen::close() {
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>())) {
        if (router->canPop())
            router->pop();
        else
            router->go(QStringLiteral("/wishlist"));
    }
}

// The control keeps a reference to `value` and writes to it on each edit, so the string must
// outlive the control: pass one that the controller owns, not a local. More than one line gives a
// plain-text box, otherwise a single-line field.
void WishlistItemEditorScreen::addText(QVBoxLayout* into, const QString& key, const QString& label,
                                       QString& value, bool number, int lines) {
    into->addWidget(fieldLabel(label, m_form));
    if (lines > 1) {
        auto* edit = new QPlainTextEdit(value, m_form);
        edit->setObjectName(key);
        edit->setAccessibleName(label);
        edit->setTabChangesFocus(true);
        // The extra 20 pixels leave room for frame and margins: three lines at a spacing of 16
        // give 68.
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 20);
        // QPlainTextEdit has no signal for user edits alone, so this one is connected after the
        // first text is set.
        connect(edit, &QPlainTextEdit::textChanged, this, [edit, &value] { value = edit->toPlainText(); });
        into->addWidget(edit);
        return;
    }
    auto* edit = new QLineEdit(value, m_form);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    if (number)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(edit, &QLineEdit::textEdited, this, [&value](const QString& text) { value = text; });
    // Enter saves from the single-line fields; in the notes box it starts a new line instead.
    connect(edit, &QLineEdit::returnPressed, this,
            [this] { runDetached(save(), QStringLiteral("wishlist save")); });
    into->addWidget(edit);
}

// A toggle stores a JSON boolean in specValues; the other kinds edit the string that specText()
// returns. Their handlers keep that reference, so the string must stay where it is while the form
// stands, even as later specs are added.
void WishlistItemEditorScreen::addSpec(QVBoxLayout* into, const ItemSpecField& field) {
    const QString key = field.key.toString();
    const QString label = field.label.toString();
    // The prefix keeps specs apart from the plain fields: "refill" becomes "spec_refill" and can't
    // clash with a name such as "notes".
    const QString objectKey = QStringLiteral("spec_") + key;
    if (field.kind == ItemSpecFieldType::Toggle) {
        auto* row = new QHBoxLayout;
        auto* title = new QLabel(label, m_form);
        auto* toggle = new ToggleSwitch(label, m_form);
        toggle->setObjectName(objectKey);
        const std::string jsonKey = key.toStdString();
        // A missing key yields null, which doesn't equal true, so an unset spec shows as off.
        // Setting the state before connecting keeps the opening of the form from clicking or
        // storing a value.
        toggle->setChecked(m_controller->specValues.value(jsonKey, Json()) == true);
        connect(toggle, &ToggleSwitch::toggled, this, [this, jsonKey](bool on) {
            selectionClick();
            m_controller->specValues[jsonKey] = on;
        });
        row->addWidget(title, 1);
        row->addWidget(toggle);
        into->addLayout(row);
        return;
    }
    QString& text = m_controller->specText(key);
    if (field.kind == ItemSpecFieldType::Combobox) {
        const QString committed = text.trimmed();
        QStringList options;
        for (QStringView option : field.options)
            options << option.toString();
        // A stored value that isn't among the choices is added, so that it can be seen and chosen
        // again. The test minds case: with "Steel" on offer, a stored "steel" is listed beside it.
        if (!committed.isEmpty() && !options.contains(committed))
            options << committed;
        // Sorts without regard to case; a plain comparison would put "Zinc" before "aluminum".
        std::sort(options.begin(), options.end(),
                  [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
        auto* combo = new ChoiceComboField(objectKey, label, options, m_form);
        combo->setHaptics(readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()));
        combo->setText(committed);
        // Every change commits, so a value typed but never chosen is still saved.
        connect(combo, &ChoiceComboField::textChanged, this,
                [&text](const QString& now) { text = now.trimmed(); });
        into->addWidget(combo);
        return;
    }
    // The unit goes into the visible label alone, so "Weight" with unit "g" reads "Weight (g)"
    // while the accessible name stays "Weight".
    QString shown = label;
    if (!field.unit.isEmpty())
        shown += QStringLiteral(" (") + field.unit.toString() + QStringLiteral(")");
    into->addWidget(fieldLabel(shown, m_form));
    auto* edit = new QLineEdit(text, m_form);
    edit->setObjectName(objectKey);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hintOf(field.key));
    if (field.kind == ItemSpecFieldType::Number)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(edit, &QLineEdit::textEdited, this, [&text](const QString& now) { text = now; });
    into->addWidget(edit);
}

// Typed text survives a rebuild because each field has already written it to the controller. The
// member pointers for photo, error, retry and save are set to new controls here, so a pointer to
// an old one must not be kept across this call.
void WishlistItemEditorScreen::buildForm() {
    clearFormLayout(*m_formLayout);
    WishlistItemEditorController& form = *m_controller;

    auto* chips = new QWidget(m_form);
    auto* flow = new FlowLayout(chips, theme::spacing::sm, theme::spacing::sm);
    for (QStringView key : kWishlistEditorCategories) {
        auto* chip = new Chip(key.toString(), QStringLiteral("wishlistCategory-") + key.toString(), chips);
        chip->setSelected(form.category == key);
        connect(chip, &Chip::clicked, this, [this, category = key.toString()] {
            selectionClick();
            // Set before the rebuild, which picks the fields by category. Texts of fields that
            // disappear stay in the controller, so going from knife to pen and back shows the
            // steel again.
            m_controller->category = category;
            buildForm();
            render();
        });
        flow->addWidget(chip);
    }
    m_formLayout->addWidget(chips);

    m_photo = new QPushButton(m_form);
    m_photo->setObjectName(QStringLiteral("wishlistEditorPhoto"));
    m_photo->setAccessibleName(form.coverUrl ? QStringLiteral("Change photo")
                                             : QStringLiteral("Add a photo"));
    m_photo->setFixedHeight(kPhotoHeight);
    m_photo->setCursor(Qt::PointingHandCursor);
    m_photo->setStyleSheet(
        QStringLiteral("QPushButton { background: #161922; border: 1px dashed #3A4150; border-radius: 14px; }"
                       " QPushButton:hover, QPushButton:focus { border-color: #00E5FF; }"));
    auto* photoColumn = new QVBoxLayout(m_photo);
    if (form.coverUrl) {
        // The one-pixel margin leaves the dashed border visible, which is why the picture is 178
        // high in a button of 180.
        photoColumn->setContentsMargins(1, 1, 1, 1);
        OfflineImageOptions image;
        image.url = *form.coverUrl;
        image.height = kPhotoHeight - 2;
        auto* picture = new OfflineImage(m_container, image, m_photo);
        // Lets clicks through to the button underneath; otherwise the picture would take them and
        // the photo couldn't be changed.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        photoColumn->addWidget(picture);
    } else {
        auto* icon = new QLabel(m_photo);
        // Drawn at the screen's pixel ratio, so the icon stays sharp on a high-density display.
        icon->setPixmap(iconPixmap(Icon::Image, QColor(0x8A, 0x90, 0x9C), 32, devicePixelRatioF()));
        auto* add = new QLabel(QStringLiteral("Add a photo"), m_photo);
        theme::setVariant(*add, QStringLiteral("muted"));
        photoColumn->addStretch(1);
        for (QLabel* part : {icon, add}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            photoColumn->addWidget(part, 0, Qt::AlignHCenter);
        }
        photoColumn->addStretch(1);
    }
    connect(m_photo, &QPushButton::clicked, this,
            [this] { runDetached(pickPhoto(), QStringLiteral("wishlist editor photo")); });
    m_formLayout->addWidget(m_photo);
    auto* note = new QLabel(
        QStringLiteral(
            "Your own photo shows everywhere. Photos pulled from a URL stay off shared and public lists."),
        m_form);
    note->setWordWrap(true);
    theme::setVariant(*note, QStringLiteral("muted"));
    note->setFont(theme::uiFont(12));
    m_formLayout->addWidget(note);
    // Both stay enabled while saving: they only fill the form.
    auto* assists = new QHBoxLayout;
    assists->setSpacing(theme::spacing::sm);
    assists->addStretch(1);
    // `open` is a pointer to a member function that returns a task. The click handler copies it,
    // as it outlives this local helper.
    const auto assist = [this, assists](const QString& key, const QString& label, auto open) {
        auto* button = new QPushButton(label, m_form);
        button->setObjectName(key);
        button->setAccessibleName(label);
        button->setCursor(Qt::PointingHandCursor);
        theme::setVariant(*button, QStringLiteral("text"));
        connect(button, &QPushButton::clicked, this,
                [this, open] { runDetached((this->*open)(), QStringLiteral("wishlist editor assist")); });
        assists->addWidget(button);
    };
    assist(QStringLiteral("wishlistEditorCatalog"), QStringLiteral("Search catalog"),
           &WishlistItemEditorScreen::showCatalogDialog);
    assist(QStringLiteral("wishlistEditorImport"), QStringLiteral("Import from URL"),
           &WishlistItemEditorScreen::importDialog);
    m_formLayout->addLayout(assists);

    addText(m_formLayout, QStringLiteral("brand"), QStringLiteral("Brand / Maker"), form.texts.brand);
    addText(m_formLayout, QStringLiteral("model"), QStringLiteral("Model / name"), form.texts.model);
    addText(m_formLayout, QStringLiteral("variant"), QStringLiteral("Variant (optional)"),
            form.texts.variant);
    const bool knife = form.category == u"knife";
    if (knife) {
        addText(m_formLayout, QStringLiteral("steel"), QStringLiteral("Steel"), form.texts.steel);
        addText(m_formLayout, QStringLiteral("blade_shape"), QStringLiteral("Blade shape"),
                form.texts.bladeShape);
        addText(m_formLayout, QStringLiteral("grind"), QStringLiteral("Grind"), form.texts.grind);
        addText(m_formLayout, QStringLiteral("blade_length"), QStringLiteral("Blade length (in)"),
                form.texts.bladeLength, true);
        addText(m_formLayout, QStringLiteral("lock_type"), QStringLiteral("Lock type"), form.texts.lockType);
    }
    // The label follows the category but the text behind it is shared, so what was typed here
    // carries over when the category changes.
    addText(m_formLayout, QStringLiteral("material"), edcCategory(form.category).materialField.toString(),
            form.texts.material);
    const auto fields = specFieldsFor(form.category);
    // Knives have their own fields above, so they get no SPECS section, whatever specFieldsFor()
    // returns for them.
    if (!knife && !fields.empty()) {
        m_formLayout->addWidget(new SectionLabel(QStringLiteral("SPECS"), m_form));
        for (const ItemSpecField& field : fields)
            addSpec(m_formLayout, field);
    }
    auto* prices = new QHBoxLayout;
    prices->setSpacing(theme::spacing::md);
    auto* target = new QVBoxLayout;
    auto* retail = new QVBoxLayout;
    // These columns have no parent widget yet, so addText() makes its controls children of m_form
    // itself. They lie two layouts deep, which is why clearing the form has to recurse.
    addText(target, QStringLiteral("target_price"), QStringLiteral("Target price"), form.texts.target, true);
    addText(retail, QStringLiteral("retail_price"), QStringLiteral("Retail (new)"), form.texts.retail, true);
    prices->addLayout(target, 1);
    prices->addLayout(retail, 1);
    m_formLayout->addLayout(prices);
    addText(m_formLayout, QStringLiteral("notes"), QStringLiteral("Notes"), form.texts.notes, false, 3);

    auto* errorRow = new QHBoxLayout;
    m_error = new QLabel(m_form);
    m_error->setObjectName(QStringLiteral("wishlistEditorError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #FF5252;"));
    m_retry = new QPushButton(QStringLiteral("Retry"), m_form);
    m_retry->setObjectName(QStringLiteral("wishlistEditorRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] { startLoad(); });
    errorRow->addWidget(m_error, 1);
    errorRow->addWidget(m_retry);
    m_formLayout->addLayout(errorRow);

    m_save = new QPushButton(m_form);
    m_save->setObjectName(QStringLiteral("wishlistEditorSave"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(44);
    theme::setVariant(*m_save, QStringLiteral("filled"));
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(save(), QStringLiteral("wishlist save")); });
    m_formLayout->addWidget(m_save);
    // Takes up spare height, so that a short form stays at the top instead of spreading out.
    m_formLayout->addStretch(1);
    // The new Save button has no text yet and the error row is still showing; this brings both
    // into line with the controller.
    render();
}

void WishlistItemEditorScreen::render() {
    const WishlistItemEditorController& form = *m_controller;
    m_pages->setCurrentIndex(form.loading() ? EditorLoadingPage : EditorFormPage);
    const bool writable = form.canWrite();
    if (m_delete)
        m_delete->setEnabled(writable);
    if (m_photo)
        m_photo->setEnabled(writable);
    if (m_save) {
        m_save->setEnabled(writable);
        // Saving is asked first, so an edit under way reads "Saving…" and not "Save changes".
        m_save->setText(form.saving()    ? QStringLiteral("Saving\u2026")
                        : form.editing() ? QStringLiteral("Save changes")
                                         : QStringLiteral("Add to wishlist"));
        m_save->setAccessibleName(m_save->text());
    }
    if (m_error) {
        // m_retry is made together with m_error, so the one test covers both. Retry is for a
        // failed load; after a failed save the user presses Save again.
        m_error->setText(form.error().value_or(QString()));
        m_error->setVisible(form.error().has_value());
        m_retry->setVisible(form.loadFailed());
    }
}

QCoro::Task<void> WishlistItemEditorScreen::save() {
    QPointer<WishlistItemEditorScreen> self(this);
    WishlistItemEditorController* form = m_controller;
    const bool leave = co_await form->save();
    // The screen may have been closed during the save, so `self` is tested before it is used. When
    // save() gives false the form stays open with what was typed.
    if (leave && self)
        self->go(QStringLiteral("/wishlist"));
}

QCoro::Task<void> WishlistItemEditorScreen::remove() {
    // Checked before asking, so that the question doesn't come up when the item can't be written
    // anyway.
    if (!m_controller->canWrite())
        co_return;
    QPointer<WishlistItemEditorScreen> self(this);
    const bool yes = co_await confirmDialog(this, QStringLiteral("Remove from wishlist?"), QString(),
                                            QStringLiteral("Remove"), true);
    // The dialog can outlast the screen. Without this test, reading m_controller on the next line
    // could touch a destroyed object.
    if (!yes || !self)
        co_return;
    WishlistItemEditorController* form = m_controller;
    const bool removed = co_await form->remove();
    if (removed && self)
        self->go(QStringLiteral("/wishlist"));
}

// Takes a draft from either dialog. The controls don't watch the controller's strings, so a
// rebuild is needed to show the new values; when the draft is refused, the return skips it and the
// controls stay as they were.
void WishlistItemEditorScreen::applyDraft(const Json& draft, bool overwrite) {
    try {
        m_controller->applyDraft(draft, overwrite);
    } catch (...) {
        logUiError(QStringLiteral("Wishlist draft not applied"), std::current_exception());
        return;
    }
    buildForm();
}

QCoro::Task<void> WishlistItemEditorScreen::showCatalogDialog() {
    QPointer<WishlistItemEditorScreen> self(this);
    // Named first: a lambda temporary in an awaited call's arguments is destroyed twice (GCC 12).
    EditorDraftSink pick = [self](const Json& draft, bool) {
        // A catalog pick passes true for overwrite while an import passes false. Both ignore the
        // flag that the dialog hands to the sink.
        if (self)
            self->applyDraft(draft, true);
    };
    // The draft's own impact marks the pick.
    co_await showCatalogSearchDialog(this, m_container, std::move(pick), Clock::system(), false);
}

QCoro::Task<void> WishlistItemEditorScreen::importDialog() {
    QPointer<WishlistItemEditorScreen> self(this);
    ImportUrlDialogOptions options;
    options.intro = QStringLiteral(
        "Paste a product link (KnifeCenter, Amazon\u2026). We'll pull the specs. Costs 2 credits.");
    options.hint = QStringLiteral("https://\u2026");
    options.reading = QStringLiteral("Reading\u2026");
    options.offerOverwrite = false;
    options.linkAsSource = true;
    EditorDraftSink imported = [self](const Json& draft, bool) {
        if (!self)
            return;
        // Asks the draft itself, not the form, so the notice depends on whether the import brought
        // a picture.
        const bool photo = WishlistItemEditorController::draftHasCover(draft);
        self->applyDraft(draft, false);
        if (photo)
            self->noteImportedImagePrivate();
    };
    co_await showImportUrlDialog(this, m_container, std::move(imported), std::move(options));
}

void WishlistItemEditorScreen::noteImportedImagePrivate() {
    QPointer<WishlistItemEditorScreen> self(this);
    showSnackBar(
        this, {.text = QStringLiteral("Imported product photos aren\u2019t shown on shared or public lists. "
                                      "Add your own photo to display one."),
               .duration = std::chrono::seconds(6),
               .actionLabel = QStringLiteral("Add photo"),
               .onAction = [self] {
                   // The button can be pressed seconds later, when the screen may be gone, so the
                   // action tests the pointer first.
                   if (self)
                       runDetached(self->pickPhoto(), QStringLiteral("wishlist editor photo"));
               }});
}

// Picks a file, reads it, uploads it and makes the returned address the cover. Errors from these
// steps are kept in `failure` and dealt with after the try block.
QCoro::Task<void> WishlistItemEditorScreen::pickPhoto() {
    if (!m_controller->canWrite())
        co_return;
    QPointer<WishlistItemEditorScreen> self(this);
    const auto picker = readOr(m_container, imagePickerProvider, std::shared_ptr<ImagePicker>());
    const auto identify =
        readOr(m_container, identifyRepositoryProvider, std::shared_ptr<IdentifyRepository>());
    // Stays false until a file has been chosen, so a pick that ends without one skips the reset
    // and the rebuild at the end.
    bool uploading = false;
    std::exception_ptr failure;
    try {
        const std::optional<DesktopFile> file =
            co_await pickImageWithDesktopGuard(picker, ImageSource::Gallery, kPhotoMaxWidth, std::nullopt);
        // Without a file, a live screen or a repository to upload through, the pick ends quietly
        // and the cover stays as it was.
        if (file && self && identify) {
            uploading = true;
            self->m_controller->setUploading(true);
            QByteArray bytes = co_await readDesktopBytes(*file, kPhotoReadCap);
            const QString url =
                co_await identify->uploadPhoto(std::move(bytes), wishlistPhotoExtension(file->name));
            // If the screen closed during the upload, the address is dropped here and no cover is
            // set.
            if (self)
                self->m_controller->setCover(url);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logUiError(QStringLiteral("Wishlist photo upload failed"), failure);
        if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
            runDetached(haptics->error(), QStringLiteral("wishlist photo"));
    }
    if (!self)
        co_return;
    if (failure) {
        // The general wording is the default. Rethrowing is how the type gets out of an
        // exception_ptr: a FormatError brings its own text, and any other type falls into the
        // empty handler and keeps the default.
        QString message = QStringLiteral("Could not open that photo. Please try again.");
        try {
            std::rethrow_exception(failure);
        } catch (const FormatError& format) {
            message = QString::fromUtf8(format.what());
        } catch (...) {
        }
        showSnackBar(this, {.text = message, .error = true});
    }
    // Placed after the try block so that success and failure both clear the flag; otherwise the
    // controller would still count an upload as running. The rebuild is what puts the new picture
    // on the photo button, as render() doesn't change it.
    if (uploading) {
        m_controller->setUploading(false);
        buildForm();
    }
}

} // namespace dadav
