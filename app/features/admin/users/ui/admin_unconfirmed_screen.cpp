// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/users/ui/admin_unconfirmed_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lists unconfirmed sign-ups as cards and deletes one once its question has been confirmed. A
// change in the list provider or in a row's busy state runs render(), which refills the cards from
// the provider's current value. A click goes through askToDelete() to confirmDeletion(), which
// awaits the dialog and then hands deleteSignUp() to AdminRowActions under the sign-up's id. The
// same id decides whether a card shows its button or a spinner. buildContent() sets m_actions,
// m_host and m_list, so render(), card() and askToDelete() must not run before it.
QCoro::Task<void> deleteSignUp(std::shared_ptr<AdminRepository> repository, QString id) {
    co_await repository->userAction(std::move(id), QStringLiteral("delete"));
}

// The screen can be destroyed while the dialog is open, so it and the row actions come in as
// QPointers and are tested after the await. The container is a plain pointer and is used again
// only once that test has passed.
QCoro::Task<void> confirmDeletion(QPointer<QWidget> screen, ProviderContainer* c,
                                  QPointer<AdminRowActions> actions, QString id, QString name) {
    const ModalResult answer =
        co_await showNativeAdminDialog(adminDeleteForm(QStringLiteral("Delete ") + name + u'?'), screen, *c);
    if (!screen || !actions || !adminConfirmed(answer))
        co_return;
    const auto repository = c->read(adminRepositoryProvider);
    // The closure owns copies of the repository and the id, and deleteSignUp() takes both by
    // value, so the request does not depend on the card that started it.
    actions->run(id, [repository, id] { return deleteSignUp(repository, id); });
}

} // namespace

AdminUnconfirmedScreen::AdminUnconfirmedScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminUnconfirmedScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Unconfirmed Users"), [this](QWidget* p) { return buildContent(p); },
        this));
}

QWidget* AdminUnconfirmedScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    const auto reload = [c] { c->invalidate(adminUnconfirmedProvider); };
    // The row actions must exist before the first render(), because card() asks them whether its
    // id is busy.
    m_actions = adminRowActions(m_container, reload, this, parent);
    const AdminCardList list = adminCardList(QStringLiteral("adminUnconfirmedScroll"), reload, parent);
    m_host = list.host;
    m_list = list.column;
    connect(m_actions, &AdminRowActions::changed, this, &AdminUnconfirmedScreen::render);
    m_container.listen(m_host, adminUnconfirmedProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return list.scroll;
}

void AdminUnconfirmedScreen::render() {
    fillAdminCards(*m_list, m_host, m_container.read(adminUnconfirmedProvider),
                   QStringLiteral("No unconfirmed users"), QStringLiteral("adminUnconfirmedEmpty"),
                   [this](const AdminUnconfirmed& signUp) { return card(signUp, m_host); });
}

QWidget* AdminUnconfirmedScreen::card(const AdminUnconfirmed& signUp, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminUnconfirmed:") + signUp.id());
    auto* body = new QWidget(panel);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xxs);
    // The first value present wins: a sign-up with an email shows it even if it has a phone, one
    // with just a phone shows that, and one with neither shows its id.
    const QString name = signUp.email().value_or(signUp.phone().value_or(signUp.id()));
    auto* who = plainLabel(name, body, QStringLiteral("adminUnconfirmedName"));
    who->setFont(theme::uiFont(14, QFont::DemiBold));
    texts->addWidget(who);
    QLabel* created = adminDateLine(QStringLiteral("Created ") + adminDay(signUp.createdAt()), body,
                                    QStringLiteral("adminUnconfirmedDate"));
    texts->addWidget(created);
    row->addLayout(texts, 1);
    const QString id = signUp.id();
    if (m_actions->isBusy(id)) {
        row->addWidget(adminLoadingSpinner(body), 0, Qt::AlignVCenter);
    } else {
        auto* remove = new QToolButton(body);
        remove->setObjectName(QStringLiteral("adminUnconfirmedDelete"));
        remove->setAccessibleName(QStringLiteral("Delete ") + name);
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setIcon(makeIcon(Icon::Close, QColor(kAdminAlertRed), 20));
        remove->setAutoRaise(true);
        // The id and name are captured as copies because signUp is a reference that is good for
        // the building of this card, while the click comes later.
        connect(remove, &QToolButton::clicked, this, [this, id, name] { askToDelete(id, name); });
        row->addWidget(remove, 0, Qt::AlignVCenter);
    }
    panel->setChild(body);
    return panel;
}

void AdminUnconfirmedScreen::askToDelete(const QString& id, const QString& name) {
    m_container.read(hapticsProvider)->selectionClick();
    // A busy row is drawn without its button, but a click can still arrive before the redraw; this
    // stops it from opening a second question for the same id.
    if (m_actions->isBusy(id))
        return;
    runDetached(confirmDeletion(this, &m_container, m_actions, id, name),
                QStringLiteral("admin sign-up deletion"));
}

} // namespace dadav
