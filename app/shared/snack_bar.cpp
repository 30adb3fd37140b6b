// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/snack_bar.h"

#include "core/theme/theme.h"
#include "shared/icons.h"
#include "shared/shadow_layer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace dadav {

namespace {

// Shows short notices at the bottom of a window, one at a time. A request enters through
// showSnackBar(), waits in m_queue and moves to m_current when its turn comes; m_current alone
// decides whether a bar counts as showing. Time-out, close button and action all end in dismiss(),
// which clears m_current and pulls the next request. The host is found again by this object name,
// so the constructor and find() must agree on it.
const QString kHostName = QStringLiteral("snackBar");

} // namespace

void showSnackBar(QWidget* anyWidgetInWindow, SnackBarRequest request) {
    if (SnackBarHost* host = SnackBarHost::of(anyWidgetInWindow))
        host->enqueue(std::move(request));
}

SnackBarHost* SnackBarHost::find(QWidget* anyWidgetInWindow) {
    if (!anyWidgetInWindow)
        return nullptr;
    QWidget* window = anyWidgetInWindow->window();
    // Only direct children are searched, which matches the constructor, where the host is parented
    // to the window itself.
    return window->findChild<SnackBarHost*>(kHostName, Qt::FindDirectChildrenOnly);
}

SnackBarHost* SnackBarHost::of(QWidget* anyWidgetInWindow) {
    if (!anyWidgetInWindow)
        return nullptr;
    if (SnackBarHost* host = find(anyWidgetInWindow))
        return host;
    return new SnackBarHost(*anyWidgetInWindow->window());
}

SnackBarHost::SnackBarHost(QWidget& window)
    : QWidget(&window) {
    setObjectName(kHostName);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Notice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::sm, theme::spacing::sm);
    row->setSpacing(theme::spacing::sm);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("snackBarText"));
    m_text->setWordWrap(true);
    m_text->setMinimumHeight(32);
    m_text->setFont(theme::uiFont(14));
    row->addWidget(m_text, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("snackBarAction"));
    theme::setVariant(*m_action, QStringLiteral("text"));
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    connect(m_action, &QPushButton::clicked, this, &SnackBarHost::runAction);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("snackBarClose"));
    m_close->setAccessibleName(tr("Dismiss"));
    m_close->setToolTip(tr("Dismiss"));
    m_close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::MutedText), 18));
    theme::setVariant(*m_close, QStringLiteral("text"));
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QPushButton::clicked, this, &SnackBarHost::dismiss);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBarHost::dismiss);
    // The host is not resized along with its window, so it watches the window's events to learn
    // when to place itself again.
    window.installEventFilter(this);
    // An explicit hide keeps the host out of sight even when its window is shown later; only
    // showNext() brings it up.
    hide();
    new ShadowLayer(*this, theme::radius::snackBar,
                    {theme::Shadow{.color = QColor(0, 0, 0, 140), .offset = {0, 6}, .blurRadius = 16}});
}

void SnackBarHost::enqueue(SnackBarRequest request) {
    m_queue.push_back(std::move(request));
    if (!m_current)
        showNext();
}

QString SnackBarHost::currentText() const {
    return m_current ? m_current->text : QString();
}

void SnackBarHost::dismiss() {
    if (!m_current)
        return;
    // A timer left running would cut the next bar short, and a bar that stays until dismissed
    // starts no timer to replace it.
    m_timer->stop();
    // Copied because the reset destroys the request, while the signal still has to carry its text.
    const QString text = m_current->text;
    m_current.reset();
    hide();
    Q_EMIT snackBarDismissed(text);
    showNext();
}

void SnackBarHost::runAction() {
    if (!m_current)
        return;
    // Taken first, so a second press before the bar hides cannot run it again.
    std::function<void()> action = std::exchange(m_current->onAction, {});
    // The callback is held in the local, so it outlives the request cleared here. Any waiting bar
    // is already up when it runs, and a notice it queues lines up behind.
    dismiss();
    if (action)
        action();
}

void SnackBarHost::showNext() {
    if (m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_text->setText(m_current->text);
    // On the error colour the text takes the dark ground, as a destructive button's does.
    m_text->setStyleSheet(m_current->error
                              ? QStringLiteral("color: %1;").arg(theme::color(theme::Role::Background).name())
                              : QString());
    setAccessibleDescription(m_current->text);
    const bool hasAction = m_current->actionLabel.has_value();
    m_action->setVisible(hasAction);
    if (hasAction) {
        m_action->setText(*m_current->actionLabel);
        m_action->setAccessibleName(*m_current->actionLabel);
    }
    const bool untilDismissed = m_current->duration == SnackBarRequest::kUntilDismissed;
    m_close->setVisible(untilDismissed);
    // Placed once text and buttons are settled, because the height follows from them, and before
    // show(), so the bar does not appear in its old spot.
    place();
    show();
    raise();
    // A zero or negative duration becomes 1 ms, so such a bar still leaves through the timer.
    if (!untilDismissed)
        m_timer->start(std::max(m_current->duration, std::chrono::milliseconds(1)));
    Q_EMIT snackBarShown(m_current->text);
}

void SnackBarHost::place() {
    const QWidget* window = parentWidget();
    const int margin = theme::spacing::lg;
    // A window 800 wide gives the full 560 with margins up to 120, and x becomes 120. A narrower
    // one gets what its margins leave, and never less than 0.
    const int width = std::max(0, std::min(kMaxWidth, window->width() - 2 * margin));
    // Wrapped text grows taller as the bar narrows. Where the layout has no height for a width,
    // the size hint serves, and 48 is the floor in both cases.
    const int height = std::max(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    setGeometry((window->width() - width) / 2, window->height() - margin - height, width, height);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    // An idle host needs no placing, since showNext() does it before the next bar appears.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_current)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), theme::radius::snackBar, theme::radius::snackBar);
    painter.fillPath(shape, theme::color(currentIsError() ? theme::Role::Error : theme::Role::SnackBar));
}

} // namespace dadav
