// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/vault_sheets.h"

#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/labels/labels_providers.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/icons.h"
#include "shared/section_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the bottom sheets for adding an item, filtering by label and managing sub-vaults, plus
// the dialog that asks for a sub-vault name. The add sheet closes with the tapped row's route as
// its result, and the awaiting coroutine hands that route to the caller's callback. The label
// filter returns nothing: each tick goes straight to the screen controller, whose state the rows
// are then rebuilt from. The sub-vault manager starts a separate coroutine per button, which
// writes through the repository, invalidates the affected providers and then closes the sheet.
const QColor kSheetCyan(0x00, 0xE5, 0xFF);
const QColor kSheetMuted(0x8A, 0x90, 0x9C);
const QColor kSheetRed(0xFF, 0x52, 0x52);

// Compile-time form of an add option, held as plain UTF-8 literals so the table below needs no
// QString at start-up. `showAddSheet` converts each entry to the `AddSheetOption` that the rows
// work with.
struct AddOption {
    Icon icon;
    const char* title;
    const char* subtitle;
    const char* route;
};

// Replaces the usual subtitle while offline. Only the option that gets this text stays enabled
// without a connection.
const char* const kWorksOffline = "Works offline \u2014 saves now and syncs later";

// Table order is display order, and it also fixes the object names: the first entry becomes
// `addOption-1`, the last `addOption-7`. Moving an entry renames the rows after it.
const AddOption kAddOptions[] = {
    {Icon::Camera, "Identify by photo", "Snap an EDC item or its box \u2014 AI fills it in \u00B7 1 credit",
     "/vault/identify"},
    {Icon::Notes, "Describe it", "Type what you know \u2014 AI drafts the fields \u00B7 1 credit",
     "/vault/describe"},
    {Icon::Inventory, "Rapid intake", "Scan a whole box \u2014 barcodes or photos", "/vault/intake"},
    {Icon::QrScanner, "Scan barcode", "UPC / EAN lookup \u00B7 free", "/vault/barcode"},
    {Icon::MenuBookOutlined, "Search catalog", "Find a known model \u2014 we fill the specs \u00B7 free",
     "/vault/new?catalog=1"},
    {Icon::Link, "Import from URL", "Paste a product link \u00B7 2 credits", "/vault/new?import=url"},
    {Icon::EditOutlined, "Enter manually", "Choose an item type and fill in its details", "/vault/new"},
};

// Sets both roles because labels draw their text with WindowText and push buttons with ButtonText.
// Starting from the widget's own palette leaves its other colours as they were.
void colourText(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget.setPalette(palette);
}

// Feedback is optional here: a null container, an empty provider value or a standard exception
// while reading or playing ends in silence, so a tap or an opening sheet is never stopped by it.
// `play` is a member pointer, which lets one helper serve the different effects.
void playHaptic(ProviderContainer* container, void (Haptics::*play)()) {
    if (!container)
        return;
    try {
        if (const auto haptics = container->read(hapticsProvider))
            (haptics.get()->*play)();
    } catch (const std::exception&) {
    }
}

