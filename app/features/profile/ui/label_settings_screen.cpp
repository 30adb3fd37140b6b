// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/label_settings_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/labels/labels_providers.h"
#include "features/profile/label_settings_controller.h"
#include "features/profile/ui/label_color_swatches.h"
#include "features/profile/ui/settings_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/knife_label_chip.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the label catalogue as a list of rows above a form that adds a label, and passes what the
// member does to the controller. render() updates the form and the error text in place, while
// renderCatalogue() throws the list away and builds it again from the controller's state and the
// catalogue provider. A controller change runs both, the list one turn later; a catalogue change
// redraws the list alone. One name field serves whichever row is being edited and moves in and out
// of the rebuilt list. This helper copies the loaded labels for the controller, or gives an empty
// list when none are loaded.
std::vector<KnifeLabel> loadedLabels(ProviderContainer& container) {
    const auto catalogue = container.read(labelCatalogProvider);
    const auto* labels = catalogue.valueOrNull();
    return labels ? *labels : std::vector<KnifeLabel>{};
}

// Names as typed, each word starting with a capital.
void capitaliseWords(QLineEdit* input) {
    // textEdited fires for typing but not for setText(), so the correction below does not call
    // this handler again, and a name filled in by code stays as it is.
    QObject::connect(input, &QLineEdit::textEdited, input, [input](const QString& text) {
        QString out = text;
        // A letter counts as a word start at position 0 or after a space: "pocket knife" becomes
        // "Pocket Knife", while the "c" in "3cr" stays small.
        for (qsizetype i = 0; i < out.size(); ++i)
            if (out[i].isLetter() && (i == 0 || out[i - 1].isSpace()))
                out[i] = out[i].toUpper();
        if (out != text) {
            // setText() moves the cursor to the end, which would break typing in the middle of a
            // name. Each character is replaced by one character, so the old position still fits.
            const int cursor = input->cursorPosition();
            input->setText(out);
            input->setCursorPosition(cursor);
        }
    });
}

} // namespace

