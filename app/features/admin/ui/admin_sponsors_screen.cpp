// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_sponsors_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/admin_sponsor_form.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/bottom_sheet.h"
#include "shared/chip.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the sponsors to an admin as a column of cards and edits them through a form in a bottom
// sheet. The screen hands AdminPage a builder; the built body subscribes to adminSponsorsProvider,
// and render redraws the list from that provider's state. A save goes through the repository and
// then invalidates the provider, so a changed row comes back by a reload and is not patched in
// place. Deletes run through m_actions, which is given the same kind of reload callback and whose
// changed signal also leads to render.
constexpr QRgb kSponsorGreen = 0x4CD97B;

// A free coroutine, because its by-value parameters live in the coroutine frame while the request
// is pending. In a capturing lambda coroutine the captures would sit in the lambda object and
// could be gone at the first resume.
QCoro::Task<void> deleteWith(std::shared_ptr<AdminRepository> repository, QString id) {
    co_await repository->deleteSponsor(std::move(id));
}

// The form sheet's content: its fields, and the submit that saves and closes it.
class SponsorForm final : public QWidget {
public:
    // An empty sponsor gives a blank form for creating one; otherwise the fields start from its
    // values. The sponsor is not kept after construction: its id in m_editedId is what marks an
    // edit.
    SponsorForm(ProviderContainer& container, const std::optional<AdminSponsor>& sponsor, QWidget* parent)
        : QWidget(parent)
        , m_container(container)
        , m_editedId(sponsor ? std::optional<QString>(sponsor->id()) : std::nullopt) {
        setObjectName(QStringLiteral("adminSponsorForm"));
        const AdminSponsorFields start = sponsor ? AdminSponsorFields::of(*sponsor) : AdminSponsorFields();
        // Set before the chips are built, since the loop below compares each placement with it to
        // pick the selected chip.
        m_placement = start.placement;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::md);
        auto* title =
            new QLabel(sponsor ? QStringLiteral("Edit Sponsor") : QStringLiteral("New Sponsor"), this);
        title->setObjectName(QStringLiteral("adminSponsorFormTitle"));
        title->setFont(theme::uiFont(18, QFont::Bold));
        column->addWidget(title);
        m_name = field(QStringLiteral("Name *"), start.name, QStringLiteral("adminSponsorName"), *column);
        m_image = field(QStringLiteral("Image URL *"), start.imageUrl, QStringLiteral("adminSponsorImage"),
                        *column);
        m_link =
            field(QStringLiteral("Link URL *"), start.linkUrl, QStringLiteral("adminSponsorLink"), *column);
        column->addWidget(mutedNote(QStringLiteral("Placement"), this));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(theme::spacing::sm);
        for (const QString& placement : adminSponsorPlacements()) {
            auto* chip = new Chip(placement, QStringLiteral("adminSponsorPlacement_") + placement, this);
            chip->setSelected(placement == m_placement);
            // placement is captured by value; a reference to the loop variable would dangle by the
            // time of a click.
            connect(chip, &Chip::clicked, this, [this, placement] { choosePlacement(placement); });
            m_chips.push_back(chip);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
        auto* weightLine = new QHBoxLayout;
        auto* weightColumn = new QVBoxLayout;
        m_weight = field(QStringLiteral("Weight"), start.weight, QStringLiteral("adminSponsorWeight"),
                         *weightColumn);
        weightLine->addLayout(weightColumn, 1);
        auto* activeLabel = new QLabel(QStringLiteral("Active"), this);
        m_active = new ToggleSwitch(QStringLiteral("Active"), this);
        m_active->setObjectName(QStringLiteral("adminSponsorActive"));
        m_active->setChecked(start.active);
        weightLine->addSpacing(theme::spacing::lg);
        weightLine->addWidget(activeLabel, 0, Qt::AlignBottom);
        weightLine->addWidget(m_active, 0, Qt::AlignBottom);
        column->addLayout(weightLine);
        auto* dates = new QHBoxLayout;
        auto* startsColumn = new QVBoxLayout;
        auto* endsColumn = new QVBoxLayout;
        m_starts = field(QStringLiteral("Starts At (YYYY-MM-DD)"), start.startsAt,
                         QStringLiteral("adminSponsorStarts"), *startsColumn);
        m_ends = field(QStringLiteral("Ends At (YYYY-MM-DD)"), start.endsAt,
                       QStringLiteral("adminSponsorEnds"), *endsColumn);
        dates->addLayout(startsColumn, 1);
        dates->addSpacing(theme::spacing::md);
        dates->addLayout(endsColumn, 1);
        column->addLayout(dates);
        m_submit = new QPushButton(
            sponsor ? QStringLiteral("Save Changes") : QStringLiteral("Create Sponsor"), this);
        m_submit->setObjectName(QStringLiteral("adminSponsorSubmit"));
        m_submit->setAccessibleName(m_submit->text());
        m_submit->setDefault(true);
        connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
        column->addWidget(m_submit);
        m_spinner = adminLoadingSpinner(this);
        m_spinner->hide();
        column->addWidget(m_spinner);
        for (QLineEdit* edit : {m_name, m_image, m_link, m_weight, m_starts, m_ends})
            connect(edit, &QLineEdit::returnPressed, this, [this] { submit(); });
    }

private:
    // Appends a caption and its edit to the given layout. The edit is already a child of the form,
    // so the layout may still be unattached, as weightColumn and the two date columns are when
    // passed here.
    QLineEdit* field(const QString& label, const QString& text, const QString& key, QVBoxLayout& into) {
        into.addWidget(mutedNote(label, this));
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(key);
        edit->setAccessibleName(label);
        into.addWidget(edit);
        return edit;
    }

