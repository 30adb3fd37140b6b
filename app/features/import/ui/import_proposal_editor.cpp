// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/ui/import_proposal_editor.h"

#include "core/theme/theme.h"
#include "features/import/import_fields.h"
#include "shared/dadav_dialog.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

namespace dadav {

namespace {

// The form is wide enough for two-word labels and long values side by side with the scroll bar.
constexpr int kEditorWidth = 640;

// Shows one import row as a form in a dialog and gives back a checked copy of its values.
// editorForm builds an input for each import field and records it in EditorInputs under the
// field's key, so that it can be found again later. editImportProposal then loops: it opens the
// dialog, copies the inputs out as the dialog finishes, and checks the texts. When a check fails,
// the typed texts, the choices and the errors feed a fresh form; otherwise they are turned into
// JSON values.
struct EditorInputs {
    std::map<QString, QComboBox*> choices;
    std::map<QString, QLineEdit*> lines;
    std::map<QString, QPlainTextEdit*> texts;
    std::map<QString, QLabel*> errors;
};

// The form, filled from `values` (or from the texts of an earlier attempt), with `errors` shown.
QWidget* editorForm(const Json& values, const std::map<QString, QString>& texts,
                    const std::map<QString, QString>& errors, EditorInputs& inputs) {
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("importEditForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(420);
    auto* form = new QWidget();
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, theme::spacing::sm, 0);
    auto* intro =
        new QLabel(QStringLiteral("Amounts keep the source currency; current value is USD. Measurements are "
                                  "millimetres and grams. Blank values preserve existing details when "
                                  "overwriting."),
                   form);
    intro->setWordWrap(true);
    theme::setVariant(*intro, QStringLiteral("muted"));
    layout->addWidget(intro);
    for (const ImportField& field : importFields()) {
        const std::string key = field.key.toStdString();
        const auto it = values.find(key);
        // Texts of an earlier attempt win over `values`, so a rejected entry comes back as typed.
        // On the first attempt `texts` is empty and the row's own value is shown, or a blank when
        // the row lacks the key.
        const QString text = texts.contains(field.key)
                                 ? texts.at(field.key)
                                 : (it == values.end() ? QString() : importValueText(*it));
        auto* label = new QLabel(field.label, form);
        theme::setVariant(*label, QStringLiteral("caption"));
        layout->addWidget(label);
        if (field.kind == ImportFieldKind::YesNo) {
            auto* choice = new QComboBox(form);
            choice->setObjectName(QStringLiteral("import-field-") + field.key);
            choice->setAccessibleName(field.label);
            choice->addItem(QStringLiteral("Not supplied"), QString());
            choice->addItem(QStringLiteral("Yes"), QStringLiteral("true"));
            choice->addItem(QStringLiteral("No"), QStringLiteral("false"));
            // Text other than "true" or "false" looks up the blank entry, and a failed lookup (-1)
            // is raised to 0. Both end on "Not supplied", while "true" gives index 1.
            choice->setCurrentIndex(
                std::max(0, choice->findData(text == u"true" || text == u"false" ? text : QString())));
            layout->addWidget(choice);
            inputs.choices[field.key] = choice;
        } else if (field.key == u"notes") {
            auto* edit = new QPlainTextEdit(text, form);
            edit->setObjectName(QStringLiteral("import-field-") + field.key);
            edit->setAccessibleName(field.label);
            // Six text lines plus 16 pixels: a line spacing of 17 gives 6 * 17 + 16 = 118.
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 6 + 16);
            // Without this, Tab would type a tab character here and keyboard users could not move
            // on to the next field.
            edit->setTabChangesFocus(true);
            layout->addWidget(edit);
            inputs.texts[field.key] = edit;
        } else {
            auto* edit = new QLineEdit(text, form);
            edit->setObjectName(QStringLiteral("import-field-") + field.key);
            edit->setAccessibleName(field.label);
            // The hint only suggests a keyboard to input methods. It rejects nothing, so the
            // numbers are still checked by importFieldError after Apply.
            if (importNumericFields().contains(field.key))
                edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            layout->addWidget(edit);
            inputs.lines[field.key] = edit;
            if (field.kind == ImportFieldKind::Category) {
                auto* hint = new QLabel(importCategories().join(QStringLiteral(", ")), form);
                theme::setVariant(*hint, QStringLiteral("muted"));
                layout->addWidget(hint);
            }
        }
        // The label is made for fields without an error too, and is hidden there so that it takes
        // no room.
        auto* error = new QLabel(errors.contains(field.key) ? errors.at(field.key) : QString(), form);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::Error).name()));
        error->setVisible(errors.contains(field.key));
        layout->addWidget(error);
        inputs.errors[field.key] = error;
    }
    scroll->setWidget(form);
    return scroll;
}

} // namespace

