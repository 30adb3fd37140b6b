// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/banned_screen.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/auth/auth_providers.h"
#include "features/messages/message_dadav.h"
#include "shared/snack_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the page of a suspended member: an icon, an explanation and two buttons in a narrow
// centred column. messageStaff() starts a coroutine that opens the staff conversation and then
// emits openConversation with its path, or logs the failure and shows a snack bar. signOut() hands
// the repository's task to runDetached and does not touch the page.
constexpr int kBannedColumnWidth = 480;
constexpr int kIconSize = 64;

// A circle crossed by a bar, in the error colour.
class BlockIcon final : public QWidget {
public:
    explicit BlockIcon(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(kIconSize, kIconSize);
        setAccessibleName(QStringLiteral("Suspended"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A tenth of the icon's side: 64 / 10 = 6.4 pixels.
        const qreal stroke = kIconSize / 10.0;
        painter.setPen(QPen(theme::color(theme::Role::Error), stroke, Qt::SolidLine, Qt::RoundCap));
        // A pen paints half its width outside the outline, so the box is pulled in by a whole
        // stroke on each side to keep the ring from being clipped. That leaves 64 - 2 * 6.4 = 51.2
        // pixels.
        const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
        painter.drawEllipse(box);
        // The factor is (1 - 1/√2) / 2. For a box of 51.2 pixels the inset is about 7.5, which
        // puts both ends of the bar on the ring at 45 degrees.
        const qreal inset = box.width() * 0.1464; // where the diagonal meets the circle
        painter.drawLine(box.topLeft() + QPointF(inset, inset), box.bottomRight() - QPointF(inset, inset));
    }
};

QLabel* centred(const QString& text, const QString& variant, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setVariant(*label, variant);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

BannedScreen::BannedScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                              theme::spacing::xxl);
    auto* column = new QWidget(this);
    column->setMaximumWidth(kBannedColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::spacing::lg);

    layout->addWidget(new BlockIcon(column), 0, Qt::AlignHCenter);
    layout->addSpacing(theme::spacing::sm);
    layout->addWidget(centred(QStringLiteral("Account suspended"), QStringLiteral("headline"), column));
    layout->addWidget(
        centred(QStringLiteral("Your account has been suspended. If you believe this is a mistake, "
                               "message the DADAV team from this account."),
                QStringLiteral("muted"), column));
    layout->addSpacing(theme::spacing::xl);

    auto* message = new QPushButton(QStringLiteral("Message DADAV"), column);
    message->setObjectName(QStringLiteral("banned_message_button"));
    message->setAccessibleName(message->text());
    auto* signOut = new QPushButton(QStringLiteral("Sign out"), column);
    signOut->setObjectName(QStringLiteral("banned_sign_out_button"));
    signOut->setAccessibleName(signOut->text());
    theme::setVariant(*signOut, QStringLiteral("outlined"));
    layout->addWidget(message);
    layout->addWidget(signOut);

    // This stretch and the one after the column share the spare height, which keeps the column in
    // the middle.
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();

    connect(message, &QPushButton::clicked, this, &BannedScreen::messageStaff);
    connect(signOut, &QPushButton::clicked, this, &BannedScreen::signOut);
}

void BannedScreen::messageStaff() {
    // The lambda captures nothing and takes what it needs as parameters. A coroutine keeps its
    // parameters in its own frame, while captures would live in the lambda object, which is gone
    // once messageStaff() returns.
    auto run = [](QPointer<BannedScreen> self, ProviderContainer* container) -> QCoro::Task<void> {
        std::optional<QString> path;
        std::exception_ptr failure;
        try {
            path = co_await openDadavConversation(*container);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Logged even if the screen has been destroyed meanwhile; the snack bar needs the
            // screen and is skipped then.
            logUiError(QStringLiteral("Open DADAV conversation failed"), failure);
            if (self)
                showSnackBar(self, {.text = kOpenMessagesFailed, .duration = std::chrono::seconds(4)});
            co_return;
        }
        // The screen may go away while the conversation is being opened, and the QPointer is null
        // then. The path is set here, since a failure has already returned above.
        if (self)
            Q_EMIT self->openConversation(*path);
    };
    (void)run(this, &m_container);
}

void BannedScreen::signOut() {
    // The router leaves this screen once the member is signed out; a failed sign-out adds nothing here.
    runDetached(m_container.read(authRepositoryProvider)->signOut(), QStringLiteral("Sign out failed"));
}

} // namespace dadav
