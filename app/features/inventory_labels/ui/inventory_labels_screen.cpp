// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inventory_labels/ui/inventory_labels_screen.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/errors/errors.h"
#include "core/errors/failure_text.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/platform/pdf_print_service.h"
#include "core/platform/share_service.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/share_pdf.h"
#include "features/inventory_labels/ui/inventory_labels_widgets.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "plugins/cups_pdf_print_service.h"
#include "shared/ambient_glow.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// Shows the page where a user picks label stock, extra details and inventory pieces and then
// prints or shares them as a PDF. The choices live in m_choices: render() rebuilds the widgets
// when the vault list changes, while the choice handlers edit m_choices and have refreshState()
// bring the existing widgets into line. Printing and sharing both run through the coroutine
// withPdf(), which m_busy keeps to one run at a time. Stock, printer and detail fields are also
// written to the preferences; mode, range texts and picked pieces last only as long as the screen.
Q_LOGGING_CATEGORY(lcLabelsScreen, "dadav.labels.screen")

namespace dadav {

namespace {

// Heads the error page as well as the loading page; kTitle appears once the list is there.
const QString kLoadingTitle = QStringLiteral("Print labels");
const QString kTitle = QStringLiteral("Print inventory labels");
constexpr int kColumnWidth = 820;
constexpr int kPickerMaxHeight = 360;

// QColor::name() gives #rrggbb, which style sheets accept; an alpha value in the role's colour is
// dropped on the way.
QString colourName(theme::Role role) {
    return theme::color(role).name();
}

// Replaces the label's whole style sheet, so it suits only labels that need nothing beyond a text
// colour.
void setTone(QLabel& label, theme::Role role) {
    label.setStyleSheet(QStringLiteral("color: %1;").arg(colourName(role)));
}

// A step of the walk-through: its number in a ring and its title.
QWidget* stepHeader(const QString& number, const QString& title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, theme::spacing::md, 0, 0);
    layout->setSpacing(theme::spacing::sm);
    auto* badge = themedLabel(number, theme::monoFont(12, QFont::Bold), theme::Role::Accent, row);
    badge->setWordWrap(false);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(30, 24);
    // The 12px radius is half of the fixed height of 24, which makes the ends of the badge half
    // circles. Both %1 places take the same colour.
    badge->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; border-radius: 12px; background: "
                                        "transparent;")
                             .arg(colourName(theme::Role::Accent)));
    layout->addWidget(badge);
    auto* name = themedLabel(title, theme::uiFont(17, QFont::Bold), theme::Role::Text, row);
    name->setAccessibleName(title);
    layout->addWidget(name, 1);
    return row;
}

// A notice with an icon: a tinted box with the text beside it.
QFrame* notice(Icon icon, QLabel*& text, const QString& key, QWidget* parent) {
    // The box is returned and its label handed out through text, so a caller can hide the one and
    // fill the other.
    auto* box = new QFrame(parent);
    box->setObjectName(key + QStringLiteral("Box"));
    // The rule is tied to the object name because a bare one would also give the icon and the text
    // inside a border and a background. The key therefore has to be usable as a style sheet id.
    box->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
            .arg(box->objectName(), colourName(theme::Role::Field), colourName(theme::Role::Line))
            .arg(theme::radius::field));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(theme::spacing::md, theme::spacing::md, theme::spacing::md,
                               theme::spacing::md);
    layout->setSpacing(theme::spacing::md);
    auto* mark = new QLabel(box);
    mark->setPixmap(makeIcon(icon, theme::color(theme::Role::SecondAccent), 20).pixmap(20, 20));
    mark->setFixedSize(20, 20);
    layout->addWidget(mark, 0, Qt::AlignTop);
    text = themedLabel({}, theme::uiFont(14), theme::Role::Text, box, key);
    // Appended rather than set anew, so the style that themedLabel() gave the label stays in
    // force.
    text->setStyleSheet(text->styleSheet() + QStringLiteral(" border: none;"));
    layout->addWidget(text, 1);
    return box;
}

// Draws at 40 x 40 pixels, twice the 20 x 20 icon size of the print button, so the lines have
// detail to spare when scaled down. The colour is baked in, which is why refreshState() makes a
// new icon for each state.
QIcon printerIcon(const QColor& colour) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(11, 5, 18, 10)); // paper in
    p.drawRoundedRect(QRectF(4, 14, 32, 14), 3, 3);
    p.setBrush(colour);
    p.drawRect(QRectF(11, 24, 18, 11)); // paper out
    return QIcon(pixmap);
}

QIcon spinnerIcon(const QColor& colour) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise. The arc
    // starts at twelve o'clock (90 * 16 = 1440) and covers 270 degrees, leaving the upper left
    // quarter open. It is a still image and does not turn.
    p.drawArc(QRectF(6, 6, 28, 28), 90 * 16, -270 * 16);
    return QIcon(pixmap);
}

// Built from the stored value, so changing how a stock is stored also renames its tile.
QString stockKey(InventoryLabelFormat stock) {
    return QStringLiteral("inventoryLabelsStock-") + inventoryLabelFormatDetails(stock).storedValue;
}

} // namespace

