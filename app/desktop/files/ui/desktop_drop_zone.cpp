// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/files/ui/desktop_drop_zone.h"

#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "core/theme/theme.h"
#include "shared/dadav_dialog.h"
#include "shared/snack_bar.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace dadav {

namespace {

// Takes the place of the hint from the drop until receive() ends.
const QString kPreparing = QStringLiteral("Preparing files…");

// Names come one to a line, then a blank line and the message: a.jpg and b.png with "Replace
// them." give "a.jpg\nb.png\n\nReplace them.". Folders are not shown.
QString dropConfirmText(const std::vector<DesktopFile>& files, const QString& message) {
    QStringList names;
    for (const DesktopFile& file : files)
        names << file.name;
    return names.join(u'\n') + QStringLiteral("\n\n") + message;
}

} // namespace

// The layout makes `child` a child widget of the zone, which then deletes it. A null child is
// allowed and leaves only the hint line.
DesktopDropZone::DesktopDropZone(QWidget* child, DesktopDropZoneOptions options, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("desktopDropZone"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    // The content keeps clear of the hover border.
    const int inset = kBorderWidth + theme::spacing::xs;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(theme::spacing::xs);
    if (m_child)
        column->addWidget(m_child, 1);
    m_hint = new QLabel(this);
    // The hint follows the zone's key, so that several zones on one screen keep theirs apart.
    m_hint->setObjectName(objectName() + QStringLiteral("Hint"));
    // The label is the connection's context object, so the connection ends with it and the handler
    // never touches a deleted hint.
    connect(this, &QObject::objectNameChanged, m_hint,
            [this](const QString& name) { m_hint->setObjectName(name + QStringLiteral("Hint")); });
    m_hint->setFont(theme::uiFont(12));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_hint, 0);
    refreshHint();
}

// Neither QWidget's enabled state nor acceptDrops changes here: drops must keep arriving so that
// receive() can answer them with the hint.
void DesktopDropZone::setDropEnabled(bool enabled) {
    m_options.enabled = enabled;
    refreshHint();
}

void DesktopDropZone::setHint(const QString& hint) {
    m_options.hint = hint;
    refreshHint();
}

// The `enabled` option is left out on purpose, because a zone that is turned off still accepts a
// drop in order to explain itself.
bool DesktopDropZone::takesDrags() const {
    // Not visible covers a zone on a route that is not shown (its page is hidden) and one in a
    // window that is hidden.
    return !m_busy && isVisible();
}