    // Keeps one placement chosen: clicking the selected chip again leaves it selected. The match
    // is by chip text, which has to stay equal to the placement string the chip was built with.
    void choosePlacement(const QString& placement) {
        m_placement = placement;
        for (Chip* chip : m_chips)
            chip->setSelected(chip->text() == placement);
    }

    void submit() {
        if (m_saving)
            return;
        const AdminSponsorFields fields{.name = m_name->text(),
                                        .imageUrl = m_image->text(),
                                        .linkUrl = m_link->text(),
                                        .weight = m_weight->text(),
                                        .startsAt = m_starts->text(),
                                        .endsAt = m_ends->text(),
                                        .placement = m_placement,
                                        .active = m_active->isChecked()};
        const std::optional<Json> body = adminSponsorBody(fields, m_editedId);
        if (!body) {
            showSnackBar(this, {.text = QStringLiteral("Name, image URL, and link URL are required")});
            return;
        }
        // Goes first because QCoro tasks start running when called: a save that failed at once
        // would already have called setSaving(false), and a later setSaving(true) would leave the
        // spinner showing.
        setSaving(true);
        runDetached(save(this, &m_container, *body), QStringLiteral("admin sponsor save"));
    }

    // Swaps the submit button for the spinner and back. The fields stay editable meanwhile, but
    // edits made then are not in the request, whose body was built before.
    void setSaving(bool saving) {
        m_saving = saving;
        m_submit->setVisible(!saving);
        m_spinner->setVisible(saving);
    }

    // Static, with the form held by QPointer, because the sheet can be closed while the request is
    // pending; the form is checked before it is touched. The container is reached through its own
    // pointer and must outlive the request. On failure the form stays open with its texts, ready
    // for another try.
    static QCoro::Task<void> save(QPointer<SponsorForm> form, ProviderContainer* c, Json body) {
        try {
            co_await c->read(adminRepositoryProvider)->saveSponsor(std::move(body));
            // Not tied to the form: the sponsor has been saved, so the list is reloaded even when
            // the sheet is already gone.
            c->invalidate(adminSponsorsProvider);
            c->read(hapticsProvider)->mediumImpact();
            if (form)
                if (ModalOverlay* sheet = ModalOverlay::of(form))
                    sheet->finish(true);
        } catch (const std::exception& e) {
            // C++ forbids co_await inside a catch block, so the error haptic runs detached.
            runDetached(c->read(hapticsProvider)->error(), QStringLiteral("admin sponsor save"));
            if (form) {
                showSnackBar(form, {.text = failureText(e), .error = true});
                form->setSaving(false);
            }
        }
    }

    ProviderContainer& m_container;
    std::optional<QString> m_editedId;
    QString m_placement;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_image = nullptr;
    QLineEdit* m_link = nullptr;
    QLineEdit* m_weight = nullptr;
    QLineEdit* m_starts = nullptr;
    QLineEdit* m_ends = nullptr;
    ToggleSwitch* m_active = nullptr;
    std::vector<Chip*> m_chips;
    QPushButton* m_submit = nullptr;
    QWidget* m_spinner = nullptr;
    // True from a valid submit until the save fails. After a success it stays true while the sheet
    // closes, so a late click cannot send a second request.
    bool m_saving = false;
};

} // namespace