InventoryLabelsScreen::InventoryLabelsScreen(ProviderContainer& container, std::optional<QString> itemId,
                                             std::optional<QStringList> itemIds,
                                             InventoryLabelsOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("inventoryLabelsScreen"));
    // Options left empty get their defaults here, so later code calls buildPdf and refresh without
    // a test. close gets no default, which is why its callers check it first.
    if (!m_options.buildPdf)
        m_options.buildPdf = [](std::vector<InventoryLabelDetailField> fields, InventoryLabelFormat stock,
                                std::vector<InventoryLabelItem> labels, InventoryRollPrinter printer) {
            return buildInventoryLabelsPdf(std::move(fields), stock, std::move(labels), printer);
        };
    if (!m_options.refresh) {
        ProviderContainer* c = &container; // the window's; it outlives the screen
        m_options.refresh = [c] { return c->read(vaultOverviewRefreshProvider)(*c); };
    }
    // Has to be settled before the first render(), which dereferences the optional.
    if (!m_options.siteOrigin)
        m_options.siteOrigin = AppConfig::current().siteUrl;
    // The arguments passed in decide the mode and the picked pieces. loadStoredChoices() touches
    // only stock, printer and detail fields, so it cannot undo them.
    const InventoryLabelInitialSelection initial = inventoryLabelInitialSelection(itemId, itemIds);
    m_choices.mode = initial.mode;
    m_choices.selectedIds = initial.itemIds;
    loadStoredChoices();

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    // The listener covers later changes of the list, and the direct call below builds the first
    // page. Both need m_layout, so they come after it is set up.
    m_container.listen(this, vaultListProvider, [this](const auto&, const auto&) { render(); });
    render();
}

InventoryLabelsScreen::~InventoryLabelsScreen() = default;

// Without preferences, the defaults in m_choices stand. The same goes for a stock or printer that
// comes back empty.
void InventoryLabelsScreen::loadStoredChoices() {
    const auto prefs = readOr(m_container, preferencesProvider, std::shared_ptr<Preferences>());
    if (!prefs)
        return;
    const InventoryLabelStoredStock stored = loadInventoryLabelStockPreferences(*prefs);
    if (stored.stock)
        m_choices.stock = *stored.stock;
    if (stored.printer)
        m_choices.printer = *stored.printer;
    // Unlike stock and printer, the fields are taken over as they come, even when none are
    // checked.
    m_choices.checkedFields = loadInventoryLabelDetailFields(*prefs);
}

// Runs one write against the preferences, or does nothing when there are none. Only
// PreferencesWriteError is swallowed; another exception reaches the caller. Callers update the
// screen first, so a failed write leaves the new choice visible.
void InventoryLabelsScreen::store(const std::function<void(Preferences&)>& write) {
    const auto prefs = readOr(m_container, preferencesProvider, std::shared_ptr<Preferences>());
    if (!prefs)
        return;
    try {
        write(*prefs);
    } catch (const PreferencesWriteError& e) {
        // The choice stays on screen for this visit; only remembering it failed.
        qCWarning(lcLabelsScreen) << "A label choice could not be stored:" << e.what();
    }
}

// Reads the list and replaces the page with one of three: error, loading or the full form. Since
// m_choices is not touched, picks and typed range texts survive a rebuild.
void InventoryLabelsScreen::render() {
    AsyncValue<std::vector<Knife>> list;
    // Reading can itself throw. Turning that into an error value sends both kinds of failure to
    // the same panel with its retry button.
    try {
        list = m_container.read(vaultListProvider);
    } catch (...) {
        list = AsyncValue<std::vector<Knife>>::error(std::current_exception());
    }
    m_print = nullptr; // refreshState() waits for the next page
    // These maps point at widgets of the page about to be replaced, so they are emptied first and
    // filled again by buildPage().
    m_stockTiles.clear();
    m_printerTiles.clear();
    m_fieldBoxes.clear();
    m_fieldNotes.clear();
    m_modeButtons.clear();
    QVBoxLayout* layout = replacePageContent(m_content, *m_layout, this);
    QWidget* content = m_content;

    // The second test catches a list that carries an error and no value without being flagged as
    // an error; otherwise the loading branch below would take it. A list with a value and an error
    // that is not flagged goes on to the full page.
    if (list.isError() || (!list.hasValue() && list.hasError())) {
        auto* bar = new FrostedAppBar(kLoadingTitle, content);
        bar->setObjectName(QStringLiteral("inventoryLabelsAppBar"));
        connect(bar, &FrostedAppBar::backRequested, this, [this] {
            if (m_options.close)
                m_options.close();
        });
        layout->addWidget(bar);
        // Retrying only invalidates the provider. The page changes when the constructor's listener
        // calls render() again.
        addErrorPanel(*layout, m_container,
                      {.error = list.error(),
                       .onRetry = [this] { m_container.invalidate(vaultListProvider); },
                       .message = kInventoryLabelsLoadFailed},
                      QStringLiteral("inventoryLabelsError"), content);
        return;
    }
    if (!list.hasValue()) {
        auto* bar = new FrostedAppBar(kLoadingTitle, content);
        bar->setObjectName(QStringLiteral("inventoryLabelsAppBar"));
        layout->addWidget(bar);
        addCentredLoading(*layout, content, QStringLiteral("inventoryLabelsLoading"));
        return;
    }
    const std::vector<Knife>& items = *list.valueOrNull();
    m_labels = buildInventoryLabelItems(items, *m_options.siteOrigin);
    // Pieces that got no label are the ones still waiting: 12 pieces and 9 labels give 3. The
    // subtraction is unsigned, so it relies on there being no more labels than pieces.
    m_waiting = static_cast<int>(items.size() - m_labels.size());
    // The order matters: buildPage() sets m_print and the other widget pointers, and
    // refreshState() then fills in texts, checks and visibility from them.
    buildPage();
    refreshState();
}

