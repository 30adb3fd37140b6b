// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/lock_overlay.h"

#include "core/theme/theme.h"
#include "features/auth/ui/busy_button.h"
#include "shared/ambient_glow.h"
#include "shared/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <QtMath>

namespace dadav {

namespace {

// Builds the lock screen that covers the page: a padlock, the wordmark, a title and one unlock
// button, centred over an opaque background. The overlay doesn't authenticate by itself. A click
// or Enter emits unlockRequested(), and its owner reports the progress back through
// setAuthenticating(), which switches the button between its idle and waiting looks. That flag
// also decides where the focus belongs, the button when idle and the overlay while waiting, and
// stops Enter from asking twice.
const QString kLockWordmarkText = QStringLiteral("DADAV");
constexpr qreal kLockWordmarkSize = 44;
constexpr qreal kLockWordmarkSpacing = 10;
constexpr int kLockColumnWidth = 320;
constexpr int kLockIconSize = 56;
constexpr int kButtonIconSize = 22;

const QString kUnlockLabel = QStringLiteral("Unlock");
const QString kUnlockingLabel = QStringLiteral("Unlocking…");

QFont lockWordmarkFont() {
    return theme::spaced(theme::uiFont(kLockWordmarkSize, QFont::Bold), kLockWordmarkSpacing);
}

// The wordmark at the lock screen's size, painted with the sign-in screen's diagonal gradient.
class LockWordmark final : public QWidget {
public:
    explicit LockWordmark(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("lock_wordmark"));
        setAccessibleName(kLockWordmarkText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF metrics(lockWordmarkFont());
        return {qCeil(advance()), qCeil(metrics.height())};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Painted with its own font: the application style sheet sets the font of every widget.
        const QFont font = lockWordmarkFont();
        const QFontMetricsF metrics(font);
        // addText() places text by its baseline, so the ascent is added to the centred top edge.
        // With a height of 60, a line height of 54 and an ascent of 42, the baseline is at 3 + 42
        // = 45.
        const QPointF origin((width() - advance()) / 2, (height() - metrics.height()) / 2 + metrics.ascent());
        QPainterPath path;
        path.addText(origin, font, kLockWordmarkText);
        const QRectF box = path.boundingRect();
        // The gradient runs corner to corner over the letters' own outline, not the widget, so its
        // end colours fall on the mark however wide the widget is.
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, AmbientGlow::defaultFirst());
        gradient.setColorAt(0.5, QColor::fromRgb(0x2979FF));
        gradient.setColorAt(1, AmbientGlow::defaultSecond());
        painter.fillPath(path, gradient);
    }

private:
    // The spacing after the last letter is not part of the mark.
    [[nodiscard]] qreal advance() const {
        // Five letters carry five spacings; taking one off leaves the four between them, which
        // keeps the mark centred.
        return QFontMetricsF(lockWordmarkFont()).horizontalAdvance(kLockWordmarkText) - kLockWordmarkSpacing;
    }
};

QLabel* iconLabel(Icon icon, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(iconPixmap(icon, colour, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    // Lets a press on the icon reach the button behind it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

LockOverlay::LockOverlay(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("lock_overlay"));
    setAccessibleName(QStringLiteral("Locked"));
    // Tells Qt not to clear the background first. This holds only because paintEvent() fills the
    // whole rectangle; leaving part of it out could show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicks and keys meant for the page underneath stop here.
    setFocusPolicy(Qt::StrongFocus);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);

    auto* column = new QWidget(this);
    column->setFixedWidth(kLockColumnWidth);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    auto* lock = iconLabel(Icon::LockOutline, theme::color(theme::Role::Accent), kLockIconSize, column);
    lock->setObjectName(QStringLiteral("lock_icon"));
    inner->addWidget(lock, 0, Qt::AlignHCenter);
    inner->addSpacing(theme::spacing::xxl);
    inner->addWidget(new LockWordmark(column), 0, Qt::AlignHCenter);
    inner->addSpacing(theme::spacing::sm);
    auto* locked = new QLabel(QStringLiteral("Locked"), column);
    locked->setObjectName(QStringLiteral("lock_title"));
    locked->setFont(theme::uiFont(16, QFont::Medium));
    theme::setVariant(*locked, QStringLiteral("muted"));
    inner->addWidget(locked, 0, Qt::AlignHCenter);
    inner->addSpacing(theme::spacing::xxxl + theme::spacing::sm);

    m_button = new QPushButton(column);
    m_button->setObjectName(QStringLiteral("lock_unlock_button"));
    m_button->setAccessibleName(kUnlockLabel);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Icon or ring, then the label, centred together inside the button.
    auto* content = new QHBoxLayout(m_button);
    content->setContentsMargins(theme::spacing::lg, 0, theme::spacing::lg, 0);
    content->setSpacing(theme::spacing::sm);
    content->addStretch();
    m_icon = iconLabel(Icon::Fingerprint, theme::color(theme::Role::Background), kButtonIconSize, m_button);
    content->addWidget(m_icon);
    m_spinner = new BusySpinner(theme::color(theme::Role::MutedText), m_button);
    m_spinner->hide();
    content->addWidget(m_spinner);
    m_label = new QLabel(kUnlockLabel, m_button);
    m_label->setObjectName(QStringLiteral("lock_unlock_label"));
    m_label->setFont(theme::uiFont(15, QFont::Bold));
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(m_label);
    content->addStretch();
    // The button has no text of its own to give it a height, and its size policy is fixed
    // vertically, so the height comes from this minimum.
    m_button->setMinimumHeight(52);
    inner->addWidget(m_button);
    // Signal to signal: a click and the Enter key in keyPressEvent() reach the owner by the same
    // route.
    connect(m_button, &QPushButton::clicked, this, &LockOverlay::unlockRequested);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                              theme::spacing::xxl);
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
    // Puts the icon, label and colour into the idle state. Nothing here has the focus yet, so none
    // is moved.
    setAuthenticating(false);
}

void LockOverlay::setAuthenticating(bool authenticating) {
    m_authenticating = authenticating;
    // The focus stays on the lock screen while its button is disabled, and goes back to the button.
    const bool focused = hasFocus() || m_button->hasFocus();
    // The overlay takes the focus before the button is disabled; in the other order Qt could hand
    // it to some other widget.
    if (authenticating && focused)
        setFocus(Qt::OtherFocusReason);
    m_button->setEnabled(!authenticating);
    // Comes after setEnabled(), since a disabled button can't take the focus.
    if (!authenticating && focused)
        m_button->setFocus(Qt::OtherFocusReason);
    // The icon and the ring share one place in the row, so exactly one of them is shown.
    m_icon->setVisible(!authenticating);
    m_spinner->setVisible(authenticating);
    const QString label = authenticating ? kUnlockingLabel : kUnlockLabel;
    m_label->setText(label);
    m_button->setAccessibleName(label);
    // A label inside the button: it takes the button's text colour, enabled or not, by hand.
    const QColor colour = theme::color(authenticating ? theme::Role::MutedText : theme::Role::Background);
    theme::setOwnStyleSheet(*m_label, QStringLiteral("color: %1;").arg(colour.name()));
}

// A disabled button refuses the focus, so while a prompt is open the overlay takes it and keeps
// receiving the keys.
void LockOverlay::focusLockScreen() {
    if (m_button->isEnabled())
        m_button->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void LockOverlay::keyPressEvent(QKeyEvent* event) {
    // While authentication runs, Enter falls through and is swallowed below, so holding or
    // repeating it can't request a second prompt.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_authenticating) {
        Q_EMIT unlockRequested();
        return;
    }
    // Nothing reaches the page underneath.
    event->accept();
}

void LockOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Covers the full rectangle, as the opaque paint attribute requires.
    painter.fillRect(rect(), theme::color(theme::Role::Background));
}

} // namespace dadav
