// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/welcome_screen.h"

#include "core/errors/ui_error_log.h"
#include "core/theme/theme.h"
#include "features/profile/welcome_controller.h"
#include "shared/dadav_browser.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// The gate reads best as a narrow column in the middle of the window.
constexpr int kWelcomeColumnWidth = 480;

// Shows the gate where the member accepts the terms before entering, with links that open the
// Terms and Privacy pages in the browser. Pressing the button starts a coroutine on the
// controller, which holds the busy flag; renderBusy() copies that flag to the button and the
// progress bar at the start and again at the end. A failure is logged and shown and leaves the
// screen usable, while a destination is passed on through the enter signal, so the screen does not
// navigate by itself.
QPushButton* linkButton(const QString& text, const QString& key, const QString& path, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    theme::setVariant(*button, QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button,
                     [button, path] { (void)openDadavBrowser(button, path); });
    return button;
}

} // namespace

// The controller is held by shared pointer because a running acceptance keeps its own reference
// and can outlast the screen.
WelcomeScreen::WelcomeScreen(ProviderContainer& container, std::optional<QString> next, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::make_shared<WelcomeController>(container, std::move(next))) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                              theme::spacing::xxl);

    auto* column = new QWidget(this);
    column->setFixedWidth(kWelcomeColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::spacing::lg);

    auto* mark = new QLabel(QStringLiteral("DADAV"), column);
    mark->setFont(theme::spaced(theme::monoFont(28, QFont::Bold), 6));
    mark->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("Before you enter the vault"), column);
    theme::setVariant(*title, QStringLiteral("headline"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    auto* body = new QLabel(
        QStringLiteral("Please review and accept our Terms of Service and Privacy Policy to continue."),
        column);
    theme::setVariant(*body, QStringLiteral("muted"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);

    auto* links = new QHBoxLayout;
    links->setSpacing(theme::spacing::sm);
    links->addStretch();
    links->addWidget(linkButton(QStringLiteral("Terms"), QStringLiteral("welcome_terms_link"),
                                QStringLiteral("/terms"), column));
    auto* dot = new QLabel(QStringLiteral("·"), column);
    theme::setVariant(*dot, QStringLiteral("muted"));
    links->addWidget(dot);
    links->addWidget(linkButton(QStringLiteral("Privacy"), QStringLiteral("welcome_privacy_link"),
                                QStringLiteral("/privacy"), column));
    links->addStretch();

    m_accept = new QPushButton(QStringLiteral("I agree — enter DADAV"), column);
    m_accept->setObjectName(QStringLiteral("welcome_accept_button"));
    m_accept->setAccessibleName(m_accept->text());
    m_progress =
        busyBar(column, QStringLiteral("welcome_accept_progress"), QStringLiteral("Accepting the terms"));
    m_progress->setFixedHeight(4);
    // Its full height whatever the wrapped texts above ask for.
    m_accept->setMinimumHeight(m_accept->sizeHint().height());

    layout->addWidget(mark);
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addLayout(links);
    layout->addSpacing(theme::spacing::xxxl);
    layout->addWidget(m_accept);
    layout->addWidget(m_progress);

    // Equal stretches above and below keep the column in the middle at any window height.
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();

    connect(m_accept, &QPushButton::clicked, this, &WelcomeScreen::accept);
    // Must follow the creation of both widgets; it also hides the progress bar, since nothing is
    // running yet.
    renderBusy();
    // The link buttons were handed straight to the layout, so they are found again by their keys.
    // These must match the ones given to linkButton(), and the order becomes Terms, Privacy,
    // accept.
    setTabOrder(findChild<QPushButton*>(QStringLiteral("welcome_terms_link")),
                findChild<QPushButton*>(QStringLiteral("welcome_privacy_link")));
    setTabOrder(findChild<QPushButton*>(QStringLiteral("welcome_privacy_link")), m_accept);
}

WelcomeScreen::~WelcomeScreen() = default;

void WelcomeScreen::renderBusy() {
    const bool busy = m_controller->busy();
    m_accept->setEnabled(!busy);
    // Kept in the layout while hidden, so the button does not move when it shows.
    QSizePolicy policy = m_progress->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(policy);
    m_progress->setVisible(busy);
}

void WelcomeScreen::accept() {
    // The lambda captures nothing on purpose: it is a local of accept() and is gone once that
    // returns, while the coroutine may still be suspended. Its parameters are copied into the
    // coroutine's frame and stay valid.
    auto run = [](QPointer<WelcomeScreen> self,
                  std::shared_ptr<WelcomeController> controller) -> QCoro::Task<void> {
        // The controller parameter keeps the controller alive over this wait even if the screen is
        // closed meanwhile.
        const WelcomeOutcome outcome = co_await controller->accept();
        // The QPointer turns null when the screen is destroyed, so nothing below touches a screen
        // that is gone; the outcome is then dropped without a notice.
        if (!self)
            co_return;
        if (outcome.failure) {
            logUiError(QStringLiteral("Accept terms failed"), outcome.failure);
            showSnackBar(self, {.text = kAcceptTermsFailed});
        }
        // Runs after success and failure alike, so that after a failure the button is enabled
        // again and the member can try once more.
        self->renderBusy();
        // Emitted last, because a receiver may replace this screen as it navigates and nothing
        // after it uses the widgets.
        if (outcome.destination)
            Q_EMIT self->enter(*outcome.destination);
    };
    // A second press while an acceptance is running starts nothing.
    if (m_controller->busy())
        return;
    (void)run(this, m_controller);
    // QCoro tasks run at once up to their first suspension, so the controller has already begun by
    // now and its busy flag can be drawn.
    renderBusy();
}

} // namespace dadav
