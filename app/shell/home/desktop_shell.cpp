// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home/desktop_shell.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds a fixed-width side column beside the page and fills its labels from a set of figures. The
// constructor makes the labels once and keeps pointers to them, and setFigures() then only
// rewrites their text. The sign-out button starts runSignOut(), a coroutine that calls the
// function given at construction, blocks a second run while one is pending, and reports a failure
// in a snack bar.
constexpr int kSideBarWidth = 232;

// The side column's ground, with its border on the right.
class SideBar final : public QFrame {
public:
    explicit SideBar(QWidget* parent)
        : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::color(theme::Role::Field));
        painter.setPen(theme::color(theme::Role::Line));
        // An integer rect's right edge is its last pixel column, 231 at a width of 232, so the
        // line falls inside the widget.
        painter.drawLine(rect().topRight(), rect().bottomRight());
    }
};

// A row of the side column: a label and, at its end, a count.
QLabel* countRow(QWidget* parent, QVBoxLayout& column, const QString& label, const QString& key) {
    auto* row = new QHBoxLayout();
    auto* name = new QLabel(label, parent);
    name->setFont(theme::uiFont(14));
    auto* count = new QLabel(parent);
    count->setObjectName(key);
    count->setFont(theme::monoFont(13, QFont::Medium, true));
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name, 1);
    row->addWidget(count);
    column.addLayout(row);
    // The label starts empty; the caller keeps it to fill in the number later.
    return count;
}

} // namespace

// An empty signOut is accepted: runSignOut() then returns without doing anything.
DesktopShell::DesktopShell(QWidget& content, SignOut signOut, QWidget* parent)
    : QWidget(parent)
    , m_signOut(std::move(signOut)) {
    setObjectName(QStringLiteral("desktopShell"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* side = new SideBar(this);
    side->setObjectName(QStringLiteral("desktopSideBar"));
    side->setFixedWidth(kSideBarWidth);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(theme::spacing::lg, theme::spacing::xl, theme::spacing::lg,
                               theme::spacing::lg);
    column->setSpacing(theme::spacing::sm);

    auto* word = new QLabel(QStringLiteral("DADAV"), side);
    word->setFont(theme::uiFont(20, QFont::Bold));
    column->addWidget(word);
    auto* edition = new QLabel(QStringLiteral("DESKTOP"), side);
    theme::setVariant(*edition, QStringLiteral("caption"));
    column->addWidget(edition);
    column->addSpacing(theme::spacing::xl);

    column->addWidget(new SectionLabel(QStringLiteral("Activity"), side));
    m_inbox = countRow(side, *column, QStringLiteral("Inbox"), QStringLiteral("desktopInboxCount"));
    m_messages = countRow(side, *column, QStringLiteral("Messages"), QStringLiteral("desktopMessagesCount"));
    column->addStretch(1);

    m_account = new QLabel(side);
    m_account->setObjectName(QStringLiteral("desktopAccountName"));
    m_account->setFont(theme::uiFont(14, QFont::Medium));
    m_account->setWordWrap(true);
    column->addWidget(m_account);
    m_credits = new QLabel(side);
    m_credits->setObjectName(QStringLiteral("desktopCredits"));
    theme::setVariant(*m_credits, QStringLiteral("muted"));
    column->addWidget(m_credits);
    m_signOutButton = new QPushButton(QStringLiteral("Sign out"), side);
    m_signOutButton->setObjectName(QStringLiteral("desktopSignOut"));
    m_signOutButton->setAccessibleName(QStringLiteral("Sign out"));
    theme::setVariant(*m_signOutButton, QStringLiteral("outlined"));
    column->addWidget(m_signOutButton);
    connect(m_signOutButton, &QPushButton::clicked, this,
            [this] { runDetached(runSignOut(), QStringLiteral("sign-out")); });

    layout->addWidget(side);
    // Reparenting makes this frame the owner of the page, which is destroyed with it.
    content.setParent(this);
    layout->addWidget(&content, 1);
    // Default figures give the labels their text before the first real ones arrive: "Account",
    // blank counts and a dash for the credits.
    setFigures({});
}

// Stores the figures whole, including the avatar, admin and shortcut values that no label here
// shows, so figures() returns just what was passed in.
void DesktopShell::setFigures(const DesktopShellFigures& figures) {
    m_figures = figures;
    m_account->setText(figures.accountName);
    m_account->setAccessibleName(figures.accountName);
    // A count of 0 leaves the label blank instead of showing "0".
    m_inbox->setText(figures.inboxTotal > 0 ? QString::number(figures.inboxTotal) : QString());
    m_messages->setText(figures.unreadConversations > 0 ? QString::number(figures.unreadConversations)
                                                        : QString());
    // An em dash stands for a balance not known yet.
    m_credits->setText(
        (figures.creditBalance ? QString::number(*figures.creditBalance) : QStringLiteral("—")) +
        QStringLiteral(" credits"));
}

QCoro::Task<void> DesktopShell::runSignOut() {
    if (m_signingOut || !m_signOut)
        co_return;
    // The widget can be destroyed while the coroutine is suspended; this pointer then turns null.
    QPointer<DesktopShell> self(this);
    m_signingOut = true;
    m_signOutButton->setEnabled(false);
    // The copy lives in the coroutine's frame. A lambda coroutine reads its captures from the
    // function object, which must therefore last until the call ends, even if the widget and
    // m_signOut are gone.
    const auto signOut = m_signOut;
    bool failed = false;
    try {
        co_await signOut();
    } catch (...) {
        // Only noted here, because no member may be touched before the check of self below.
        failed = true;
    }
    if (!self)
        co_return;
    // Reset after success too, so the button works again if the frame stays on screen.
    m_signingOut = false;
    m_signOutButton->setEnabled(true);
    if (failed)
        showSnackBar(this, {.text = QStringLiteral("Could not sign out. Please try again.")});
}

} // namespace dadav