// One row of the add sheet: a tile with the glyph, the title over the subtitle and a chevron.
class AddOptionRow final : public QPushButton {
public:
    // Leaves the tile and the subtitle empty. `setOnline` fills both, so it has to be called once
    // before the row is shown.
    AddOptionRow(int number, const AddSheetOption& option, QWidget* parent)
        : QPushButton(parent)
        , m_option(option) {
        setObjectName(QStringLiteral("addOption-%1").arg(number));
        setAccessibleName(option.title);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(64);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::lg,
                                theme::spacing::sm);
        row->setSpacing(theme::spacing::lg);
        m_tile = new QLabel(this);
        m_tile->setFixedSize(44, 44);
        m_tile->setAlignment(Qt::AlignCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(theme::spacing::xxs);
        m_title = new QLabel(option.title, this);
        m_title->setFont(theme::uiFont(15, QFont::DemiBold));
        m_subtitle = new QLabel(this);
        m_subtitle->setFont(theme::uiFont(12));
        m_subtitle->setWordWrap(true);
        colourText(*m_subtitle, kSheetMuted);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        auto* chevron = new QLabel(this);
        chevron->setPixmap(iconPixmap(Icon::ChevronRight, kSheetMuted, 20, devicePixelRatioF()));
        row->addWidget(m_tile);
        row->addLayout(texts, 1);
        row->addWidget(chevron);
        // The labels cover most of the button. Letting mouse events through them makes a press on
        // the text or the glyph count as a press on the row.
        for (QLabel* label : {m_tile, m_title, m_subtitle, chevron})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Derives the whole look of the row from one flag and may be called again at each change. With
    // an offline subtitle the row stays enabled, and offline it shows that text; without one it is
    // disabled offline and reads "Needs a connection". Online, both kinds show their normal
    // subtitle.
    void setOnline(bool online) {
        // The presence of the offline subtitle is itself the marker for "works offline"; there is
        // no separate flag to keep in step.
        const bool needsConnection = !m_option.offlineSubtitle;
        const bool enabled = online || !needsConnection;
        setEnabled(enabled);
        QString subtitle = m_option.subtitle;
        if (!needsConnection && !online)
            subtitle = *m_option.offlineSubtitle;
        else if (!enabled)
            subtitle = QStringLiteral("Needs a connection");
        m_subtitle->setText(subtitle);
        // The description repeats the visible subtitle, so a screen reader also learns why a row
        // is disabled.
        setAccessibleDescription(subtitle);
        const QColor tone = enabled ? kSheetCyan : kSheetMuted;
        m_tile->setPixmap(iconPixmap(m_option.icon, tone, 22, devicePixelRatioF()));
        m_tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                                  .arg(theme::color(theme::Role::Field).name()));
        colourText(*m_title, enabled ? theme::color(theme::Role::Text) : kSheetMuted);
    }

protected:
    // Does not call the base class, so no button face is drawn; the child labels paint the content
    // over the wash. A disabled row gets no wash, as it cannot be chosen.
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() || !isEnabled())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), theme::color(theme::Role::Field, 0.5));
    }

private:
    AddSheetOption m_option;
    QLabel* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; margin: 0 16px;").arg(theme::color(theme::Role::Line).name()));
    return line;
}

// Makes the padded column shared by the sheets. The widget is returned without a parent, for the
// caller to pass on to the modal sheet, while `layout` receives the column that the widget owns.
QWidget* sheetColumn(const QString& key, QVBoxLayout** layout) {
    auto* content = new QWidget;
    content->setObjectName(key);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                               theme::spacing::lg);
    column->setSpacing(theme::spacing::sm);
    *layout = column;
    return content;
}

} // namespace

// --- add sheet ---------------------------------------------------------------------------------

QCoro::Task<void> showAddSheet(QWidget* context, ProviderContainer& container,
                               std::function<void(const QString&)> go) {
    // The literals are turned into an owned list, which is moved into the general sheet below.
    std::vector<AddSheetOption> options;
    for (const AddOption& option : kAddOptions) {
        const QString route = QString::fromUtf8(option.route);
        // The route is compared as a whole, so "/vault/new" gets the offline text but
        // "/vault/new?catalog=1" and "/vault/new?import=url" do not, and those two are disabled
        // offline.
        options.push_back({option.icon, QString::fromUtf8(option.title), QString::fromUtf8(option.subtitle),
                           route,
                           route == u"/vault/new" ? std::optional<QString>(QString::fromUtf8(kWorksOffline))
                                                  : std::nullopt});
    }
    co_await showAddOptionsSheet(context, container, QStringLiteral("addSheet"),
                                 QStringLiteral("Add to Vault"), std::move(options), std::move(go));
}

