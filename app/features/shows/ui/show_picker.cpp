// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/show_picker.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/shows/shows_providers.h"
#include "features/shows/shows_rules.h"
#include "features/shows/ui/shows_ui_parts.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lays out the picker over a ShowPickerSearch, which holds the query, the results, the dates and
// the error. Typed text, taps and picked dates go to that object, its changed signal leads back to
// render(), and its selected signal is passed on to the picker's owner. The search field and the
// new-show form both exist from the start and are swapped by visibility. The form's name, location
// and website live only in their line edits until useNewShow() hands them over.
QLabel* pickerCaption(const QString& text, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setFont(theme::monoFont(11, QFont::Bold));
    theme::setVariant(*caption, QStringLiteral("muted"));
    return caption;
}

// One result: the name over its place and dates.
QWidget* resultRow(const Show& show, int index, QWidget* parent, std::function<void()> onTap) {
    auto* row = new GlassPanel(
        {.margin = theme::spacing::sm, .radius = theme::radius::field, .border = Qt::transparent}, parent);
    // The index makes the key, so the first row is "showPickerResult0". Numbering starts again
    // with each new list.
    row->setObjectName(QStringLiteral("showPickerResult") + QString::number(index));
    row->setAccessibleName(show.name);
    row->setTapHandler(std::move(onTap));
    auto* content = new QWidget(row);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xxs);
    QLabel* name = themedLabel(show.name, theme::uiFont(15, QFont::DemiBold), theme::Role::Text, content);
    // Keeps a name that contains markup, such as "<b>Expo</b>", from being drawn as rich text.
    name->setTextFormat(Qt::PlainText);
    column->addWidget(name);
    QStringList second;
    // A missing or empty location is left out before joining, so the line never starts with a
    // stray dot.
    if (show.location && !show.location->isEmpty())
        second << *show.location;
    second << showDateRange(show, ShowDateStyle::Short);
    column->addWidget(
        plainLabel(second.join(QStringLiteral(" \u00b7 ")), content, {}, QStringLiteral("muted")));
    row->setChild(content);
    return row;
}

QFrame* pickerDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    theme::setVariant(*line, QStringLiteral("divider"));
    return line;
}

} // namespace

ShowPicker::ShowPicker(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("showPicker"));
    // The search callback keeps this pointer, so the container has to outlive the picker.
    ProviderContainer* owner = &container;
    m_search = new ShowPickerSearch(
        container, showsClock(container),
        [owner](QString text) -> QCoro::Task<std::vector<Show>> {
            // The repository is read from its provider at each search, not once at construction.
            const auto repository = owner->read(showsRepositoryProvider);
            co_return co_await repository->searchShows(std::move(text));
        },
        this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    column->addWidget(pickerCaption(QStringLiteral("FIND YOUR SHOW"), this));

    m_field = showsLineField(QStringLiteral("showPickerSearch"), QStringLiteral("Show name or location"),
                             QStringLiteral("Show name or location\u2026"), this);
    m_field->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                       QLineEdit::LeadingPosition);
    column->addWidget(m_field);
    m_searching = busyBar(this, QStringLiteral("showPickerSearching"), QStringLiteral("Searching"));
    m_searching->setFixedHeight(3);
    column->addWidget(m_searching);

    m_results = new GlassPanel({.margin = theme::spacing::xs}, this);
    m_results->setObjectName(QStringLiteral("showPickerResults"));
    column->addWidget(m_results);

    m_addNew = new GlassPanel(this);
    m_addNew->setObjectName(QStringLiteral("showPickerAddNew"));
    m_addNewText = themedLabel(QString(), theme::uiFont(14, QFont::DemiBold), theme::Role::Accent, m_addNew);
    m_addNewText->setTextFormat(Qt::PlainText);
    m_addNew->setChild(m_addNewText);
    // The tap only changes the search's state; the form itself appears through render().
    m_addNew->setTapHandler([this] { m_search->describeNewShow(); });
    column->addWidget(m_addNew);

    m_newShow = new GlassPanel(this);
    m_newShow->setObjectName(QStringLiteral("showPickerNewShow"));
    auto* form = new QWidget(m_newShow);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(theme::spacing::md);
    m_name = showsLineField(QStringLiteral("showPickerName"), QStringLiteral("Show name"), QString(), form);
    formColumn->addLayout(showsLabelled(QStringLiteral("Show name"), m_name, form));
    m_location = showsLineField(QStringLiteral("showPickerLocation"), QStringLiteral("Location"),
                                QStringLiteral("City, venue, or region"), form);
    formColumn->addLayout(showsLabelled(QStringLiteral("Location"), m_location, form));
    // The date callbacks capture the search itself and not the picker. Picks are written to the
    // search and come back through render().
    ShowPickerSearch* search = m_search;
    m_dates = new ShowDateFields(QStringLiteral("showPicker"),
                                 {.startPick = [search] { return search->startPick(); },
                                  .endPick = [search] { return search->endPick(); },
                                  .pickStart = [search](const LocalDate& day) { search->pickStart(day); },
                                  .pickEnd = [search](const LocalDate& day) { search->pickEnd(day); }},
                                 form);
    formColumn->addWidget(m_dates);
    m_website = showsLineField(QStringLiteral("showPickerWebsite"), QStringLiteral("Website (optional)"),
                               QStringLiteral("bladeshowwest.com"), form);
    m_website->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                   Qt::ImhNoPredictiveText);
    formColumn->addLayout(showsLabelled(QStringLiteral("Website (optional)"), m_website, form));
    m_error = showsErrorLine(QStringLiteral("showPickerError"), form);
    formColumn->addWidget(m_error);
    QPushButton* use =
        keyedButton(QStringLiteral("Use this new show"), QStringLiteral("showPickerUse"), QString(), form);
    use->setMinimumHeight(40);
    formColumn->addWidget(use);
    m_newShow->setChild(form);
    column->addWidget(m_newShow);

    // Each call places its second widget right after its first, so the chain has to run in this
    // order: name, location, start, end, website, button.
    setTabOrder(m_name, m_location);
    setTabOrder(m_location, m_dates->startField());
    setTabOrder(m_dates->startField(), m_dates->endField());
    setTabOrder(m_dates->endField(), m_website);
    setTabOrder(m_website, use);

    connect(m_field, &QLineEdit::textChanged, m_search, &ShowPickerSearch::setText);
    connect(m_search, &ShowPickerSearch::changed, this, &ShowPicker::render);
    connect(m_search, &ShowPickerSearch::selected, this, &ShowPicker::selected);
    connect(use, &QPushButton::clicked, this, &ShowPicker::useNewShow);
    // Return in any of the form's text fields does the same as the button.
    for (QLineEdit* field : {m_name, m_location, m_website})
        connect(field, &QLineEdit::returnPressed, this, &ShowPicker::useNewShow);
    // Has to come last, since it touches nearly every widget made above. It also hides the panes
    // that the initial state doesn't call for.
    render();
}

