// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/case_want_editor_screen.h"

#include "core/async/detached.h"
#include "core/router/route_location.h"
#include "core/theme/theme.h"
#include "data/edc_category.h"
#include "features/trading/case_want_controllers.h"
#include "features/trading/ui/case_ui_parts.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/limited_text.h"
#include "shared/money_input_formatter.h"
#include "shared/page_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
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

// Lays out the want form and leaves the posting to a CaseWantEditor that answers by signals. The
// button or Enter leads to submit, which copies the fields into a CaseWantForm and starts the
// editor's task. Each changed signal makes render redraw the error, button and spinner from the
// editor's state, and the posted signal leaves the page. The widgets must exist before the signals
// are connected and the first render runs, because render and submit use them without null checks.
constexpr int kTitleMax = 160;
constexpr int kDetailsMax = 4000;

// The key becomes the object name, which the widget tests use to find the field. The label is set
// only as the accessible name here; the visible text above the field comes from labelled.
QLineEdit* lineField(const QString& key, const QString& label, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    return edit;
}

// The returned layout has no parent yet. The caller must hand it to addLayout, which takes
// ownership.
QVBoxLayout* labelled(const QString& label, QWidget* field, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(theme::spacing::xs);
    column->addWidget(caseFieldLabel(label, parent));
    column->addWidget(field);
    return column;
}

} // namespace