// Strings, options and callback are taken by value, so they live in the coroutine frame while the
// sheet is open. `container` is only a reference and is used by the click handlers, so it must
// outlive the sheet.
QCoro::Task<void> showAddOptionsSheet(QWidget* context, ProviderContainer& container, QString key,
                                      QString caption, std::vector<AddSheetOption> options,
                                      std::function<void(const QString&)> go) {
    playHaptic(&container, &Haptics::mediumImpact);
    QVBoxLayout* column = nullptr;
    QWidget* content = sheetColumn(key, &column);
    column->addWidget(new SectionLabel(caption, content));
    std::vector<AddOptionRow*> rows;
    int number = 1;
    for (const AddSheetOption& option : options) {
        // A divider goes before each row but the first: three options give two dividers, and none
        // trails the last row.
        if (number > 1)
            column->addWidget(divider(content));
        auto* row = new AddOptionRow(number, option, content);
        const QString route = option.route;
        // The click only closes the sheet with the route as its result. Navigation waits until the
        // await below resumes, so it does not start from inside the button's signal. The route is
        // copied because `option` refers to the loop's element.
        QObject::connect(row, &QPushButton::clicked, row, [row, route, &container] {
            playHaptic(&container, &Haptics::selectionClick);
            if (ModalOverlay* sheet = ModalOverlay::of(row))
                sheet->finish(route);
        });
        column->addWidget(row);
        rows.push_back(row);
        ++number;
    }
    // Rows keep their own heights; any height the sheet gives beyond them stays below the last.
    column->addStretch(1);
    // Captures the row pointers by value, since the listener below keeps its own copy of this
    // function. The rows are children of `content`, so the pointers are good for as long as that
    // widget exists.
    const auto follow = [rows](bool online) {
        for (AddOptionRow* row : rows)
            row->setOnline(online);
    };
    // Assumes a connection if the state cannot be read, which leaves the options usable instead of
    // disabling them on a failed lookup.
    bool online = true;
    try {
        online = container.read(isOnlineProvider);
    } catch (const std::exception&) {
    }
    // This first call gives the rows their subtitles and tiles; the listener then handles later
    // changes.
    follow(online);
    container.listen(content, isOnlineProvider, [follow](const auto&, bool now) { follow(now); });
    const ModalResult chosen = co_await showModalBottomSheet(context, content);
    // A sheet dismissed without a choice yields no value, and then nothing is called. An empty
    // `go` is tolerated as well.
    if (chosen && go)
        go(chosen->toString());
}

// --- label filter ------------------------------------------------------------------------------