QCoro::Task<std::optional<Json>> editImportProposal(QWidget* context, Json values) {
    // The context widget can be destroyed while the dialog is awaited; the guard turns null then.
    QPointer<QWidget> guard(context);
    std::map<QString, QString> texts;
    std::map<QString, QString> errors;
    std::map<QString, QString> choices;
    for (;;) {
        // Shared, because the finish handler below needs the maps after this scope has handed the
        // form to the dialog. Each attempt gets new maps, as the old ones point at the inputs of a
        // closed dialog.
        auto inputs = std::make_shared<EditorInputs>();
        DialogContent content;
        content.title = QStringLiteral("Review imported item");
        content.body = editorForm(values, texts, errors, *inputs);
        // Yes/No answers are not part of `texts`, so they are put back here. On the first attempt
        // `choices` is empty and the selection made from `values` stays.
        for (const auto& [key, choice] : choices)
            if (inputs->choices.contains(key))
                inputs->choices[key]->setCurrentIndex(std::max(0, inputs->choices[key]->findData(choice)));
        content.buttons.push_back({QStringLiteral("Cancel"), QStringLiteral("importEditCancel"), false});
        content.buttons.push_back({QStringLiteral("Apply review edits"), QStringLiteral("importEditApply"),
                                   true, DialogButton::Kind::Filled});
        content.defaultButton = 1;
        content.contentWidth = kEditorWidth;
        // The inputs are read when a button is pressed, before the dialog lets go of them.
        auto readTexts = std::make_shared<std::map<QString, QString>>();
        // Shared between the finish handler, which fills it, and this coroutine, which reads it
        // after the await.
        auto readChoices = std::make_shared<std::map<QString, QString>>();
        DadavDialog* dialog = DadavDialog::open(context, std::move(content));
        if (dialog == nullptr)
            co_return std::nullopt;
        // This runs for Cancel as well; what it read is then dropped by the check after the await.
        dialog->onFinished([inputs, readTexts, readChoices](const ModalResult&) {
            for (const auto& [key, edit] : inputs->lines)
                (*readTexts)[key] = edit->text();
            for (const auto& [key, edit] : inputs->texts)
                (*readTexts)[key] = edit->toPlainText();
            for (const auto& [key, choice] : inputs->choices)
                (*readChoices)[key] = choice->currentData().toString();
        });
        const ModalResult answer = co_await dialog->result();
        // A closed dialog without an answer counts as Cancel, just like a false answer.
        if (!guard || !answer || !answer->toBool())
            co_return std::nullopt;
        texts = *readTexts;
        choices = *readChoices;
        errors.clear();
        // Only typed texts are checked. The drop-downs can hold nothing but yes, no or blank.
        for (const auto& [key, text] : texts)
            if (const std::optional<QString> error = importFieldError(key, Json(text.toStdString())))
                errors[key] = *error;
        if (!errors.empty())
            continue; // shown again with the errors under their fields
        // Starting from a copy keeps keys that are no import field.
        Json edited = values;
        for (const ImportField& field : importFields()) {
            const std::string key = field.key.toStdString();
            if (field.kind == ImportFieldKind::YesNo) {
                // A missing choice reads as an empty string and becomes null, the same as "Not
                // supplied".
                const QString choice = choices[field.key];
                edited[key] = choice == u"true"    ? Json(true)
                              : choice == u"false" ? Json(false)
                                                   : Json(nullptr);
            } else {
                // The typed text goes through normalizedImportValue, so that the row holds the
                // field's normalised form and not the raw string.
                edited[key] = normalizedImportValue(field.key, Json(texts[field.key].toStdString()));
            }
        }
        co_return edited;
    }
}

} // namespace dadav