void DesktopDropZone::setHovering(bool hovering) {
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

// While busy the content gets no clicks, so a button inside cannot start a second action during
// the reading. Every true needs a later false, which receive() gives at its end.
void DesktopDropZone::setBusy(bool busy) {
    m_busy = busy;
    if (m_child)
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    refreshHint();
}

// The line depends on m_busy, the hint and the `enabled` option, so whatever changes one of them
// has to call this. The accessible description keeps the hint even while the line shows the busy
// text.
void DesktopDropZone::refreshHint() {
    m_hint->setText(m_busy ? kPreparing : m_options.hint);
    m_hint->setAccessibleName(m_hint->text());
    setAccessibleDescription(m_options.hint);
    const QColor colour = theme::color(m_options.enabled ? theme::Role::Accent : theme::Role::MutedText);
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

void DesktopDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // Only the presence of addresses counts here. Number, extension and whether they are local are
    // judged after the drop, where a refusal can be explained.
    if (!takesDrags() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setHovering(true);
}

void DesktopDropZone::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move, since the zone can be hidden or become busy during a drag.
    if (!takesDrags()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void DesktopDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setHovering(false);
    event->accept();
}

void DesktopDropZone::dropEvent(QDropEvent* event) {
    // The event's position is relative to this zone, while the hit test wants window coordinates.
    const QPoint at = mapTo(window(), event->position().toPoint());
    // The hit test turns the drop down when a nested zone or a covering widget lies under the
    // point.
    if (!takesDrags() || desktopDropZoneAt(*this, at) != this) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Set before the coroutine starts, so takesDrags() refuses a second drop from here on.
    // Hovering is cleared by hand because no leave event follows a drop.
    setBusy(true);
    setHovering(false);
    // The addresses are copied out now, since the MIME data need not outlive this event while the
    // coroutine does.
    runDetached(receive(localDesktopFiles(event->mimeData()->urls())), QStringLiteral("desktop drop zone"));
}

QCoro::Task<void> DesktopDropZone::receive(std::vector<DesktopFile> files) {
    // The zone can be deleted during any co_await below. After one, members are reached only
    // through `self`, once it is known to be set.
    QPointer<DesktopDropZone> self(this);
    const auto stillOpen = [&self] { return self && self->m_options.enabled && self->isVisible(); };
    std::optional<QString> failure;
    try {
        // Comes before the check for an empty drop, so a zone that is turned off gives its hint
        // even when nothing local was dropped.
        if (!m_options.enabled)
            throw FormatError(m_options.hint);
        if (!files.empty()) {
            if (std::optional<QString> refusal =
                    desktopDropRefusal(files, m_options.maxFiles, m_options.extensions))
                throw FormatError(*refusal);
            bool confirmed = true;
            if (m_options.confirmMessage) {
                const QString text = dropConfirmText(files, *m_options.confirmMessage);
                const QString label = m_options.confirmLabel;
                confirmed = co_await confirmDialog(this, label, text, label);
            }
            if (confirmed && stillOpen()) {
                // Copied before the loop, because reading m_options after the first co_await would
                // touch a zone that may be gone.
                const std::int64_t cap = m_options.maxBytes;
                std::vector<DesktopFileBytes> read;
                // One file after another keeps the order of the drop. The first failure leaves the
                // loop by exception, so a partial set is never handed on.
                for (const DesktopFile& file : files) {
                    QByteArray bytes = co_await readDesktopBytes(file, cap);
                    read.push_back({file.name, std::move(bytes)});
                }
                if (stillOpen() && self->m_options.onFiles) {
                    // A copy: the zone may go while the action runs.
                    auto onFiles = self->m_options.onFiles;
                    co_await onFiles(std::move(read));
                }
            }
        }
    } catch (const FormatError& error) {
        failure = QString::fromStdString(error.what());
    } catch (...) {
        // A FormatError carries a sentence fit for the user; other errors, from the disk or from
        // the action, get the general one.
        failure = desktop_file_text::kDropFailed;
    }
    if (!self)
        co_return;
    if (failure)
        showSnackBar(self, {.text = *failure});
    // Reached after success, refusal, cancel and failure alike, so a zone that still exists does
    // not stay busy.
    self->setBusy(false);
}

void DesktopDropZone::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(theme::color(theme::Role::Accent));
    pen.setWidth(kBorderWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width on each side of the line. With a width of 2 the rectangle moves
    // in by 1, which keeps the whole stroke inside the widget.
    const qreal inset = kBorderWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kBorderRadius,
                            kBorderRadius);
}

DesktopDropZone* desktopDropZoneAt(const QWidget& context, QPoint windowPosition) {
    const QWidget* window = context.window();
    if (!window || !window->isVisible())
        return nullptr;
    // The window's own hit test, not the screen's: a drop was delivered to this window, and global
    // positions are not known on every display server (Wayland gives none).
    if (!window->rect().contains(windowPosition))
        return nullptr;
    QWidget* hit = window->childAt(windowPosition);
    // A covering widget has no zone among its parents, so the climb ends without one and the zone
    // beneath gets nothing. A nested zone is met before the one around it.
    for (QWidget* entry = hit; entry; entry = entry->parentWidget()) {
        if (auto* zone = qobject_cast<DesktopDropZone*>(entry))
            return zone->isVisible() ? zone : nullptr;
        // A dialog's parent can be a widget of another window, and the climb must not go on into
        // that one.
        if (entry->isWindow())
            break;
    }
    return nullptr;
}

bool isDesktopDropZoneAt(const QWidget& context, QPoint windowPosition) {
    return desktopDropZoneAt(context, windowPosition) != nullptr;
}

} // namespace dadav