namespace {

// One label: its colour dot, name and count, and the box at the end; the whole row is the target.
constexpr int kLabelRowHeight = 40;

// A checkable button whose check box is only a picture of its state. The box gets no mouse events
// and takes no focus, so the button alone is toggled. The row does not update the box after a
// toggle; the sheet replaces the row with one built from the new state.
class LabelFilterRow final : public QPushButton {
public:
    LabelFilterRow(const KnifeLabel& label, int count, bool ticked, QWidget* parent)
        : QPushButton(parent) {
        setObjectName(QStringLiteral("labelFilter-") + label.id);
        setAccessibleName(label.name);
        setCheckable(true);
        // Set before the sheet connects to `toggled`, so building a row that is already ticked
        // does not count as a user's change.
        setChecked(ticked);
        setFlat(true);
        setMinimumHeight(kLabelRowHeight);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(theme::spacing::sm, 0, theme::spacing::sm, 0);
        row->setSpacing(theme::spacing::md);
        auto* dot = new QLabel(this);
        dot->setFixedSize(10, 10);
        // A radius of 5 on a 10 by 10 label gives a circle. `name()` yields the #RRGGBB form, so
        // any alpha in the label's colour is dropped.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;")
                               .arg(QColor::fromRgba(resolveLabelColor(label.color).argb).name()));
        auto* name = new QLabel(label.name, this);
        name->setFont(theme::uiFont(14));
        colourText(*name, theme::color(theme::Role::Text));
        auto* figure = new QLabel(QString::number(count), this);
        figure->setFont(theme::monoFont(12, QFont::Normal, true));
        colourText(*figure, kSheetMuted);
        m_box = new QCheckBox(this);
        m_box->setChecked(ticked);
        m_box->setFocusPolicy(Qt::NoFocus);
        m_box->setAccessibleName(label.name);
        if (ticked)
            m_box->setStyleSheet(QStringLiteral("QCheckBox::indicator:checked { background: #00E5FF; }"));
        row->addWidget(dot);
        row->addWidget(name, 1);
        row->addWidget(figure);
        row->addWidget(m_box);
        for (QWidget* part : {static_cast<QWidget*>(dot), static_cast<QWidget*>(name),
                              static_cast<QWidget*>(figure), static_cast<QWidget*>(m_box)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // A plain row: no button face, a light wash under the pointer.
    void paintEvent(QPaintEvent*) override {
        if (!underMouse())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), theme::color(theme::Role::Field, 0.5));
    }

private:
    QCheckBox* m_box = nullptr;
};

// Keeps fixed copies of the labels and counts, while the ticks are read from the controller at
// each redraw. The sheet holds no selection of its own, so there is nothing to commit when it
// closes.
class LabelFilterSheet final : public QWidget {
public:
    LabelFilterSheet(VaultScreenController& controller, std::vector<KnifeLabel> labels,
                     QHash<QString, int> counts)
        : m_controller(&controller)
        , m_labels(std::move(labels))
        , m_counts(std::move(counts)) {
        setObjectName(QStringLiteral("labelFilterSheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                                   theme::spacing::lg);
        column->setSpacing(theme::spacing::sm);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(QStringLiteral("Filter by label"), this);
        title->setFont(theme::uiFont(18, QFont::DemiBold));
        m_clear = new QPushButton(this);
        m_clear->setObjectName(QStringLiteral("labelFilterClear"));
        theme::setVariant(*m_clear, QStringLiteral("text"));
        m_clear->setCursor(Qt::PointingHandCursor);
        // Redraws at once, unlike a row's toggle, because this button is not among the widgets
        // that `redraw` replaces.
        connect(m_clear, &QPushButton::clicked, this, [this] {
            m_controller->clearLabelFilter();
            redraw();
        });
        header->addWidget(title, 1);
        header->addWidget(m_clear);
        column->addLayout(header);
        // Eight labels or fewer are shown without a search field, nine or more with one.
        // `m_search` stays null in the first case, which `redraw` has to allow for.
        if (m_labels.size() > 8) {
            m_search = new QLineEdit(this);
            m_search->setObjectName(QStringLiteral("labelFilterSearch"));
            m_search->setPlaceholderText(QStringLiteral("Find a label\u2026"));
            m_search->setAccessibleName(QStringLiteral("Find a label"));
            m_search->addAction(vaultSearchIcon(), QLineEdit::LeadingPosition);
            connect(m_search, &QLineEdit::textChanged, this, [this] { redraw(); });
            column->addWidget(m_search);
        }
        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_list = new QWidget(m_scroll);
        m_rows = new QVBoxLayout(m_list);
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(0);
        m_scroll->setWidget(m_list);
        column->addWidget(m_scroll);
        // Comes last because `redraw` uses the clear button, the scroll area and the row layout
        // created above.
        redraw();
    }

private:
    // Rebuilds the list from the controller's state and the search text. It runs after
    // construction, clearing, a search edit and a toggle, so it must cope with being called at any
    // of these points.
    void redraw() {
        const QStringList& active = m_controller->state().labelFilter;
        m_clear->setVisible(!active.isEmpty());
        m_clear->setText(QStringLiteral("Clear (%1)").arg(active.size()));
        // `takeAt` hands over the layout item but not its widget, so both are disposed of
        // separately; the stretch at the end has no widget. Old rows are hidden at once since
        // `deleteLater` keeps them until the event loop runs, and losing their object names keeps
        // a lookup by name from finding them instead of their replacements.
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->setObjectName(QString());
                widget->deleteLater();
            }
            delete item;
        }
        // Trimmed and lower-cased, as the label names are below, so " Ed" finds "Red". A search of
        // spaces alone becomes empty and shows the full list.
        const QString needle = m_search ? m_search->text().trimmed().toLower() : QString();
        int shown = 0;
        for (const KnifeLabel& label : m_labels) {
            if (!needle.isEmpty() && !label.name.toLower().contains(needle))
                continue;
            ++shown;
            m_rows->addWidget(row(label, active.contains(label.id)));
        }
        if (shown == 0) {
            auto* none = new QLabel(QStringLiteral("No labels match."), m_list);
            none->setObjectName(QStringLiteral("labelFilterNone"));
            colourText(*none, kSheetMuted);
            m_rows->addWidget(none);
        }
        m_rows->addStretch(1);
        // As tall as its rows; in a short window the sheet gives it less and it scrolls, the title,
        // "Clear" and the search staying in view.
        const int rowsHeight = std::max(shown, 1) * kLabelRowHeight;
        m_scroll->setMaximumHeight(rowsHeight);
        // The minimum is capped at three rows. Two matches give a fixed 80 pixels, while ten allow
        // up to 400 but can be squeezed to 120. Raising the cap would make the sheet demand more
        // height in a short window.
        m_scroll->setMinimumHeight(std::min(rowsHeight, 3 * kLabelRowHeight));
    }