void ShowPicker::setDatePicker(ShowsDatePicker picker) {
    m_dates->setPicker(std::move(picker));
}

// Puts the cursor in the search field each time the picker appears, for instance after "Change" in
// the editor. While a new show is being described that field is hidden and the focus is left
// alone.
void ShowPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_field->isVisibleTo(this))
        m_field->setFocus();
}

void ShowPicker::useNewShow() {
    // The dates are not passed, because the search already received them through pickStart() and
    // pickEnd().
    m_search->useNewShow(m_name->text(), m_location->text(), m_website->text());
}

void ShowPicker::render() {
    const ShowPickerSearch& search = *m_search;
    const bool describing = search.describing();
    // This has to run before the form is made visible below, because the hidden form is the sign
    // that it is just opening. The typed query, " Gulf Coast " for example, then becomes the name
    // "Gulf Coast". A name already entered is kept, and one the user clears while the form is open
    // is not filled in again.
    if (describing && m_newShow->isHidden() && m_name->text().isEmpty())
        m_name->setText(m_field->text().trimmed());
    m_field->setVisible(!describing);
    m_searching->setVisible(search.searching());
    renderResults();
    m_addNewText->setText(QStringLiteral("+ Add \u201c") + search.text() +
                          QStringLiteral("\u201d as a new show"));
    // The words sit in a child label, so the panel that takes the tap needs them as its own
    // accessible name.
    m_addNew->setAccessibleName(m_addNewText->text());
    m_addNew->setVisible(search.offersNewShow());
    m_newShow->setVisible(describing);
    m_dates->render(search.dates(), true);
    showShowsError(*m_error, search.error());
}

void ShowPicker::renderResults() {
    const ShowPickerSearch& search = *m_search;
    // Old rows are hidden while a search runs but not deleted, so they can be shown again if the
    // same list comes back.
    const bool show = !search.searching() && !search.results().empty();
    m_results->setVisible(show);
    // changed also fires for updates that leave the results alone. Comparing with the list last
    // built avoids recreating the same rows each time.
    if (!show || search.results() == m_shownResults)
        return;
    m_shownResults = search.results();
    // The panel deletes the previous rows as it takes the new ones.
    m_resultContent = new QWidget(m_results);
    auto* rows = new QVBoxLayout(m_resultContent);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(theme::spacing::xxs);
    for (int i = 0; i < static_cast<int>(m_shownResults.size()); ++i) {
        // Dividers go between rows only, so three results get two.
        if (i > 0)
            rows->addWidget(pickerDivider(m_resultContent));
        // The handler captures its own copy of the show, because a reference into m_shownResults
        // would dangle once the next list replaces it.
        const Show picked = m_shownResults[static_cast<size_t>(i)];
        rows->addWidget(resultRow(picked, i, m_resultContent, [this, picked] { m_search->choose(picked); }));
    }
    m_results->setChild(m_resultContent);
}

} // namespace dadav