// Builds just the frame. m_actions, m_host and m_list stay null until AdminPage calls the builder,
// so render and card must not run earlier.
AdminSponsorsScreen::AdminSponsorsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminSponsorsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Sponsors"), [this](QWidget* p) { return buildContent(p); }, this));
}

QWidget* AdminSponsorsScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    // Captures the container and not the screen, so it does not depend on the screen still
    // existing when it is called.
    const auto reload = [c] { c->invalidate(adminSponsorsProvider); };
    m_actions = adminRowActions(m_container, reload, this, parent);
    // A running delete changes what card reads from isBusy without touching the provider, so it
    // needs its own redraw.
    connect(m_actions, &AdminRowActions::changed, this, &AdminSponsorsScreen::render);
    auto* body = new QWidget(parent);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    const AdminCardList list = adminCardList(QStringLiteral("adminSponsorsScroll"), reload, body);
    m_host = list.host;
    m_list = list.column;
    stack->addWidget(list.scroll, 1);
    auto* add = new QPushButton(QStringLiteral("+"), body);
    add->setObjectName(QStringLiteral("adminSponsorAdd"));
    add->setAccessibleName(QStringLiteral("Add sponsor"));
    add->setToolTip(QStringLiteral("Add sponsor"));
    add->setFont(theme::uiFont(24, QFont::Bold));
    add->setFixedSize(56, 56);
    // A radius of 28 is half the fixed 56 by 56 size, which makes the button a circle; change the
    // two together.
    add->setStyleSheet(
        QStringLiteral("border-radius: 28px; background: %1; color: %2; font-size: 26px; font-weight: 700;")
            .arg(theme::color(theme::Role::Accent).name(), theme::color(theme::Role::Background).name()));
    connect(add, &QPushButton::clicked, this, [this] {
        m_container.read(hapticsProvider)->selectionClick();
        openForm(std::nullopt);
    });
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(0, 0, theme::spacing::xxl, theme::spacing::xxl);
    foot->addStretch(1);
    foot->addWidget(add);
    stack->addLayout(foot);
    // m_list and m_host have to be set by now, as fireImmediately can call render during this
    // call. The render after it does not double the rows, because render clears the column before
    // filling it.
    m_container.listen(m_host, adminSponsorsProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return body;
}

// Rebuilds the whole column from the provider's current state: a failure line, a spinner, or the
// figures and cards. Its widgets do not survive a redraw, so do not keep pointers to them.
void AdminSponsorsScreen::render() {
    adminClearLayout(*m_list);
    const AsyncValue<std::vector<AdminSponsor>> state = m_container.read(adminSponsorsProvider);
    // An error without a value counts as a failure even when isError is false, so such a state
    // shows the message and not the spinner. An error kept beside a value, with isError false,
    // falls through to the list.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        m_list->addWidget(adminFailureLine(failureText(state.error()), m_host));
    } else if (!state.hasValue()) {
        m_list->addWidget(adminLoadingSpinner(m_host));
    } else {
        const std::vector<AdminSponsor>& sponsors = state.value();
        const auto active =
            std::count_if(sponsors.begin(), sponsors.end(), [](const auto& s) { return s.active(); });
        m_list->addWidget(adminStatsCard(
            QStringLiteral("adminSponsorsFigures"),
            [&](QWidget* card) {
                // Both counts are cast to one type, since size() is unsigned and count_if gives a
                // signed difference. Three sponsors with two active show Total 3 and Active 2.
                return adminStatLine(
                    {adminStat(QStringLiteral("Total"), std::int64_t(sponsors.size()),
                               QStringLiteral("adminSponsorsTotal"), std::nullopt, card),
                     adminStat(QStringLiteral("Active"), std::int64_t(active),
                               QStringLiteral("adminSponsorsActive"), QColor(kSponsorGreen), card)});
            },
            m_host));
        m_list->addWidget(new SectionLabel(QStringLiteral("Sponsors"), m_host));
        if (sponsors.empty()) {
            QLabel* none =
                mutedNote(QStringLiteral("No sponsors yet"), m_host, QStringLiteral("adminSponsorsEmpty"));
            none->setAlignment(Qt::AlignCenter);
            m_list->addWidget(none);
        }
        for (const AdminSponsor& sponsor : sponsors)
            m_list->addWidget(card(sponsor, m_host));
    }
    // Takes up the spare height, so a short list stays at the top.
    m_list->addStretch(1);
}