    QWidget* row(const KnifeLabel& label, bool ticked) {
        auto* button = new LabelFilterRow(label, m_counts.value(label.id, 0), ticked, m_list);
        const QString id = label.id;
        // The tick follows `toggled`, from a click or from assistive technology's toggle alike.
        connect(button, &QPushButton::toggled, this, [this, id](bool ticked) {
            // Compares before acting because the controller's call flips the label: if its list
            // already agrees with the new tick, a further call would undo it.
            if (m_controller->state().labelFilter.contains(id) != ticked)
                m_controller->toggleLabel(id);
            // Queued so that the rebuild, which discards this very row, runs after its `toggled`
            // signal has returned. With `this` as the context, a pending call is dropped if the
            // sheet is destroyed first.
            QMetaObject::invokeMethod(
                this, [this] { redraw(); }, Qt::QueuedConnection);
        });
        return button;
    }

    QPointer<VaultScreenController> m_controller;
    std::vector<KnifeLabel> m_labels;
    QHash<QString, int> m_counts;
    QPushButton* m_clear = nullptr;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace

// Returns as soon as the sheet has been opened, without waiting for it. The controller is changed
// while the sheet is up, so the caller gets no result to apply.
void openLabelFilter(QWidget* context, VaultScreenController& controller, std::vector<KnifeLabel> labels,
                     QHash<QString, int> counts) {
    BottomSheet::open(context, new LabelFilterSheet(controller, std::move(labels), std::move(counts)));
}

// --- sub-vaults --------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> promptSubVaultName(QWidget* context, QString title, QString initial) {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("subVaultName"));
    field->setPlaceholderText(QStringLiteral("Sub-vault name"));
    field->setAccessibleName(QStringLiteral("Sub-vault name"));
    field->setMaxLength(kSubVaultNameLimit);
    field->setText(initial);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* counter = new QLabel(body);
    counter->setAlignment(Qt::AlignRight);
    colourText(*counter, kSheetMuted);
    const auto count = [counter, field] {
        counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(kSubVaultNameLimit));
    };
    // The initial text was set before the signal is connected, so the counter needs this one
    // direct call to start with the right figure.
    count();
    QObject::connect(field, &QLineEdit::textChanged, counter, count);
    // The field was created without a parent; adding it to this layout makes `body` its parent.
    column->addWidget(field);
    column->addWidget(counter);
    QPointer<QLineEdit> text(field);
    DialogContent content;
    content.title = title;
    content.body = body;
    content.buttons.push_back(
        DialogButton{QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), QVariant(false)});
    content.buttons.push_back(DialogButton{QStringLiteral("Save"), QStringLiteral("dialogConfirm"),
                                           QVariant(true), DialogButton::Kind::Filled});
    content.defaultButton = 1;
    QString typed;
    // The text is read as the dialog closes, before its widgets go.
    QObject::connect(field, &QLineEdit::textChanged, field, [&typed](const QString& now) { typed = now; });
    // The handler above only hears edits. Without this line, saving an untouched name would return
    // an empty string.
    typed = initial;
    const ModalResult answer = co_await showDadavDialog(context, std::move(content));
    // Dismissing the dialog gives no answer and Cancel gives false; both end here, and only Save
    // goes on.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return typed.trimmed();
}