// Creates the widgets of the full page and connects them, mostly without content, since whatever
// depends on m_choices is set by refreshState(). It expects render() to have filled m_labels and
// m_waiting and emptied the widget maps.
void InventoryLabelsScreen::buildPage() {
    QWidget* content = m_content;
    // The cast relies on render() having just called replacePageContent(), whose vertical layout
    // belongs to this content widget.
    auto* layout = static_cast<QVBoxLayout*>(content->layout());

    auto* refresh = new QToolButton(content);
    refresh->setObjectName(QStringLiteral("inventoryLabelsRefresh"));
    refresh->setToolTip(QStringLiteral("Refresh inventory numbers"));
    refresh->setAccessibleName(QStringLiteral("Refresh inventory numbers"));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setIcon(makeIcon(Icon::Refresh, theme::color(theme::Role::Text), 22));
    refresh->setIconSize(QSize(22, 22));
    // A click handler cannot await, so the coroutine is started detached, with a text to go with a
    // failure.
    connect(refresh, &QToolButton::clicked, this,
            [this] { runDetached(runRefresh(), QStringLiteral("Refreshing inventory numbers failed")); });
    auto* bar = new FrostedAppBar(kTitle, {.actions = {refresh}}, content);
    bar->setObjectName(QStringLiteral("inventoryLabelsAppBar"));
    connect(bar, &FrostedAppBar::backRequested, this, [this] {
        if (m_options.close)
            m_options.close();
    });
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("inventoryLabelsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("inventoryLabelsBody"));
    theme::setSeeThrough(*page);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                              theme::spacing::xxxl);
    auto* body = new QWidget(page);
    body->setMaximumWidth(kColumnWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    outer->addStretch(1);
    // The body takes 100 parts against 1 for each stretch until it reaches its maximum width, and
    // the stretches share what is left, which centres the column. With 1000 pixels available, the
    // body gets 820 and each side 90.
    outer->addWidget(body, 100);
    outer->addStretch(1);
    scroll->setWidget(page);
    // An unfilled viewport lets the glow behind the page show through.
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    column->addWidget(themedLabel(QStringLiteral("BOX LABELS"),
                                  theme::spaced(theme::monoFont(13, QFont::Bold), 2), theme::Role::Accent,
                                  body));
    column->addWidget(themedLabel(
        QStringLiteral(
            "Print stable inventory numbers with a QR link back to each item in your DADAV vault."),
        theme::uiFont(15), theme::Role::MutedText, body));

    QLabel* waiting = nullptr;
    QFrame* waitingBox = notice(Icon::Refresh, waiting, QStringLiteral("inventoryLabelsWaiting"), body);
    m_waitingNotice = waiting;
    // Set here and not in refreshState(), because m_waiting changes only in render(), which
    // rebuilds the page anyway.
    waitingBox->setVisible(m_waiting > 0);
    waiting->setText(inventoryLabelsWaitingNotice(m_waiting));
    column->addWidget(waitingBox);

    // 1: the stock.
    column->addWidget(stepHeader(QStringLiteral("1"), QStringLiteral("Choose label stock"), body));
    // Button groups are exclusive by default, so one stock at most is checked and a click on the
    // checked tile does not clear it.
    auto* stockGroup = new QButtonGroup(body);
    for (InventoryLabelFormat stock : kInventoryLabelFormats) {
        auto* tile = new LabelChoiceTile(inventoryLabelFormatDetails(stock).productName,
                                         inventoryLabelFormatLine(stock), body);
        tile->setObjectName(stockKey(stock));
        stockGroup->addButton(tile);
        m_stockTiles[stock] = tile;
        // Connected to clicked, which setChecked() does not emit. refreshState() can therefore set
        // the tiles without calling the handler again.
        connect(tile, &QAbstractButton::clicked, this, [this, stock] { selectFormat(stock); });
        column->addWidget(tile);
    }

    // 1b: the roll printer's driver kind.
    auto* rollStep = new QWidget(body);
    rollStep->setObjectName(QStringLiteral("inventoryLabelsRollPrinters"));
    auto* rollColumn = new QVBoxLayout(rollStep);
    rollColumn->setContentsMargins(0, 0, 0, 0);
    rollColumn->setSpacing(theme::spacing::md);
    rollColumn->addWidget(stepHeader(QStringLiteral("1b"), QStringLiteral("Which roll printer?"), rollStep));
    // A group of its own, so that picking a printer does not clear the chosen stock.
    auto* printerGroup = new QButtonGroup(rollStep);
    for (InventoryRollPrinter printer : kInventoryRollPrinters) {
        auto* tile = new LabelChoiceTile(inventoryRollPrinterTitle(printer),
                                         inventoryRollPrinterLine(printer), rollStep);
        tile->setObjectName(QStringLiteral("inventoryLabelsRollPrinter-") +
                            inventoryRollPrinterName(printer));
        printerGroup->addButton(tile);
        m_printerTiles[printer] = tile;
        connect(tile, &QAbstractButton::clicked, this, [this, printer] { selectRollPrinter(printer); });
        rollColumn->addWidget(tile);
    }
    // Kept as one widget so that refreshState() can show or hide the header and the tiles
    // together; they appear only for the roll stock.
    m_rollStep = rollStep;
    column->addWidget(rollStep);

    // 2: the extra details.
    column->addWidget(stepHeader(QStringLiteral("2"), QStringLiteral("Extra details (optional)"), body));
    auto* fields = new QFrame(body);
    fields->setObjectName(QStringLiteral("inventoryLabelsFields"));
    fields->setStyleSheet(QStringLiteral("#inventoryLabelsFields { background: %1; border: 1px solid %2; "
                                         "border-radius: %3px; }")
                              .arg(colourName(theme::Role::Surface), colourName(theme::Role::Line))
                              .arg(theme::radius::card));
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                                    theme::spacing::md);
    fieldColumn->setSpacing(theme::spacing::xs);
    // Each field gets a row with its check box and a note. Both are kept by field, and
    // refreshState() shows the note only on rows that will not fit the chosen stock.
    for (InventoryLabelDetailField field : kInventoryLabelDetailFields) {
        const QString name = inventoryLabelDetailFieldName(field);
        auto* row = new QWidget(fields);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(inventoryLabelDetailFieldLabel(field), row);
        box->setObjectName(QStringLiteral("inventoryLabelsField-") + name);
        box->setAccessibleName(inventoryLabelDetailFieldLabel(field));
        box->setFont(theme::uiFont(14));
        box->setCursor(Qt::PointingHandCursor);
        rowLayout->addWidget(box);
        auto* note =
            themedLabel(QStringLiteral("Won't fit on this stock"), theme::monoFont(11),
                        theme::Role::SecondAccent, row, QStringLiteral("inventoryLabelsFieldNote-") + name);
        note->setWordWrap(false);
        rowLayout->addWidget(note);
        rowLayout->addStretch(1);
        m_fieldBoxes[field] = box;
        m_fieldNotes[field] = note;
        // The box has already flipped itself when this arrives. toggleDetailField() goes by
        // m_choices instead, and the refresh after it puts the box in line with the outcome.
        connect(box, &QCheckBox::clicked, this, [this, field] { toggleDetailField(field); });
        fieldColumn->addWidget(row);
    }
    m_fieldsLine = themedLabel({}, theme::monoFont(12), theme::Role::MutedText, fields,
                               QStringLiteral("inventoryLabelsFieldsLine"));
    fieldColumn->addSpacing(theme::spacing::xs);
    fieldColumn->addWidget(m_fieldsLine);
    m_costNote = themedLabel(kInventoryLabelsCostExplanation, theme::uiFont(13), theme::Role::MutedText,
                             fields, QStringLiteral("inventoryLabelsCostNote"));
    fieldColumn->addWidget(m_costNote);
    column->addWidget(fields);

    // 3: the pieces.
    column->addWidget(stepHeader(QStringLiteral("3"), QStringLiteral("Choose items"), body));
    auto* segments = new QWidget(body);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto* modeGroup = new QButtonGroup(segments);
    // The order here is the order on screen, and the corner rounding below depends on it: all must
    // stay first and individual last.
    const std::pair<InventoryLabelSelectionMode, QString> modes[] = {
        {InventoryLabelSelectionMode::all, QStringLiteral("All")},
        {InventoryLabelSelectionMode::range, QStringLiteral("Range")},
        {InventoryLabelSelectionMode::individual, QStringLiteral("Select")}};
    for (const auto& [mode, text] : modes) {
        auto* button = new QPushButton(text, segments);
        button->setObjectName(QStringLiteral("inventoryLabelsMode") + text);
        button->setAccessibleName(text);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        const bool first = mode == InventoryLabelSelectionMode::all;
        const bool last = mode == InventoryLabelSelectionMode::individual;
        // Each arg() call fills the lowest placeholders still open, so the calls must follow the
        // numbering. %4 rounds the left corners and %5 the right: the first segment gets the
        // radius and 0, the middle one 0 and 0, the last one 0 and the radius. Together the three
        // look like one bar.
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 0; "
                "border-top-left-radius: %4px; border-bottom-left-radius: %4px; "
                "border-top-right-radius: %5px; border-bottom-right-radius: %5px; padding: 10px 0; "
                "font-size: 14px; font-weight: 600; }"
                "QPushButton:checked { background: %6; color: %7; border-color: %6; }"
                "QPushButton:focus { border-color: %6; }")
                .arg(colourName(theme::Role::Field), colourName(theme::Role::Text),
                     colourName(theme::Role::Line))
                .arg(first ? theme::radius::field : 0)
                .arg(last ? theme::radius::field : 0)
                .arg(colourName(theme::Role::Accent), colourName(theme::Role::Background)));
        modeGroup->addButton(button);
        m_modeButtons[mode] = button;
        connect(button, &QPushButton::clicked, this, [this, mode] { setMode(mode); });
        segmentRow->addWidget(button, 1);
    }
    column->addWidget(segments);

    m_allLine = themedLabel({}, theme::monoFont(13), theme::Role::MutedText, body,
                            QStringLiteral("inventoryLabelsAllLine"));
    column->addWidget(m_allLine);

    auto* range = new QWidget(body);
    auto* rangeRow = new QHBoxLayout(range);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    rangeRow->setSpacing(theme::spacing::md);
    // Builds a captioned input bound to one of the texts in m_choices. The handler keeps a
    // reference to that text beyond this call, so the argument must be a member that lives as long
    // as the screen, not a local.
    const auto rangeField = [&](const QString& caption, const QString& key, QString& text) {
        auto* box = new QWidget(range);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(theme::spacing::xs);
        auto* label = themedLabel(caption, theme::monoFont(11), theme::Role::MutedText, box);
        boxColumn->addWidget(label);
        // Starts from the remembered text, so a rebuild of the page does not lose what was typed.
        auto* edit = new QLineEdit(text, box);
        edit->setObjectName(key);
        edit->setAccessibleName(caption);
        // Only a hint for on-screen keyboards. Other characters can still be typed, so the text is
        // kept raw in m_choices.
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        label->setBuddy(edit);
        boxColumn->addWidget(edit);
        // textEdited reports typing only and stays silent when code sets the text, so a refresh
        // cannot trigger itself through it.
        connect(edit, &QLineEdit::textEdited, this, [this, &text](const QString& typed) {
            text = typed;
            refreshState();
        });
        rangeRow->addWidget(box, 1);
        return edit;
    };
    m_from = rangeField(QStringLiteral("From inventory #"), QStringLiteral("inventoryLabelsFrom"),
                        m_choices.fromText);
    m_through = rangeField(QStringLiteral("Through inventory #"), QStringLiteral("inventoryLabelsThrough"),
                           m_choices.throughText);
    m_rangeFields = range;
    column->addWidget(range);

    auto* picker = new QWidget(body);
    auto* pickerColumn = new QVBoxLayout(picker);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    if (m_labels.empty()) {
        pickerColumn->addWidget(themedLabel(QStringLiteral("No numbered items are available."),
                                            theme::uiFont(14), theme::Role::MutedText, picker,
                                            QStringLiteral("inventoryLabelsNoPieces")));
    } else {
        // The model reports a toggled row through the callback and leaves the set of picked ids to
        // the screen, which hands it back with setSelected() in refreshState(). It belongs to the
        // picker and goes away with it.
        auto* model = new LabelPieceModel([this](const QString& id) { togglePiece(id); }, picker);
        model->setLabels(m_labels, m_choices.selectedIds);
        m_pieces = model;
        auto* list = new QListView(picker);
        list->setObjectName(QStringLiteral("inventoryLabelsPieces"));
        list->setAccessibleName(QStringLiteral("Numbered items"));
        list->setModel(model);
        // Lets the view measure one row for the whole list, which holds only while all rows have
        // the same height.
        list->setUniformItemSizes(true);
        list->setFont(theme::uiFont(14));
        list->setTextElideMode(Qt::ElideRight);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setStyleSheet(
            QStringLiteral(
                "QListView { background: %1; border: 1px solid %2; border-radius: %3px; padding: 4px; "
                "color: %4; } QListView::item { padding: 4px 6px; }"
                "QListView::indicator { width: 16px; height: 16px; border: 1px solid %5; "
                "border-radius: 4px; background: %6; }"
                "QListView::indicator:checked { background: %7; border-color: %7; "
                "image: url(:/dadav/icons/check.svg); }")
                .arg(colourName(theme::Role::Surface), colourName(theme::Role::Line))
                .arg(theme::radius::field)
                .arg(colourName(theme::Role::Text), colourName(theme::Role::MutedText),
                     colourName(theme::Role::Field), colourName(theme::Role::Accent)));
        // sizeHintForRow() gives -1 when it has no row to measure, hence the fallback of 32.
        const int rowHeight = list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : 32;
        // Short lists are shown whole and long ones scroll. With rows of 32 pixels, 5 pieces need
        // 5 * 32 + 12 = 172, while 20 would need 652 and are held at 360.
        list->setFixedHeight(std::min(kPickerMaxHeight, rowHeight * static_cast<int>(m_labels.size()) + 12));
        pickerColumn->addWidget(list);
    }
    m_picker = picker;
    column->addWidget(picker);

    // 4: preview and print.
    column->addWidget(stepHeader(QStringLiteral("4"), QStringLiteral("Preview and print"), body));
    m_summary = themedLabel({}, theme::monoFont(15, QFont::Bold), theme::Role::Text, body,
                            QStringLiteral("inventoryLabelsSummary"));
    column->addWidget(m_summary);
    m_preview = new LabelSheetPreview(body);
    m_preview->setObjectName(QStringLiteral("inventoryLabelsPreview"));
    column->addWidget(m_preview);
    // Takes the place of the preview when nothing is selected; refreshState() shows exactly one of
    // the two.
    m_nothingSelected =
        themedLabel(QStringLiteral("Choose at least one numbered item to print."), theme::uiFont(14),
                    theme::Role::MutedText, body, QStringLiteral("inventoryLabelsNothingSelected"));
    m_nothingSelected->setAlignment(Qt::AlignCenter);
    m_nothingSelected->setMinimumHeight(96);
    m_nothingSelected->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px dashed %3; "
                                                    "border-radius: %4px;")
                                         .arg(colourName(theme::Role::MutedText),
                                              colourName(theme::Role::Surface), colourName(theme::Role::Line))
                                         .arg(theme::radius::card));
    column->addWidget(m_nothingSelected);
    QLabel* advice = nullptr;
    column->addWidget(notice(Icon::Straighten, advice, QStringLiteral("inventoryLabelsAdvice"), body));
    // Left empty here, since the advice depends on both stock and printer and is filled in by
    // refreshState().
    m_advice = advice;

    auto* print = new QPushButton(body);
    print->setObjectName(QStringLiteral("inventoryLabelsPrint"));
    print->setCursor(Qt::PointingHandCursor);
    print->setIconSize(QSize(20, 20));
    print->setMinimumHeight(48);
    // Both buttons start the same coroutine and differ only in the action. It catches failures of
    // making, printing and sharing itself; the text here goes with whatever still escapes it.
    connect(print, &QPushButton::clicked, this,
            [this] { runDetached(withPdf(Action::Print), kInventoryLabelsPrepareFailed); });
    // refreshState() takes a set m_print as the sign that the page is complete, so nothing may
    // call it between here and the end of this method.
    m_print = print;
    column->addWidget(print);
    auto* share = new QPushButton(body);
    share->setObjectName(QStringLiteral("inventoryLabelsShare"));
    share->setProperty(theme::kVariantProperty, QStringLiteral("outlined"));
    share->setCursor(Qt::PointingHandCursor);
    share->setMinimumHeight(48);
    connect(share, &QPushButton::clicked, this,
            [this] { runDetached(withPdf(Action::Share), kInventoryLabelsPrepareFailed); });
    m_share = share;
    column->addWidget(share);
    column->addStretch(1);
    // Dereferences the first map entry, so there must be at least one label stock.
    setTabOrder(refresh, m_stockTiles.begin()->second);
}

