// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/frosted_app_bar.h"

#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QToolButton>

namespace dadav {

// Builds a title bar and routes its back press. The implied button calls goBack, which emits
// backRequested if anything is connected to it and otherwise calls requestPageBack, which offers a
// PageBackEvent to one ancestor after another. The row is filled from left to right with the
// leading control, the title and the actions, and m_back stays null unless the implied button was
// made.
PageBackEvent::PageBackEvent()
    : QEvent(eventType()) {
    // A QEvent starts out accepted; without this, the first ancestor would count as a taker even
    // if it did nothing.
    ignore();
}

QEvent::Type PageBackEvent::eventType() {
    // Registered once, on the first call, so senders and receivers compare against the same
    // number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool requestPageBack(QWidget& from) {
    // The walk starts at the parent, so `from` itself is not asked. Each ancestor gets a fresh
    // event with its accepted flag cleared.
    for (QWidget* w = from.parentWidget(); w; w = w->parentWidget()) {
        PageBackEvent request;
        QCoreApplication::sendEvent(w, &request);
        if (request.isAccepted())
            return true;
    }
    return false;
}

int kTopBarInset(const QWidget& page) {
    // A desktop window has no system area above the app.
    (void)page;
    return FrostedAppBar::kHeight;
}

FrostedAppBar::FrostedAppBar(const QString& title, QWidget* parent)
    : FrostedAppBar(title, Options{}, parent) {}

FrostedAppBar::FrostedAppBar(const QString& title, Options options, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("frostedAppBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::spacing::sm, 0, theme::spacing::lg, 0);
    row->setSpacing(theme::spacing::sm);
    // A given leading control wins over automaticallyImplyLeading, and backButton() then returns
    // null.
    if (options.leading) {
        options.leading->setParent(this);
        row->addWidget(options.leading);
    } else if (options.automaticallyImplyLeading) {
        auto* back = m_back = new QToolButton(this);
        back->setObjectName(QStringLiteral("appBarBack"));
        back->setIcon(makeIcon(Icon::ArrowBack, theme::color(theme::Role::Text), 22));
        back->setIconSize(QSize(22, 22));
        back->setToolTip(QStringLiteral("Back"));
        back->setAccessibleName(QStringLiteral("Back"));
        back->setFixedSize(40, 40);
        connect(back, &QToolButton::clicked, this, &FrostedAppBar::goBack);
        row->addWidget(back);
    } else {
        row->addSpacing(theme::spacing::sm);
    }
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setFont(theme::spaced(theme::uiFont(18, QFont::DemiBold), 0.3));
    // The stretch of 1 gives the title the spare width, which pushes the actions to the right
    // edge.
    row->addWidget(m_title, 1);
    for (QWidget* action : options.actions) {
        action->setParent(this);
        row->addWidget(action);
    }
}

void FrostedAppBar::setTitle(const QString& title) {
    m_title->setText(title);
}

QString FrostedAppBar::title() const {
    return m_title->text();
}

QAbstractButton* FrostedAppBar::backButton() const {
    return m_back;
}

void FrostedAppBar::goBack() {
    // Any connection turns the default off, even one that merely observes the signal.
    if (isSignalConnected(QMetaMethod::fromSignal(&FrostedAppBar::backRequested)))
        Q_EMIT backRequested();
    else
        requestPageBack(*this);
}

void FrostedAppBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::color(theme::Role::Background, 0.32));
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme::color(theme::Role::Line, 0.6));
}

} // namespace dadav