namespace {

// The manager's rows; every action closes the sheet when it succeeded.
QCoro::Task<void> runSubVaultAction(QPointer<QWidget> sheet, ProviderContainer* container,
                                    QPointer<VaultScreenController> controller, QString action,
                                    SubVault subVault) {
    // Dialogs are opened over the window that holds the sheet, not over the sheet's content.
    QWidget* context = sheet ? sheet->window() : nullptr;
    try {
        auto repository = container->read(subVaultsRepositoryProvider);
        if (action == u"create") {
            const std::optional<QString> name =
                co_await promptSubVaultName(context, QStringLiteral("Create sub-vault"));
            // Leaving here skips the closing step at the end, so a cancelled or blank name returns
            // the user to the open manager.
            if (!name || name->isEmpty())
                co_return;
            co_await repository->create(*name);
            // Invalidated only once the repository call has finished; if that call throws, the
            // provider is left alone.
            container->invalidate(subVaultsProvider);
        } else if (action == u"rename") {
            const std::optional<QString> name =
                co_await promptSubVaultName(context, QStringLiteral("Rename sub-vault"), subVault.name);
            // An unchanged name causes no write. The prompt trims its text, so turning "Box" into
            // " Box " counts as unchanged too.
            if (!name || name->isEmpty() || *name == subVault.name)
                co_return;
            co_await repository->rename(subVault.id, *name);
            container->invalidate(subVaultsProvider);
        } else {
            const bool confirmed = co_await confirmDialog(
                context, QStringLiteral("Delete \u201C") + subVault.name + QStringLiteral("\u201D?"),
                QStringLiteral("Its items will return to Collection."), QStringLiteral("Delete"), false);
            if (!confirmed)
                co_return;
            co_await repository->remove(subVault.id);
            // The screen may have gone while the dialog or the removal was pending, hence the
            // check. The id is passed on so the controller learns which sub-vault no longer
            // exists.
            if (controller)
                controller->subVaultDeleted(subVault.id);
            container->invalidate(subVaultsProvider);
            // Deleting also moves the items back to the collection, so the item list is refreshed
            // here, which creating and renaming do not need.
            container->invalidate(vaultListProvider);
        }
    } catch (const std::exception&) {
        co_return; // the sheet stays open and says nothing
    }
    // Checked again because the user may have closed the sheet during the awaits above.
    if (sheet) {
        if (ModalOverlay* overlay = ModalOverlay::of(sheet))
            overlay->finish(QVariant());
    }
}

// Icon-only button, so the name is given both as tooltip and as accessible name; nothing visible
// would otherwise say what it does.
QToolButton* rowButton(const QString& key, const QString& name, Icon icon, const QColor& colour,
                       QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setIcon(makeIcon(icon, colour, 20));
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QCoro::Task<void> showSubVaultManager(QWidget* context, ProviderContainer& container,
                                      VaultScreenController& controller, std::vector<SubVault> subVaults) {
    playHaptic(&container, &Haptics::mediumImpact);
    QVBoxLayout* column = nullptr;
    QWidget* content = sheetColumn(QStringLiteral("subVaultManager"), &column);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Manage sub-vaults"), content);
    title->setFont(theme::uiFont(18, QFont::DemiBold));
    QToolButton* close = rowButton(QStringLiteral("subVaultManagerClose"), QStringLiteral("Close"),
                                   Icon::Close, theme::color(theme::Role::Text), content);
    QObject::connect(close, &QToolButton::clicked, content, [content] {
        if (ModalOverlay* sheet = ModalOverlay::of(content))
            sheet->finish(QVariant());
    });
    header->addWidget(title, 1);
    header->addWidget(close);
    column->addLayout(header);
    QPointer<QWidget> sheet(content);
    QPointer<VaultScreenController> owner(&controller);
    // A pointer because the handlers below capture with [=], which would try to copy the container
    // itself if they named the reference.
    ProviderContainer* providers = &container;
    for (const SubVault& subVault : subVaults) {
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(subVault.name, content);
        name->setFont(theme::uiFont(15));
        QToolButton* rename =
            rowButton(QStringLiteral("subVaultRename-") + subVault.id, QStringLiteral("Rename"),
                      Icon::EditOutlined, theme::color(theme::Role::Text), content);
        QToolButton* remove = rowButton(QStringLiteral("subVaultDelete-") + subVault.id,
                                        QStringLiteral("Delete"), Icon::Close, kSheetRed, content);
        // `subVault` is a reference to the loop's element, and [=] copies the object it refers to,
        // so each button keeps its own id and name. The task is dropped on purpose: the action
        // closes the sheet itself.
        QObject::connect(rename, &QToolButton::clicked, content, [=] {
            (void)runSubVaultAction(sheet, providers, owner, QStringLiteral("rename"), subVault);
        });
        QObject::connect(remove, &QToolButton::clicked, content, [=] {
            (void)runSubVaultAction(sheet, providers, owner, QStringLiteral("delete"), subVault);
        });
        row->addWidget(name, 1);
        row->addWidget(rename);
        row->addWidget(remove);
        column->addLayout(row);
    }
    auto* create = new QPushButton(QStringLiteral("+  Create sub-vault"), content);
    create->setObjectName(QStringLiteral("subVaultCreate"));
    create->setAccessibleName(QStringLiteral("Create sub-vault"));
    create->setCursor(Qt::PointingHandCursor);
    // The create branch never reads its sub-vault, so an empty one is passed.
    QObject::connect(create, &QPushButton::clicked, content, [=] {
        (void)runSubVaultAction(sheet, providers, owner, QStringLiteral("create"), SubVault{});
    });
    column->addWidget(create);
    // The result is ignored, as the actions do their own work. Waiting here lets the caller resume
    // once the manager has closed.
    co_await showModalBottomSheet(context, content);
}

} // namespace dadav