// Worked out anew from the labels and the choices on every call. The preview and the PDF both
// start from it, so they show the same pieces.
std::vector<InventoryLabelItem> InventoryLabelsScreen::selection() const {
    return inventoryLabelSelection(m_labels, m_choices);
}

// Brings the widgets into line with m_choices, m_labels and m_busy without creating new ones. It
// changes none of these, so calling it more often than needed does no harm.
void InventoryLabelsScreen::refreshState() {
    // The loading and error pages have none of the widgets below. A print run that ends while one
    // of them is showing still calls this method.
    if (!m_print)
        return;
    const InventoryLabelFormat stock = m_choices.stock;
    const bool roll = stock == InventoryLabelFormat::roll50x30;
    // The checked button of an exclusive group ignores setChecked(false) and is cleared when
    // another one takes the check. The loop therefore comes out right whatever the order of the
    // tiles.
    for (auto& [each, tile] : m_stockTiles)
        tile->setChecked(each == stock);
    m_rollStep->setVisible(roll);
    for (auto& [each, tile] : m_printerTiles)
        tile->setChecked(each == m_choices.printer);

    // The checked fields themselves are not trimmed to the stock. A field that does not fit keeps
    // its check in m_choices and can count again after a switch to another stock.
    const InventoryLabelFieldChecklist checklist =
        inventoryLabelFieldChecklist(m_choices.checkedFields, stock);
    for (const InventoryLabelFieldRow& row : checklist.rows) {
        QCheckBox* box = m_fieldBoxes[row.field];
        box->setChecked(row.checked);
        box->setEnabled(row.enabled);
        box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; } QCheckBox:disabled { color: %2; }")
                               .arg(colourName(row.wontFit ? theme::Role::SecondAccent : theme::Role::Text),
                                    colourName(theme::Role::MutedText)));
        m_fieldNotes[row.field]->setVisible(row.wontFit);
    }
    m_fieldsLine->setText(checklist.countLine);
    setTone(*m_fieldsLine, checklist.countLineWarns ? theme::Role::SecondAccent : theme::Role::MutedText);
    m_costNote->setVisible(checklist.explainsCost);

    const InventoryLabelSelectionMode mode = m_choices.mode;
    for (auto& [each, button] : m_modeButtons)
        button->setChecked(each == mode);
    m_allLine->setVisible(mode == InventoryLabelSelectionMode::all);
    m_allLine->setText(inventoryLabelsAllLine(static_cast<int>(m_labels.size())));
    m_rangeFields->setVisible(mode == InventoryLabelSelectionMode::range);
    // The empty text stands for an input left blank, so the placeholders show the bounds that
    // apply when nothing is typed. Without a bound the placeholder stays empty.
    const auto low = inventoryLabelRangeBound({}, m_labels, true);
    const auto high = inventoryLabelRangeBound({}, m_labels, false);
    m_from->setPlaceholderText(low ? QString::number(*low) : QString());
    m_through->setPlaceholderText(high ? QString::number(*high) : QString());
    m_picker->setVisible(mode == InventoryLabelSelectionMode::individual);
    // No model has been set as long as no page with numbered pieces was built.
    if (m_pieces)
        m_pieces->setSelected(m_choices.selectedIds);

    const std::vector<InventoryLabelItem> selected = selection();
    const int count = static_cast<int>(selected.size());
    // The page count comes from paginating the actual selection, so it follows both the pieces and
    // the stock.
    const int pages = static_cast<int>(paginateInventoryLabels(selected, stock).size());
    m_summary->setText(inventoryLabelsSummary(count, pages, stock));
    m_preview->setVisible(!selected.empty());
    m_nothingSelected->setVisible(selected.empty());
    // Takes the same effective fields that withPdf() hands to the PDF builder, so both show the
    // same details.
    m_preview->show(selected, stock, effectiveInventoryDetailFields(m_choices.checkedFields, stock));
    m_advice->setText(inventoryLabelsAdvice(stock, m_choices.printer));

    // One condition for both buttons: something is selected and no run is under way.
    const bool ready = !selected.empty() && !m_busy;
    m_print->setText(m_busy ? QStringLiteral("Preparing labels\u2026") : inventoryLabelsPrintText(count));
    m_print->setAccessibleName(m_print->text());
    // The icon is a finished picture, so its colour has to be picked here to match the enabled or
    // disabled button.
    const QColor onAccent =
        ready ? theme::color(theme::Role::Background) : theme::color(theme::Role::MutedText);
    m_print->setIcon(m_busy ? spinnerIcon(onAccent) : printerIcon(onAccent));
    m_print->setEnabled(ready);
    m_share->setText(inventoryLabelsShareText(stock));
    m_share->setAccessibleName(m_share->text());
    m_share->setEnabled(ready);
}