CaseWantEditorScreen::CaseWantEditorScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("caseWantEditor"));
    m_editor = new CaseWantEditor(container, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("caseWantClose"));
    close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 20));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    // Opened directly, "/case/new" may have no page below it; caseBack then lands on "/case"
    // instead of leaving the button without effect.
    connect(close, &QToolButton::clicked, this, [this] { caseBack(m_container); });
    FrostedAppBar::Options bar;
    bar.automaticallyImplyLeading = false;
    bar.leading = close;
    outer->addWidget(new FrostedAppBar(QStringLiteral("Post an ISO"), bar, this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("caseWantForm"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so wrapped text reflows in a narrow window instead
    // of the form keeping its preferred width.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    // Made without a parent because setWidget below passes ownership to the scroll area.
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                               theme::spacing::xxxl);
    auto* form = new QWidget(holder);
    // The form stops growing at 720 pixels. With no alignment given, the layout centres it in any
    // wider space.
    form->setMaximumWidth(720);
    centre->addWidget(form);
    scroll->setWidget(holder);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    column->addWidget(caseCaption(QStringLiteral("IN SEARCH OF"), kCaseAmber, form));
    QLabel* pitch =
        plainLabel(QStringLiteral("Tell The Case what you're hunting. Members with one in the drawer "
                                  "can reply in the open or message you directly."),
                   form);
    pitch->setWordWrap(true);
    column->addWidget(pitch);

    m_title = lineField(QStringLiteral("caseWantTitle"), QStringLiteral("What are you looking for?"), form);
    m_title->setPlaceholderText(QStringLiteral("ISO: Spyderco Shaman in S90V"));
    // QLineEdit cuts typed and pasted text at this length, so the title stays within the limit
    // handed to the counter below.
    m_title->setMaxLength(kTitleMax);
    QVBoxLayout* titleColumn = labelled(QStringLiteral("What are you looking for?"), m_title, form);
    auto* titleFoot = new QHBoxLayout;
    m_titleError = new QLabel(form);
    m_titleError->setObjectName(QStringLiteral("caseWantTitleError"));
    theme::setVariant(*m_titleError, QStringLiteral("error"));
    m_titleError->setFont(theme::uiFont(12));
    titleFoot->addWidget(m_titleError, 1);
    titleFoot->addWidget(characterCounter(m_title, kTitleMax, form));
    titleColumn->addLayout(titleFoot);
    column->addLayout(titleColumn);

    auto* names = new QHBoxLayout;
    names->setSpacing(theme::spacing::md);
    m_brand = lineField(QStringLiteral("caseWantBrand"), QStringLiteral("Brand (optional)"), form);
    m_model = lineField(QStringLiteral("caseWantModel"), QStringLiteral("Model (optional)"), form);
    names->addLayout(labelled(QStringLiteral("Brand (optional)"), m_brand, form), 1);
    names->addLayout(labelled(QStringLiteral("Model (optional)"), m_model, form), 1);
    column->addLayout(names);

    m_category = new QComboBox(form);
    m_category->setObjectName(QStringLiteral("caseWantCategory"));
    m_category->setAccessibleName(QStringLiteral("Category (optional)"));
    // This entry must stay at index 0 and carries no item data. submit reads index 0 as "no
    // category" and takes the category key from the item data of every later entry, so an item
    // placed before this one would shift that meaning.
    m_category->addItem(QStringLiteral("\u2014 any \u2014"));
    for (const EdcCategory& category : edcCategories())
        m_category->addItem(category.label.toString(), category.key.toString());
    column->addLayout(labelled(QStringLiteral("Category (optional)"), m_category, form));

    auto* money = new QHBoxLayout;
    money->setSpacing(theme::spacing::md);
    m_budget = lineField(QStringLiteral("caseWantBudget"), QStringLiteral("Budget (optional)"), form);
    // The validator limits what can be typed but converts nothing. The budget leaves this screen
    // as text, so "12,50" goes to the editor as typed and becomes the number 12.5 only further on.
    m_budget->setValidator(new MoneyInputFormatter(m_budget));
    m_budget->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_currency = new QComboBox(form);
    m_currency->setObjectName(QStringLiteral("caseWantCurrency"));
    m_currency->setAccessibleName(QStringLiteral("Currency"));
    // Adding items to an empty combo box selects the first one, so the form carries a currency
    // even when the user touches neither this box nor the budget.
    m_currency->addItems(caseWantCurrencies());
    m_currency->setFixedWidth(110);
    money->addLayout(labelled(QStringLiteral("Budget (optional)"), m_budget, form), 1);
    money->addLayout(labelled(QStringLiteral("Currency"), m_currency, form));
    column->addLayout(money);

    m_details = limitedTextArea(QStringLiteral("caseWantDetails"), QStringLiteral("Details (optional)"),
                                QStringLiteral("Condition you'd accept, trade fodder you have\u2026"),
                                kDetailsMax, 3, 6, form);
    QVBoxLayout* detailsColumn = labelled(QStringLiteral("Details (optional)"), m_details, form);
    detailsColumn->addWidget(characterCounter(m_details, kDetailsMax, form));
    column->addLayout(detailsColumn);

    m_submit = new QPushButton(QStringLiteral("Post to The Case"), form);
    m_submit->setObjectName(QStringLiteral("caseWantSubmit"));
    m_submit->setAccessibleName(QStringLiteral("Post to The Case"));
    m_submit->setMinimumHeight(44);
    // Placed directly under the button; render shows one or the other, so they appear to share one
    // place.
    m_spinner = busyBar(form, QStringLiteral("caseWantSubmitting"), QStringLiteral("Posting"));
    column->addWidget(m_submit);
    column->addWidget(m_spinner);
    QLabel* note = mutedNote(QStringLiteral("DADAV never handles the deal. Arrange anything that comes of it "
                                            "directly with the other member."),
                             form);
    note->setWordWrap(true);
    column->addWidget(note);
    // Takes up the spare height in a tall window, which keeps the fields together at the top.
    column->addStretch(1);

    // Each call puts its second widget right after its first in the focus chain. The pairs
    // therefore have to run in form order, and a new field needs both a pair leading to it and one
    // leading on from it.
    setTabOrder(m_title, m_brand);
    setTabOrder(m_brand, m_model);
    setTabOrder(m_model, m_category);
    setTabOrder(m_category, m_budget);
    setTabOrder(m_budget, m_currency);
    setTabOrder(m_currency, m_details);
    setTabOrder(m_details, m_submit);

    connect(m_submit, &QPushButton::clicked, this, &CaseWantEditorScreen::submit);
    connect(m_title, &QLineEdit::returnPressed, this, &CaseWantEditorScreen::submit);
    connect(m_editor, &CaseWantEditor::changed, this, &CaseWantEditorScreen::render);
    connect(m_editor, &CaseWantEditor::snackBar, this,
            [this](const QString& text) { caseSnack(this, text); });
    // The id is optional, and segmentLocation may also yield nothing for one it is given. Either
    // way the user ends up on the board rather than at a broken address.
    connect(m_editor, &CaseWantEditor::posted, this, [this](const std::optional<QString>& id) {
        // Replacing the editor: back from the new entry returns to the page below, the board.
        const std::optional<QString> entry =
            id ? segmentLocation(QStringLiteral("/case/"), *id) : std::nullopt;
        if (entry)
            caseReplace(m_container, *entry);
        else
            caseGo(m_container, QStringLiteral("/case"));
    });
    // No changed signal has arrived yet, so this first call is what hides the empty error label
    // and the spinner.
    render();
}

// Enter that the focused child leaves unhandled climbs to this method, which is how the brand,
// model and budget fields submit too. The details box is left out because Enter there starts a new
// line.
void CaseWantEditorScreen::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_details->hasFocus()) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaseWantEditorScreen::submit() {
    // The form is a snapshot, so typing after this point does not change what is posted. Texts go
    // in untrimmed and unchecked: a blank title is for the editor to refuse, and it comes back
    // through titleError.
    CaseWantForm form{.title = m_title->text(),
                      .brand = m_brand->text(),
                      .model = m_model->text(),
                      .category = m_category->currentIndex() > 0
                                      ? std::optional<QString>(m_category->currentData().toString())
                                      : std::nullopt,
                      .budget = m_budget->text(),
                      .currency = m_currency->currentText(),
                      .details = m_details->toPlainText()};
    // The task runs on after this method returns, so nothing is known about the result here. It
    // arrives through the signals connected in the constructor.
    runDetached(m_editor->submit(std::move(form)), QStringLiteral("Case want post"));
}

// Reads everything from the editor and keeps no state of its own, so it can run at any time and
// any number of times. After a successful post the editor still reports submitting, which keeps
// the button from flashing back before the page is replaced.
void CaseWantEditorScreen::render() {
    const bool submitting = m_editor->submitting();
    m_titleError->setText(m_editor->titleError().value_or(QString()));
    m_titleError->setVisible(m_editor->titleError().has_value());
    m_submit->setVisible(!submitting);
    m_submit->setEnabled(!submitting);
    m_spinner->setVisible(submitting);
}

} // namespace dadav
