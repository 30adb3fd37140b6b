// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/shows_ui_parts.h"

#include "core/async/detached.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/dadav_browser.h"
#include "shared/dadav_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Small helpers for the show screens: navigation, themed buttons and form fields, the delete
// confirmation, and opening outside links. Navigation goes through this lookup, which yields null
// when the container offers no router, and the callers then do nothing. The widget helpers return
// objects whose look is set once at creation, while the two coroutine helpers are written so that
// the page that started them may disappear in the meantime.
std::shared_ptr<Router> showsRouter(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

} // namespace

void showsPush(ProviderContainer& container, const QString& location) {
    if (const auto router = showsRouter(container))
        (void)router->push(location);
}

void showsGo(ProviderContainer& container, const QString& location) {
    if (const auto router = showsRouter(container))
        router->go(location);
}

// Falls back to the directory when there is no page to pop, for instance when the show was opened
// directly.
void showsBack(ProviderContainer& container) {
    if (const auto router = showsRouter(container))
        router->popOrGo(QStringLiteral("/shows"));
}

QPushButton* showsButton(const QString& key, const QString& label, Icon icon, const QString& variant,
                         QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    // An empty variant means filled: the icon takes the background colour to stand out from the
    // fill, and other variants use the accent.
    const bool filled = variant.isEmpty();
    button->setIcon(makeIcon(
        icon, filled ? theme::color(theme::Role::Background) : theme::color(theme::Role::Accent), 18));
    if (!filled)
        theme::setVariant(*button, variant);
    return button;
}

void tintShowsButton(QPushButton& button, const QColor& colour, Icon icon) {
    button.setIcon(makeIcon(icon, colour, 18));
    // Replaces any style sheet set on the button itself. The colour's name has the form #rrggbb,
    // so transparency is lost in the text colour.
    button.setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(colour.name()));
}

QLineEdit* showsLineField(const QString& key, const QString& label, const QString& hint, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    return edit;
}

// The returned layout belongs to nobody until the caller adds it to another one.
QVBoxLayout* showsLabelled(const QString& label, QWidget* field, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(theme::spacing::xs);
    auto* caption = new QLabel(label, parent);
    theme::setVariant(*caption, QStringLiteral("muted"));
    caption->setFont(theme::uiFont(12));
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    return column;
}

QLabel* showsErrorLine(const QString& key, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(key);
    line->setWordWrap(true);
    // Plain text keeps markup in an error message from being interpreted.
    line->setTextFormat(Qt::PlainText);
    theme::setVariant(*line, QStringLiteral("error"));
    line->hide();
    return line;
}

// Visibility depends on whether there is an error, not on its text: nullopt hides the line, while
// an empty string leaves it shown but blank.
void showShowsError(QLabel& line, const std::optional<QString>& error) {
    line.setText(error.value_or(QString()));
    line.setAccessibleName(error.value_or(QString()));
    line.setVisible(error.has_value());
}

// The pointer is checked once, before the dialog opens. Nothing touches the page after the wait,
// so it may be destroyed while the question is up.
QCoro::Task<bool> confirmListingDeletion(QPointer<QWidget> context) {
    if (!context)
        co_return false;
    DialogContent content{
        .title = QStringLiteral("Delete listing?"),
        .message = QStringLiteral("This can\u2019t be undone."),
        .buttons = {{.label = QStringLiteral("Cancel"),
                     .key = QStringLiteral("dialogCancel"),
                     .value = false},
                    {.label = QStringLiteral("Delete"),
                     .key = QStringLiteral("dialogConfirm"),
                     .value = true,
                     .kind = DialogButton::Kind::Destructive}},
    };
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    // A dismissal gives no result and so counts as a refusal; only an explicit true lets the
    // deletion go on.
    co_return result && result->toBool();
}

void openShowsLink(ProviderContainer& container, const QString& link, const UrlOpener& opener) {
    // Checked before the haptic, so a link that will not open gives no feedback either.
    if (!webAddress(link))
        return;
    showsSelection(container);
    // The task can outlive this call, so link and opener are passed by value and copied into the
    // coroutine's frame. The lambda captures nothing, because captures would vanish with the
    // temporary lambda at the end of this statement.
    runDetached(
        [](QString address, UrlOpener open) -> QCoro::Task<void> {
            (void)co_await openWebAddress(address, open);
        }(link, opener),
        QStringLiteral("Open show link"));
}

} // namespace dadav