// The screen is updated before the write, so the choice takes effect even if it cannot be stored.
// Checked fields are left alone, though fewer may fit on the new stock.
void InventoryLabelsScreen::selectFormat(InventoryLabelFormat stock) {
    m_choices.stock = stock;
    refreshState();
    store([stock](Preferences& p) {
        p.setString(kInventoryLabelsFormatKey, inventoryLabelFormatDetails(stock).storedValue);
    });
}

// The printer is kept when another stock is chosen, so it is still set on coming back to the roll.
void InventoryLabelsScreen::selectRollPrinter(InventoryRollPrinter printer) {
    m_choices.printer = printer;
    refreshState();
    store([printer](Preferences& p) {
        p.setString(kInventoryLabelsRollPrinterKey, inventoryRollPrinterName(printer));
    });
}

// erase() returns how many entries it removed, so a checked field is unchecked in the condition
// itself, and that works on every stock. Checking is limited by the number of checked fields,
// including ones that do not fit. With 4 checked and room for 2, a new check is refused until 3
// have been removed.
void InventoryLabelsScreen::toggleDetailField(InventoryLabelDetailField field) {
    if (!m_choices.checkedFields.erase(field)) {
        // An unchecked row takes a check only while there is room on the stock.
        if (static_cast<int>(m_choices.checkedFields.size()) >=
            inventoryLabelDetailCapacity(m_choices.stock)) {
            // Nothing changed in m_choices, but the clicked box has already flipped itself; the
            // refresh takes that check back.
            refreshState();
            return;
        }
        m_choices.checkedFields.insert(field);
    }
    refreshState();
    // Stores the whole set after each change, not the single field, so an empty list is written
    // once the last check is gone.
    const QStringList names = inventoryLabelDetailFieldNames(m_choices.checkedFields);
    store([names](Preferences& p) { p.setStringList(kInventoryLabelsDetailFieldsKey, names); });
}