// Builds the fixed parts once: the bar, the slot for the list, the add form and the error line.
// The signals are connected after the widgets exist, and the two draw calls at the end show the
// first state without waiting for a change.
LabelSettingsScreen::LabelSettingsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_controller(new LabelSettingsController(container, this)) {
    setObjectName(QStringLiteral("label_settings_screen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The bar's own back arrow pops to the settings screen below.
    outer->addWidget(new FrostedAppBar(QStringLiteral("Labels"), this));
    CentredScroll scroll = centredScrollColumn(
        720, QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxxl),
        this);
    outer->addWidget(scroll.scroll, 1);
    QWidget* page = scroll.column->parentWidget();

    // Holds the list's place above the form, so that a rebuilt list lands in the same spot.
    m_catalogueHost = new QVBoxLayout;
    m_catalogueHost->setContentsMargins(0, 0, 0, 0);
    scroll.column->addLayout(m_catalogueHost);
    // Made once and owned by the screen, not by a row, so the typed text survives each rebuild of
    // the list. It stays hidden until a row is in edit mode.
    m_editName = new QLineEdit(this);
    m_editName->setObjectName(QStringLiteral("labels_edit_name"));
    m_editName->setAccessibleName(QStringLiteral("Label name"));
    m_editName->setPlaceholderText(QStringLiteral("Label name"));
    m_editName->setMaxLength(40);
    m_editName->hide();
    capitaliseWords(m_editName);

    const SettingsPanel form = settingsPanel(QStringLiteral("labels_create_form"), page);
    m_newName = new QLineEdit(form.panel);
    m_newName->setObjectName(QStringLiteral("labels_new_name"));
    m_newName->setAccessibleName(QStringLiteral("New label name"));
    m_newName->setPlaceholderText(QStringLiteral("New label name"));
    m_newName->setMaxLength(40);
    capitaliseWords(m_newName);
    form.column->addWidget(m_newName);
    // The click goes to the controller; the ring then follows the controller's newColor when
    // render() runs.
    m_newSwatches = new LabelColorSwatches(
        QStringLiteral("labels_new"),
        [this](const QString& key) {
            m_container.read(hapticsProvider)->selectionClick();
            m_controller->setNewColor(key);
        },
        form.panel);
    form.column->addWidget(m_newSwatches);
    m_add = new QPushButton(QStringLiteral("Add label"), form.panel);
    m_add->setObjectName(QStringLiteral("labels_add"));
    theme::setVariant(*m_add, QStringLiteral("filled"));
    form.column->addWidget(m_add, 0, Qt::AlignLeft);
    scroll.column->addWidget(form.panel);
    m_error = plainLabel(QString(), page, QStringLiteral("labels_error"), QStringLiteral("error"));
    m_error->setFont(theme::uiFont(12));
    scroll.column->addWidget(m_error);
    scroll.column->addStretch(1);

    auto create = [this] {
        // The coroutine lambda captures nothing: its parameters are copied into the coroutine's
        // frame, whereas captures would live in a lambda object that is gone once create returns.
        // The name is therefore the text at the moment of the click.
        auto run = [](QPointer<LabelSettingsScreen> self, QString name) -> QCoro::Task<void> {
            const bool created = co_await self->m_controller->create(name, loadedLabels(self->m_container));
            // The screen may have been closed during the wait, hence the second look at self. The
            // name is cleared after success alone, so a failed one can be tried again.
            if (created && self)
                self->m_newName->clear();
        };
        runDetached(run(QPointer<LabelSettingsScreen>(this), m_newName->text()),
                    QStringLiteral("Create label failed"));
    };
    connect(m_add, &QPushButton::clicked, this, create);
    connect(m_newName, &QLineEdit::returnPressed, this, create);
    // textChanged also fires for clear(), so "Add label" goes grey again after a label was
    // created.
    connect(m_newName, &QLineEdit::textChanged, this, &LabelSettingsScreen::render);
    // Drawn on the next turn: a row's own button may be what changed the state.
    connect(m_controller, &LabelSettingsController::changed, this, [this] {
        // The form's widgets are changed and not replaced, so this can run at once, even inside a
        // signal from one of them.
        render();
        QMetaObject::invokeMethod(this, &LabelSettingsScreen::renderCatalogue, Qt::QueuedConnection);
    });
    container.listen(this, labelCatalogProvider, [this](const auto&, const auto&) {
        QMetaObject::invokeMethod(this, &LabelSettingsScreen::renderCatalogue, Qt::QueuedConnection);
    });
    renderCatalogue();
    render();
}

// Copies the controller's state into the add form and the error line. It builds nothing, so it can
// be called as often as needed.
void LabelSettingsScreen::render() {
    const LabelSettingsState& s = m_controller->state();
    m_newName->setEnabled(!s.busy);
    m_newSwatches->setSelected(s.newColor);
    m_newSwatches->setEnabled(!s.busy);
    // Spaces alone do not make a name: "   " trims to empty and keeps the button off.
    m_add->setEnabled(!s.busy && !m_newName->text().trimmed().isEmpty());
    m_error->setVisible(s.error.has_value());
    m_error->setText(s.error.value_or(QString()));
}

// Rebuilds the whole list as one of four views: loading, failed, empty, or a row per label. The
// old widgets are deleted right here, so signal handlers must queue this call and not make it
// directly.
void LabelSettingsScreen::renderCatalogue() {
    const LabelSettingsState& s = m_controller->state();
    // Must come before the delete: a field still inside a row would be destroyed along with the
    // old list and leave m_editName dangling.
    m_editName->setParent(this);
    m_editName->hide();
    // Deletes the rows together with the connections that have their buttons as sender or context.
    // On the first run the pointer is null and nothing happens.
    delete m_catalogue;
    m_catalogue = new QWidget(this);
    m_catalogueHost->addWidget(m_catalogue);
    auto* column = new QVBoxLayout(m_catalogue);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    m_catalogue->setObjectName(QStringLiteral("labels_list"));
    const auto catalogue = m_container.read(labelCatalogProvider);
    // Neither a value nor an error means that the first load is still running.
    if (!catalogue.hasValue() && !catalogue.isError()) {
        addCentredLoading(*column, m_catalogue, QStringLiteral("labels_loading"));
        return;
    }
    // Reached with an error and no value; when a value is there, the list is drawn from it,
    // whatever else the state holds. Retry invalidates the provider, and its listener then
    // redraws.
    if (!catalogue.hasValue()) {
        column->addWidget(new ErrorState(m_container,
                                         {.error = catalogue.error(),
                                          .onRetry = [this] { m_container.invalidate(labelCatalogProvider); },
                                          .message = QStringLiteral("Couldn't load your labels.")},
                                         m_catalogue));
        return;
    }
    // The reference points at what the local catalogue holds, which stays in scope until the rows
    // are built.
    const std::vector<KnifeLabel>& labels = *catalogue.valueOrNull();
    if (labels.empty()) {
        column->addWidget(
            mutedNote(QStringLiteral("No labels yet."), m_catalogue, QStringLiteral("labels_empty")));
        return;
    }
    for (const KnifeLabel& label : labels) {
        const SettingsPanel row = settingsPanel(QStringLiteral("labels_row:") + label.id, m_catalogue);
        if (s.editingId == label.id) {
            m_editName->setParent(row.panel);
            m_editName->setEnabled(!s.busy);
            row.column->addWidget(m_editName);
            // setParent() hides a widget, so the field has to be shown again after each move.
            m_editName->show();
            // The rebuild took the focus away, so typing can go on only if it is given back.
            m_editName->setFocus();
            auto* swatches = new LabelColorSwatches(
                QStringLiteral("labels_edit"),
                [this](const QString& key) {
                    m_container.read(hapticsProvider)->selectionClick();
                    m_controller->setEditColor(key);
                },
                row.panel);
            // These swatches are new in each rebuild and start from the default colour, so the
            // edited colour is set from the state.
            swatches->setSelected(s.editColor);
            swatches->setEnabled(!s.busy);
            row.column->addWidget(swatches);
            auto* buttons = new QHBoxLayout;
            auto* save = new QPushButton(QStringLiteral("Save"), row.panel);
            save->setObjectName(QStringLiteral("labels_save"));
            theme::setVariant(*save, QStringLiteral("filled"));
            save->setEnabled(!s.busy && !m_editName->text().trimmed().isEmpty());
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), row.panel);
            cancel->setObjectName(QStringLiteral("labels_cancel"));
            cancel->setEnabled(!s.busy);
            theme::setVariant(*cancel, QStringLiteral("outlined"));
            buttons->addWidget(save);
            buttons->addWidget(cancel);
            buttons->addStretch(1);
            row.column->addLayout(buttons);
            // Takes a copy of the label, as the row's handler outlives the loop, but reads the
            // name and the loaded labels when Save is pressed.
            auto doSave = [this, label] {
                runDetached(m_controller->save(label, m_editName->text(), loadedLabels(m_container)),
                            QStringLiteral("Update label failed"));
            };
            connect(save, &QPushButton::clicked, this, doSave);
            // The Save button is the context here, as the field outlives the row. With the screen
            // as context, every rebuild would leave one more connection behind, and Return would
            // save several times.
            connect(m_editName, &QLineEdit::returnPressed, save, doSave);
            // Follows the text while typing without a rebuild, using the same rule as the button's
            // first state above.
            connect(m_editName, &QLineEdit::textChanged, save, [this, save] {
                save->setEnabled(!m_controller->state().busy && !m_editName->text().trimmed().isEmpty());
            });
            connect(cancel, &QPushButton::clicked, m_controller, &LabelSettingsController::cancelEdit);
        } else {
            auto* line = new QHBoxLayout;
            line->addWidget(new KnifeLabelChip(label, row.panel));
            line->addStretch(1);
            auto* edit = new QPushButton(QStringLiteral("Edit"), row.panel);
            edit->setObjectName(QStringLiteral("labels_edit:") + label.id);
            edit->setAccessibleName(QString(QStringLiteral("Edit ") + label.name).trimmed());
            edit->setEnabled(!s.busy);
            theme::setVariant(*edit, QStringLiteral("outlined"));
            auto* remove = new QPushButton(QStringLiteral("Delete"), row.panel);
            remove->setObjectName(QStringLiteral("labels_delete:") + label.id);
            remove->setAccessibleName(QString(QStringLiteral("Delete ") + label.name).trimmed());
            theme::setVariant(*remove, QStringLiteral("destructive"));
            remove->setEnabled(!s.busy);
            line->addWidget(edit);
            line->addWidget(remove);
            row.column->addLayout(line);
            connect(edit, &QPushButton::clicked, this, [this, label] {
                // A controller change queues the rebuild, so this button still exists for the next
                // lines, and the field holds the label's name before its row is drawn.
                m_controller->beginEdit(label);
                m_editName->setText(label.name);
                m_editName->setCursorPosition(int(label.name.size()));
            });
            connect(remove, &QPushButton::clicked, this, [this, label] {
                // Passed to the controller, which gets the member's answer through it. If the
                // screen is gone by then, the answer is no and no dialog opens.
                auto confirm = [self = QPointer<LabelSettingsScreen>(this), label]() -> QCoro::Task<bool> {
                    if (!self)
                        co_return false;
                    co_return co_await confirmDialog(
                        self, QStringLiteral("Delete label?"),
                        QStringLiteral("\"") + label.name +
                            QStringLiteral("\" will be removed from every item. The items themselves stay."),
                        QStringLiteral("Delete"), true);
                };
                runDetached(m_controller->deleteLabel(label, std::move(confirm)),
                            QStringLiteral("Delete label failed"));
            });
        }
        column->addWidget(row.panel);
    }
}

} // namespace dadav