// The card's face is one flat button that opens the form, with the labels and a delete button laid
// out inside it. A click on the delete button is taken by that button, so it does not open the
// form too.
QWidget* AdminSponsorsScreen::card(const AdminSponsor& sponsor, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminSponsor:") + sponsor.id());
    auto* body = new QPushButton(panel);
    body->setObjectName(QStringLiteral("adminSponsorOpen"));
    body->setAccessibleName(QStringLiteral("Edit ") + sponsor.name());
    body->setFlat(true);
    body->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xxs);
    auto* top = new QHBoxLayout;
    auto* name = plainLabel(sponsor.name(), body, QStringLiteral("adminSponsorTitle"));
    name->setFont(theme::uiFont(15, QFont::Bold));
    top->addWidget(name);
    top->addWidget(adminBadge(sponsor.active() ? QStringLiteral("Active") : QStringLiteral("Inactive"),
                              sponsor.active() ? QColor(kSponsorGreen) : theme::color(theme::Role::MutedText),
                              QStringLiteral("adminSponsorState"), body));
    top->addStretch(1);
    texts->addLayout(top);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(theme::spacing::md);
    if (const std::optional<QString> placement = sponsor.placement()) {
        auto* where = plainLabel(placement->toUpper(), body, QStringLiteral("adminSponsorPlacement"));
        where->setFont(theme::monoFont(11, QFont::DemiBold));
        where->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAmber).name()));
        facts->addWidget(where);
    }
    facts->addWidget(mutedNote(QStringLiteral("wt ") + QString::number(sponsor.weight()), body,
                               QStringLiteral("adminSponsorWeightShown")));
    facts->addStretch(1);
    texts->addLayout(facts);
    texts->addWidget(mutedNote(QString::number(sponsor.impressions()) + QStringLiteral(" impr \u00b7 ") +
                                   QString::number(sponsor.clicks()) + QStringLiteral(" clicks"),
                               body, QStringLiteral("adminSponsorCounts")));
    row->addLayout(texts, 1);
    const QString id = sponsor.id();
    // While an action on this id is running, the spinner stands in for the delete button, so it
    // cannot be tapped again.
    if (m_actions->isBusy(id)) {
        QWidget* spinner = adminLoadingSpinner(body);
        spinner->setMaximumWidth(60);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
        auto* remove = new QToolButton(body);
        remove->setObjectName(QStringLiteral("adminSponsorDelete"));
        remove->setAccessibleName(QStringLiteral("Delete ") + sponsor.name());
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setIcon(makeIcon(Icon::Close, QColor(kAdminAlertRed), 20));
        remove->setAutoRaise(true);
        // The explicit this-> is required: the local variable remove hides the member function of
        // that name.
        connect(remove, &QToolButton::clicked, this, [this, id] { this->remove(id); });
        row->addWidget(remove, 0, Qt::AlignVCenter);
    }
    // A push button takes its size hint from its text and icon and ignores a layout inside it, so
    // without this the card would collapse. It must come after the row is filled.
    body->setMinimumHeight(row->sizeHint().height());
    // The lambda holds its own copy of the sponsor; the reference points into the state that
    // render read and ends with it.
    connect(body, &QPushButton::clicked, this, [this, sponsor] {
        m_container.read(hapticsProvider)->selectionClick();
        openForm(sponsor);
    });
    panel->setChild(body);
    return panel;
}

// The sheet's result is dropped, since SponsorForm::save already invalidates the provider on
// success.
void AdminSponsorsScreen::openForm(const std::optional<AdminSponsor>& sponsor) {
    (void)BottomSheet::open(this, new SponsorForm(m_container, sponsor, nullptr));
}

// Deletes without asking first. The id given to run is the key that card checks with isBusy, so
// the two must match.
void AdminSponsorsScreen::remove(const QString& id) {
    m_container.read(hapticsProvider)->selectionClick();
    const auto repository = m_container.read(adminRepositoryProvider);
    m_actions->run(id, [repository, id] { return deleteWith(repository, id); });
}

} // namespace dadav