// The range texts and the picked pieces stay as they are, so switching back to a mode finds its
// earlier input. The mode itself is not stored.
void InventoryLabelsScreen::setMode(InventoryLabelSelectionMode mode) {
    m_choices.mode = mode;
    refreshState();
}

// Called by the piece model. The set changes at once and only the redraw waits for the event loop.
// Several toggles in a row may queue several refreshes, each of which reads the state of that
// moment. Qt drops the queued call if the screen is destroyed first.
void InventoryLabelsScreen::togglePiece(const QString& id) {
    if (!m_choices.selectedIds.erase(id))
        m_choices.selectedIds.insert(id);
    // Deferred: the view is still inside its own setData call.
    QMetaObject::invokeMethod(
        this, [this] { refreshState(); }, Qt::QueuedConnection);
}

QRect InventoryLabelsScreen::anchor() const {
    // Falls back to the whole screen while there is no share button, as on the loading and error
    // pages. The cast gives both branches the same type.
    return shareAnchor(m_share ? *static_cast<const QWidget*>(m_share.data()) : *this);
}

// Carries one print or share through to its message. With made given, as by the action in the
// snack bar, it uses those bytes and their count and builds nothing; otherwise it builds from the
// current selection. A call with nothing to print, or during another run, returns without a sign.
QCoro::Task<void> InventoryLabelsScreen::withPdf(Action action, std::optional<MadeLabels> made) {
    const std::vector<InventoryLabelItem> selected = made ? std::vector<InventoryLabelItem>{} : selection();
    if ((!made && selected.empty()) || m_busy)
        co_return;
    // The screen can be destroyed during any await below. The coroutine therefore works from
    // locals in its own frame and tests self before it touches the screen again. The container
    // outlives the screen, so a reference to it is enough.
    QPointer<InventoryLabelsScreen> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<Haptics> haptics = m_haptics;
    // A copy, because the builder must stay alive while its task runs, even when the screen and
    // its options are gone.
    const InventoryLabelsOptions options = m_options;
    // Stock and printer are read once. The tiles stay usable during a run, and reading them again
    // later could pair a PDF for one stock with the page format of another.
    const InventoryLabelFormat stock = m_choices.stock;
    const InventoryRollPrinter printer = m_choices.printer;
    const int count = made ? made->count : static_cast<int>(selected.size());
    if (haptics)
        haptics->selectionClick();
    // Set before the first await, so a second click finds the flag and returns. The refresh
    // disables both buttons and shows the waiting text.
    m_busy = true;
    refreshState();
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and
    // reported after the try block.
    std::exception_ptr failure;
    // Why the labels, made, could not be printed.
    std::optional<QString> unprinted;
    QByteArray bytes;
    try {
        if (made)
            bytes = made->bytes;
        else
            bytes = co_await options.buildPdf(effectiveInventoryDetailFields(m_choices.checkedFields, stock),
                                              stock, selected, printer);
        // With the screen gone there is no parent for a dialog and no flag to reset, so the
        // finished PDF is dropped.
        if (!self)
            co_return;
        if (action == Action::Print) {
            const auto printing = container.read(pdfPrintServiceProvider);
            // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
            PdfPrintJob job{inventoryLabelsJobName(stock), inventoryLabelPdfPageFormat(stock, printer),
                            bytes};
            // This inner try takes only PdfPrintError, where the PDF exists and can still be
            // saved. Other exceptions pass to the outer handler and are reported as a failed
            // preparation.
            try {
                // A cancelled dialog is no failure: the member chose not to print.
                (void)co_await printing->printPdf(self, std::move(job));
            } catch (const PdfPrintError& error) {
                unprinted = QString::fromUtf8(error.what());
            }
        } else {
            // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
            ShareFileRequest request{inventoryLabelsFileName(count), {}, self->anchor(), bytes};
            co_await shareDocument(self, container, std::move(request));
        }
        // Uses the local copy, since the screen may have closed during the dialog. The result of
        // printPdf() is discarded, so a cancelled dialog gets this feedback too.
        if (haptics && !unprinted)
            haptics->heavyImpact();
    } catch (...) {
        failure = std::current_exception();
    }
    // Another await, so the blocks below test self once more before showing anything. failure and
    // unprinted are told apart there because only the second leaves something to save.
    if ((failure || unprinted) && haptics)
        co_await haptics->error();
    if (failure && self)
        showSnackBar(self, SnackBarRequest{.text = kInventoryLabelsPrepareFailed + failureText(failure)});
    if (unprinted && self) {
        // The labels are made: the bar keeps them at hand until the member saves or dismisses them.
        const MadeLabels kept{bytes, count};
        // The action holds its own copy of the bytes and the count, so saving gives the same
        // labels even if the choices have changed since. It goes through withPdf() as a share,
        // which skips the build, and does nothing once the screen is gone.
        showSnackBar(self, SnackBarRequest{.text = kPrintingUnavailablePrefix + *unprinted,
                                           .duration = SnackBarRequest::kUntilDismissed,
                                           .actionLabel = kSaveUnprintedPdf,
                                           .onAction = [self, kept] {
                                               if (self)
                                                   runDetached(self->withPdf(Action::Share, kept),
                                                               kInventoryLabelsPrepareFailed);
                                           }});
    }
    if (self) {
        // Reached after success, failure and cancellation alike; the early return above needs no
        // reset because the screen no longer exists. No await lies between showing the bar and
        // this line, so its action does not find the flag still set by this run.
        self->m_busy = false;
        self->refreshState();
    }
}

// Awaits the refresh and speaks up only when it reports that it was incomplete. A changed list
// reaches the page through the constructor's listener, so nothing is redrawn here. An exception is
// left to runDetached().
QCoro::Task<void> InventoryLabelsScreen::runRefresh() {
    QPointer<InventoryLabelsScreen> self(this);
    // Copied into the coroutine so that the callback outlives the screen if that closes during the
    // await.
    const auto refresh = m_options.refresh;
    const bool complete = co_await refresh();
    if (!complete && self)
        showVaultRefreshFailure(QPointer<QWidget>(self.data()));
}

} // namespace dadav
