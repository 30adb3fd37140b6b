// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell/ui/desktop_shell.h"

#include "core/async/detached.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/reduce_motion.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "core/theme/palette_helpers.h"
#include "core/theme/theme.h"
#include "desktop/cad/cad_workspace_hooks.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "desktop/shell/desktop_file_opener.h"
#include "desktop/shell/desktop_navigation.h"
#include "routes/route_extras.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/snack_bar.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidgetAction>

#include <algorithm>
#include <functional>
#include <utility>

namespace dadav {

namespace {

// Builds the main window's frame: a fixed side bar, the app's content beside it, and a veil while
// files are dragged over. The side bar is made on the first show, so its members stay null until
// then and code that can run earlier tests for that. setFigures() stores values and refresh()
// reads the router's location, and both are applied to the widgets once these exist. Picked files
// go to DesktopFileOpener, as do drops, except that the sketch page sends its drops to the CAD
// hooks and inner drop zones are left alone.
const QColor kTutorialCyan(0x00, 0xE5, 0xFF);
// The page that changes where drops go and switches off Ctrl+O and Ctrl+N; it is compared with the
// path of the router's location.
const QString kSketchToCad = QStringLiteral("/sketch-to-cad");
const QString kSupportRoute = QStringLiteral("/profile/settings/support");

// The side bar's ground, with its border on the right.
class SideBarFrame final : public QWidget {
public:
    explicit SideBarFrame(QWidget* parent)
        : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::color(theme::Role::Field));
        painter.setPen(theme::color(theme::Role::Line));
        // QRect's right edge is its last pixel column, so the line lies inside the widget.
        painter.drawLine(rect().topRight(), rect().bottomRight());
    }
};

// The word mark's square: the product's initial on the accent.
class AppMark final : public QWidget {
public:
    explicit AppMark(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::Role::Accent));
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
        painter.setPen(theme::color(theme::Role::Background));
        painter.setFont(theme::uiFont(20, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("D"));
    }
};

// A row's name in a colour of the row's own. Painted rather than given a style sheet of its own: a
// widget's own sheet costs a style of its own and a match of every application rule, some forty times
// on the home shell's first frame.
class RowLabel final : public QLabel {
public:
    RowLabel(const QString& text, QWidget* parent)
        : QLabel(text, parent) {}

    void setColour(const QColor& colour) {
        // refresh() sets every row again at each router change, and an unchanged colour costs
        // neither a palette change nor a repaint. m_colour starts out invalid, so the first valid
        // colour gets through.
        if (colour == m_colour)
            return;
        m_colour = colour;
        // Kept in the palette too, where a reader of the label (a test, a screen magnifier) finds it.
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
        update();
    }

protected:
    // As QLabel paints plain text, in the row's colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        QPalette palette = this->palette();
        // Inside a button a label's text role is the button's (ButtonText), not WindowText.
        palette.setColor(foregroundRole(), m_colour);
        const int margin = this->margin();
        // The alignment is stored as if for left-to-right text; visualAlignment() swaps left and
        // right for the other direction, and the second flag makes the text itself follow the
        // layout.
        const int flags =
            int(QStyle::visualAlignment(layoutDirection(), alignment())) |
            (layoutDirection() == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        style()->drawItemText(&painter, contentsRect().adjusted(margin, margin, -margin, -margin), flags,
                              palette, isEnabled(), text(), foregroundRole());
    }

private:
    QColor m_colour;
};

// The accent of each part of the side bar.
QColor accentOf(const DesktopNavDestination& destination) {
    if (destination.place == QStringLiteral("Vault"))
        return theme::color(theme::Role::Accent);
    if (destination.place == QStringLiteral("Community"))
        return QColor(0x7C, 0xD9, 0x92);
    if (destination.place == QStringLiteral("On Air"))
        return QColor(0xFF, 0x8A, 0x65);
    if (destination.place == QStringLiteral("Tools"))
        return theme::color(theme::Role::SecondAccent);
    // Only rows of "Apps" and "Activity" get this far, because the tests above settle the other
    // places.
    if (destination.route == QStringLiteral("/profile/tutorials"))
        return kTutorialCyan;
    return theme::color(theme::Role::MutedText);
}

// A selected row takes its accent; a row whose icon is only muted (Inbox, Messages, the apps)
// takes the app's accent, so that the selection never reads as a greyed-out row.
QColor selectedColourOf(const QColor& accent) {
    return accent == theme::color(theme::Role::MutedText) ? theme::color(theme::Role::Accent) : accent;
}

// Places are tested before routes. "/market/vazez" belongs to "Tools" and so gets its own icon,
// although it begins with "/market": that prefix counts only inside "Community". A row that no
// test catches gets the desktop window.
Icon iconOf(const DesktopNavDestination& destination) {
    if (destination.place == QStringLiteral("Vault"))
        return destination.route == kSketchToCad ? Icon::EditOutlined : Icon::BackpackOutlined;
    if (destination.place == QStringLiteral("Community"))
        return destination.route.startsWith(QStringLiteral("/market")) ? Icon::MonetizationOnOutlined
                                                                       : Icon::ExploreOutlined;
    if (destination.place == QStringLiteral("On Air"))
        return Icon::LocalFireDepartmentOutlined;
    if (destination.route == QStringLiteral("/market/vazez"))
        return Icon::ContentCut;
    if (destination.route == QStringLiteral("/curator"))
        return Icon::CategoryOutlined;
    if (destination.route == QStringLiteral("/inbox"))
        return Icon::Mail;
    if (destination.route == QStringLiteral("/messages"))
        return Icon::Message;
    if (destination.route == QStringLiteral("/profile/tutorials"))
        return Icon::MenuBookOutlined;
    return Icon::DesktopWindow;
}

// Compares whole routes, so a path below a web destination does not count as one.
bool isWebDestination(const QString& route) {
    for (const auto& destination : desktopWebDestinations())
        if (destination.path == route)
            return true;
    return false;
}

// Takes the last part of the storage key, so that object names and stored keys share one spelling:
// "On Air" gives "onair".
QString groupKeyPart(const QString& title) {
    return desktopNavOpenKey(title).section(QLatin1Char(':'), -1);
}

} // namespace

// One destination of the side bar: icon, label and, at its end, a count or the mark of a page
// that opens elsewhere. The icon and the mark are painted in the margins the row's layout leaves
// them, so that a row is two widgets (three with a count) rather than four.
class DesktopNavRow final : public QPushButton {
public:
    // Both sizes go into the layout's margins and into the painting. The two uses must agree, or
    // the label would run under the icon or the mark.
    static constexpr int kIconSize = 18;
    static constexpr int kMarkSize = 14;

    // m_accent and m_iconLeft are worked out from m_destination in the initialiser list, which is
    // valid only while m_destination is declared before them.
    DesktopNavRow(DesktopNavDestination destination, QWidget* parent)
        : QPushButton(parent)
        , m_destination(std::move(destination))
        , m_accent(accentOf(m_destination))
        , m_iconLeft(m_destination.inGroup ? theme::spacing::lg : theme::spacing::xl) {
        setObjectName(QStringLiteral("desktopNav:") + m_destination.route);
        setAccessibleName(m_destination.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(32);
        // A counted row has a label at its end and so gets no mark, which would be painted in the
        // same corner.
        const bool counted = m_destination.route == QStringLiteral("/inbox") ||
                             m_destination.route == QStringLiteral("/messages");
        if (!counted && isWebDestination(m_destination.route))
            m_mark = iconPixmap(Icon::OpenInNew, theme::color(theme::Role::MutedText), kMarkSize,
                                devicePixelRatioF());
        auto* row = new QHBoxLayout(this);
        // On the left the indent, the icon and a gap. On the right a gap, and with a mark also its
        // 14 pixels and a second gap, which keeps the label clear of the place where paintEvent()
        // draws it.
        row->setContentsMargins(m_iconLeft + kIconSize + theme::spacing::sm, 0,
                                theme::spacing::sm + (m_mark.isNull() ? 0 : kMarkSize + theme::spacing::sm),
                                0);
        row->setSpacing(theme::spacing::sm);
        m_label = new RowLabel(m_destination.label, this);
        m_label->setFont(theme::uiFont(13, QFont::Medium));
        // Lets the pointer through to the button, which would otherwise miss clicks and hovering
        // over its own text.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_label, 1);
        if (counted) {
            m_end = new QLabel(this);
            m_end->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_end->setFont(theme::monoFont(11, QFont::Medium, true));
            m_end->setAlignment(Qt::AlignCenter);
            m_end->setObjectName(m_destination.route == QStringLiteral("/inbox")
                                     ? QStringLiteral("desktopInboxCount")
                                     : QStringLiteral("desktopMessagesCount"));
            row->addWidget(m_end);
        }
        m_icon = iconPixmap(iconOf(m_destination), m_accent, kIconSize, devicePixelRatioF());
        // Gives the label its first colour, so it has to come after m_label is made.
        setSelected(false);
    }

    [[nodiscard]] const DesktopNavDestination& destination() const { return m_destination; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QLabel* label() const { return m_label; }

    void setSelected(bool selected) {
        m_selected = selected;
        m_label->setColour(selected ? selectedColourOf(m_accent) : theme::color(theme::Role::Text));
        // On screen the selection is only a matter of colour, so it is put into words for
        // assistive tools.
        setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
        update();
    }

    // A count at the row's end; nothing at 0. Only the inbox and messages rows count.
    void setCount(int count) {
        if (!m_end)
            return;
        // At 0 the text, the minimum width and the style go together; with the style left on, an
        // empty label would still show as a small coloured pill.
        m_end->setText(count > 0 ? QString::number(count) : QString());
        m_end->setMinimumWidth(count > 0 ? 22 : 0);
        theme::setOwnStyleSheet(*m_end, count > 0 ? QStringLiteral("QLabel { background: %1; color: %2; "
                                                                   "border-radius: 9px; padding: 1px 6px; }")
                                                        .arg(theme::color(theme::Role::Accent).name(),
                                                             theme::color(theme::Role::Background).name())
                                                  : QString());
    }

protected:
    // Replaces the button's own painting entirely, so hover, keyboard focus and selection have to
    // be drawn here. Selection is tested first, so a selected row looks the same with the pointer
    // over it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Qt::transparent;
        if (m_selected)
            fill = theme::withAlpha(selectedColourOf(m_accent), 0.10);
        else if (underMouse() || hasFocus())
            fill = theme::color(theme::Role::Line, 0.35);
        if (fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // Where an icon label of the row's height would have placed them: centred in the height.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // In a row 32 high the icon starts (32 - 18) / 2 = 7 from the top and the mark (32 - 14) /
        // 2 = 9.
        painter.drawPixmap(QPoint(m_iconLeft, (height() - kIconSize) / 2), m_icon);
        if (!m_mark.isNull())
            painter.drawPixmap(QPoint(width() - theme::spacing::sm - kMarkSize, (height() - kMarkSize) / 2),
                               m_mark);
    }

private:
    DesktopNavDestination m_destination;
    QColor m_accent;
    int m_iconLeft = 0;
    QPixmap m_icon;
    QPixmap m_mark;
    RowLabel* m_label = nullptr;
    // Null except on the inbox and messages rows.
    QLabel* m_end = nullptr;
    bool m_selected = false;
};

// A collapsible group of rows whose open state the member's last choice decides.
class DesktopNavGroup final : public QWidget {
public:
    DesktopNavGroup(const QString& title, Icon icon, bool hasSelectedRow,
                    std::shared_ptr<Preferences> preferences, QWidget* parent)
        : QWidget(parent)
        , m_state(title, hasSelectedRow, std::move(preferences)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::xxs);
        m_header = new QPushButton(this);
        m_header->setObjectName(QStringLiteral("desktopNavGroup:") + groupKeyPart(title));
        m_header->setAccessibleName(title);
        m_header->setCursor(Qt::PointingHandCursor);
        m_header->setFlat(true);
        m_header->setFixedHeight(34);
        m_header->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        theme::setSeeThrough(*m_header);
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(theme::spacing::sm, 0, theme::spacing::sm, 0);
        row->setSpacing(theme::spacing::sm);
        auto* iconLabel = new QLabel(m_header);
        iconLabel->setPixmap(iconPixmap(icon, theme::color(theme::Role::Text), 18, devicePixelRatioF()));
        iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(iconLabel);
        auto* name = new QLabel(title, m_header);
        name->setFont(theme::uiFont(13, QFont::DemiBold));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(name, 1);
        m_chevron = new QLabel(m_header);
        m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_chevron);
        column->addWidget(m_header);
        m_body = new QWidget(this);
        m_rows = new QVBoxLayout(m_body);
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(theme::spacing::xxs);
        column->addWidget(m_body);
        // The rows are made before render() shows the body, so that an opened group does not
        // appear empty first.
        connect(m_header, &QPushButton::clicked, this, [this] {
            m_state.setOpen(!m_state.isOpen());
            if (m_state.isOpen())
                makeRows();
            render();
        });
        // Comes before the first render(), so that a remembered choice is what gets drawn first,
        // and before setRowMaker(), which looks at the restored state to decide whether rows are
        // needed at once.
        m_state.restore();
        render();
    }

    // Rows are made with the body as their parent and then added.
    [[nodiscard]] QWidget* body() const { return m_body; }
    [[nodiscard]] QPushButton* header() const { return m_header; }
    void addRow(QWidget* row) { m_rows->addWidget(row); }
    [[nodiscard]] bool isOpen() const { return m_state.isOpen(); }
    // The rows of a closed group are made by `make` when it opens or when makeRows() is called,
    // whichever comes first; an open group makes them at once.
    void setRowMaker(std::function<void(DesktopNavGroup&)> make) {
        m_makeRows = std::move(make);
        if (isOpen())
            makeRows();
    }
    void makeRows() {
        // exchange() empties m_makeRows before the maker runs. Further calls, whether from the
        // header or from the pass after the first frame, then find nothing to do, and no row is
        // made twice.
        if (auto make = std::exchange(m_makeRows, {}))
            make(*this);
    }

private:
    void render() {
        m_body->setVisible(m_state.isOpen());
        m_header->setAccessibleDescription(m_state.isOpen() ? QStringLiteral("Expanded")
                                                            : QStringLiteral("Collapsed"));
        // One icon serves both states: the chevron points right when closed and is turned by 90
        // degrees to point down when open.
        m_chevron->setPixmap(
            iconPixmap(Icon::ChevronRight, theme::color(theme::Role::MutedText), 16, devicePixelRatioF())
                .transformed(QTransform().rotate(m_state.isOpen() ? 90 : 0)));
    }

    DesktopNavGroupState m_state;
    // Empty again once the rows have been made.
    std::function<void(DesktopNavGroup&)> m_makeRows;
    QPushButton* m_header = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

// The pulse behind the "Tutorials" row: a cyan wash and glow that breathe while animations are
// allowed, and rest at 0.35 otherwise.
class TutorialGlow final : public QWidget {
public:
    // The row is made with the glow as its parent and then held.
    TutorialGlow(std::shared_ptr<ReduceMotion> motion, QWidget* parent)
        : QWidget(parent)
        , m_motion(std::move(motion)) {
        setObjectName(QStringLiteral("desktopTutorialGlow"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_animation = new QVariantAnimation(this);
        // One loop goes from 0 to 1 and back to 0, so each loop ends where the next begins and the
        // pulse does not jump.
        m_animation->setStartValue(0.0);
        m_animation->setKeyValueAt(0.5, 1.0);
        m_animation->setEndValue(0.0);
        m_animation->setDuration(4800); // 2.4 s forward, 2.4 s back
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_value = value.toDouble();
            // Also set as a dynamic property, so that the pulse can be read through QObject alone,
            // without this class.
            setProperty("pulse", m_value);
            update();
        });
        if (m_motion)
            connect(m_motion.get(), &ReduceMotion::disableAnimationsChanged, this, [this](bool) { apply(); });
        apply();
    }

    void hold(QWidget* row) { layout()->addWidget(row); }
    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] bool isRunning() const { return m_animation->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        // The glow: a few widening outlines of falling strength stand in for a blurred shadow.
        // Filled as shapes of their own, so that the pulse's every frame is painted on this thread.
        const double blur = 10 + 4 * m_value;
        // At the resting value of 0.35 the blur is 10 + 1.4 = 11.4 and the strength 0.07 + 0.035 =
        // 0.105. The three rings get the whole, a half and a third of that strength.
        const double shadow = 0.07 + 0.1 * m_value;
        QPainterPathStroker outline;
        outline.setWidth(1.5);
        for (int ring = 1; ring <= 3; ++ring) {
            // With the pulse at 0 the rings grow by -1.5, -1 and -0.5; at 1, where the blur is 14,
            // by -1.3, -0.6 and 0.1. The box is inset by 2 and the stroke reaches 0.75 past its
            // path, so even the widest ring stays within the widget.
            const double grow = blur / 10.0 * ring / 2.0 - 2.0;
            QPainterPath edge;
            edge.addRoundedRect(box.adjusted(-grow, -grow, grow, grow), 8 + grow, 8 + grow);
            theme::fillShape(painter, outline.createStroke(edge),
                             theme::withAlpha(kTutorialCyan, shadow / ring));
        }
        QPainterPath wash;
        wash.addRoundedRect(box, 8, 8);
        theme::fillShape(painter, wash, theme::withAlpha(kTutorialCyan, 0.045 + 0.035 * m_value));
    }

private:
    // Runs once at construction and again whenever the setting changes. A stopped animation sends
    // no more values, so the resting value, the property and the repaint are done by hand. Without
    // a ReduceMotion the pulse runs as if animations were allowed, and one already running is left
    // as it is.
    void apply() {
        if (m_motion && m_motion->disableAnimations()) {
            m_animation->stop();
            m_value = 0.35;
            setProperty("pulse", m_value);
            update();
        } else if (m_animation->state() != QAbstractAnimation::Running) {
            m_animation->start();
        }
    }

    std::shared_ptr<ReduceMotion> m_motion;
    QVariantAnimation* m_animation = nullptr;
    double m_value = 0.0;
};

namespace {

// The veil over the whole shell while files are dragged over it.
class DropOverlay final : public QWidget {
public:
    explicit DropOverlay(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("desktopDropOverlay"));
        // The veil covers the shell while a drag goes on, and must not become the widget under the
        // pointer itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        auto* icon = new QLabel(this);
        icon->setPixmap(
            iconPixmap(Icon::SystemUpdate, theme::color(theme::Role::Accent), 72, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        auto* title = new QLabel(QStringLiteral("Drop into DADAV"), this);
        title->setFont(theme::uiFont(28, QFont::Bold));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        hint = new QLabel(this);
        hint->setObjectName(QStringLiteral("desktopDropHint"));
        theme::setVariant(*hint, QStringLiteral("muted"));
        hint->setFont(theme::uiFont(15));
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        column->addStretch(1);
        // A child that is not hidden would appear together with its parent. setHovering() is what
        // shows the veil.
        hide();
    }

    // Written by refresh(), because the accepted kinds of file depend on the page.
    QLabel* hint = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x0A, 0x0B, 0x0F, qRound(0.93 * 255)));
    }
};

QLabel* sectionLabel(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title.toUpper(), parent);
    label->setFont(theme::spaced(theme::monoFont(11, QFont::Medium), 1.2));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::color(theme::Role::MutedText));
    label->setPalette(palette);
    label->setContentsMargins(theme::spacing::sm, theme::spacing::md, 0, theme::spacing::xs);
    return label;
}

Icon groupIcon(const QString& title) {
    if (title == QStringLiteral("Vault"))
        return Icon::BackpackOutlined; // the storage box
    if (title == QStringLiteral("Community"))
        return Icon::ExploreOutlined;
    return Icon::LocalFireDepartmentOutlined; // on air
}

QPushButton* footerButton(const QString& key, Icon icon, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    button->setIcon(makeIcon(icon, theme::color(theme::Role::Text), 18));
    theme::setVariant(*button, QStringLiteral("outlined"));
    button->setFixedHeight(42);
    return button;
}

} // namespace

DesktopShell::DesktopShell(QWidget& content, Router& router, ProviderContainer& container, SignOut signOut,
                           QWidget* parent)
    : QWidget(parent)
    , m_router(router)
    , m_container(container)
    , m_signOut(std::move(signOut)) {
    setObjectName(QStringLiteral("desktopShell"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);

    // The hooks are called from coroutines that may resume late, so they hold a guarded pointer
    // and test it before use.
    QPointer<DesktopShell> self(this);
    m_opener = new DesktopFileOpener({.open =
                                          [self](const QString& route, const QByteArray& bytes) {
                                              if (self)
                                                  self->m_router.push(route, QVariant(bytes));
                                          },
                                      .notice =
                                          [self](const QString& sentence) {
                                              if (self)
                                                  self->notice(sentence);
                                          },
                                      .shown = [self] { return self && self->isVisible(); }},
                                     this);
    connect(m_opener, &DesktopFileOpener::preparingChanged, this, [this](bool preparing) {
        // takesDrops() refuses drags from now on, so a veil still inviting a drop has to go.
        if (preparing)
            setHovering(false);
        refreshFileButton();
    });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The side bar's ground holds its place; its rows are made when the shell is first shown, so
    // that a window that opens on another page (signing in) does not make them first.
    m_sideBar = new SideBarFrame(this);
    m_sideBar->setObjectName(QStringLiteral("desktopSideBar"));
    m_sideBar->setFixedWidth(kSideBarWidth);
    layout->addWidget(m_sideBar);
    // As a child of the shell, the content is deleted along with it unless it has been given
    // another parent or destroyed before.
    content.setParent(this);
    layout->addWidget(&content, 1);

    // Made before refresh() is called at the end of the constructor, since refresh() writes the
    // veil's hint without testing for null.
    auto* overlay = new DropOverlay(this);
    m_overlay = overlay;
    m_overlayHint = overlay->hint;

    // Each shortcut belongs to the shell but works wherever the focus is in the shell's window.
    const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* made = new QShortcut(keys, this);
        made->setContext(Qt::WindowShortcut);
        connect(made, &QShortcut::activated, this, std::move(action));
    };
    // On the sketch page Ctrl+O and Ctrl+N do nothing here. The side bar's buttons for the same
    // two actions make no such exception and keep working there.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
        if (!onSketchToCad())
            pickFile();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        if (!onSketchToCad())
            m_router.push(QStringLiteral("/vault/new"));
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma),
             [this] { m_router.push(QStringLiteral("/profile/settings")); });

    connect(&m_router, &Router::stateChanged, this, &DesktopShell::refresh);
    // There is no side bar yet, so this only stores the empty figures, and refresh() does little
    // more than set the veil's hint.
    setFigures({});
    refresh();
}

DesktopShell::~DesktopShell() = default;

// May run only once, since it gives m_sideBar its layout and appends to m_rows and m_groups.
// ensureSideBar() sees to that by testing m_account, which is set in the last step.
void DesktopShell::buildSideBar() {
    QWidget* const side = m_sideBar;
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(theme::spacing::md, theme::spacing::lg, theme::spacing::md,
                               theme::spacing::md);
    column->setSpacing(theme::spacing::sm);

    // Header: mark, word mark, "Report a bug".
    auto* header = new QHBoxLayout();
    header->setSpacing(theme::spacing::sm);
    header->addWidget(new AppMark(side));
    auto* words = new QVBoxLayout();
    words->setSpacing(0);
    auto* word = new QLabel(QStringLiteral("DADAV"), side);
    word->setFont(theme::uiFont(18, QFont::Bold));
    words->addWidget(word);
    auto* edition = new QLabel(QStringLiteral("DESKTOP"), side);
    edition->setFont(theme::spaced(theme::monoFont(10, QFont::Medium), 1.5));
    QPalette grey = edition->palette();
    grey.setColor(QPalette::WindowText, theme::color(theme::Role::MutedText));
    edition->setPalette(grey);
    words->addWidget(edition);
    header->addLayout(words, 1);
    m_reportBug = new QPushButton(side);
    m_reportBug->setObjectName(QStringLiteral("desktopReportBug"));
    m_reportBug->setIcon(makeIcon(Icon::Error, theme::color(theme::Role::MutedText), 18));
    m_reportBug->setToolTip(QStringLiteral("Report a bug"));
    m_reportBug->setAccessibleName(QStringLiteral("Report a bug"));
    m_reportBug->setFixedSize(32, 32);
    theme::setVariant(*m_reportBug, QStringLiteral("text"));
    connect(m_reportBug, &QPushButton::clicked, this, [this] {
        // The path is read at the click, so the report names the page the member is on at that
        // moment.
        m_router.push(kSupportRoute, QVariant::fromValue(desktopSupportContextForPath(path())));
    });
    header->addWidget(m_reportBug);
    column->addLayout(header);

    // The list of destinations.
    auto* scroll = new QScrollArea(side);
    scroll->setObjectName(QStringLiteral("desktopNavList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made in the viewport, so that setWidget does not move (and restyle) the finished list.
    auto* list = new QWidget(scroll->viewport());
    theme::setSeeThrough(*list);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(theme::spacing::xxs);

    std::shared_ptr<Preferences> preferences;
    try {
        preferences = m_container.read(preferencesProvider);
    } catch (const std::exception&) {
        // Without a store the groups keep their computed state.
    }
    std::shared_ptr<ReduceMotion> motion;
    // If the read throws, motion stays null, which TutorialGlow takes as animations being allowed.
    try {
        motion = m_container.read(reduceMotionProvider);
    } catch (const std::exception&) {
    }

    // Each row is made where it stays.
    const auto makeRow = [this, motion](const DesktopNavDestination& destination, QWidget* home) {
        // Answers the widget that goes into the layout: the glow for the tutorials row, the row
        // itself otherwise. m_rows gets the row in both cases, so that refresh() and showFigures()
        // reach it. motion is captured by value, because copies of this lambda live on in the
        // groups' row makers after the function has returned.
        TutorialGlow* glow = destination.route == QStringLiteral("/profile/tutorials")
                                 ? new TutorialGlow(motion, home)
                                 : nullptr;
        auto* row = new DesktopNavRow(destination, glow ? static_cast<QWidget*>(glow) : home);
        if (glow)
            glow->hold(row);
        m_rows.push_back(row);
        connect(row, &QPushButton::clicked, this, [this, route = destination.route] { m_router.go(route); });
        return glow ? static_cast<QWidget*>(glow) : row;
    };
    const QString location = path();
    QString place;
    // Goes through places, not rows: the first row of a new place gathers all rows with that
    // title, and the ones that follow are skipped. Rows of one place must stand together in the
    // table, as a place split in two would be built twice.
    for (const DesktopNavDestination& destination : desktopNavDestinations()) {
        if (destination.place == place)
            continue;
        place = destination.place;
        std::vector<DesktopNavDestination> members;
        for (const auto& other : desktopNavDestinations())
            if (other.place == place)
                members.push_back(other);
        if (!destination.inGroup) {
            rows->addWidget(sectionLabel(place, list));
            for (const auto& member : members)
                rows->addWidget(makeRow(member, list));
            continue;
        }
        // Worked out from the table, because the rows themselves may not exist until much later.
        const bool selected = std::any_of(members.cbegin(), members.cend(), [&](const auto& member) {
            return desktopDestinationSelected(location, member.route, desktopNavRoutes());
        });
        auto* group = new DesktopNavGroup(place, groupIcon(place), selected, preferences, list);
        m_groups.push_back(group);
        rows->addWidget(group);
        // For a group that is open from the start this runs at once, with m_account still null,
        // and ensureSideBar() later sets the tab order and the selection. For a closed group it
        // runs after the side bar is complete and has to do both itself.
        group->setRowMaker([this, members, makeRow](DesktopNavGroup& made) {
            for (const auto& member : members)
                made.addRow(makeRow(member, made.body()));
            // Made after the side bar: in the tab order right after the group's header, and
            // marked as the location says.
            if (m_account) {
                QWidget* previous = made.header();
                // m_rows holds the rows of the whole side bar, so only those inside this group are
                // chained, each after the one before it.
                for (DesktopNavRow* row : m_rows)
                    if (made.isAncestorOf(row)) {
                        QWidget::setTabOrder(previous, row);
                        previous = row;
                    }
                // New rows start unselected, so the current location has to be applied to them.
                refresh();
            }
        });
    }
    // A closed group's rows are out of view: the window's first frame goes without them.
    afterFirstFrame(m_container, this, [this] {
        for (DesktopNavGroup* group : m_groups)
            group->makeRows();
    });
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // File, new item, account.
    m_fileButton = footerButton(QStringLiteral("desktopOpenFile"), Icon::SystemUpdate, side);
    // The button has no text yet; refreshFileButton() sets it when ensureSideBar() ends with
    // refresh().
    connect(m_fileButton, &QPushButton::clicked, this, &DesktopShell::pickFile);
    column->addWidget(m_fileButton);
    auto* newItem = footerButton(QStringLiteral("desktopNewItem"), Icon::EditOutlined, side);
    newItem->setText(QStringLiteral("New item  Ctrl+ N"));
    newItem->setAccessibleName(QStringLiteral("New item"));
    connect(newItem, &QPushButton::clicked, this, [this] { m_router.push(QStringLiteral("/vault/new")); });
    column->addWidget(newItem);
    // Stays last: a non-null m_account tells ensureSideBar(), setFigures() and the row makers that
    // the side bar is complete.
    column->addWidget(buildAccountButton(side));
}

// Called at every show but works only the first time. The tab order, the figures and the selection
// all need the widgets buildSideBar() makes, so they come after it.
void DesktopShell::ensureSideBar() {
    if (m_account)
        return;
    buildSideBar();
    // Made inside a shown frame: each part is shown now, before the frame's first paint.
    for (QWidget* part : m_sideBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        part->show();
    // Tab order as if the side bar had been made with the shell: right after it, before anything
    // made since (the pages in the shell's content).
    std::vector<QWidget*> focusable;
    // The widgets are collected first and chained afterwards, because setTabOrder() relinks the
    // very chain this loop walks. The focus chain is circular, so the walk ends when it is back at
    // the shell.
    for (QWidget* next = nextInFocusChain(); next != this; next = next->nextInFocusChain())
        if (m_sideBar->isAncestorOf(next) && next->focusPolicy() != Qt::NoFocus)
            focusable.push_back(next);
    QWidget* previous = this;
    for (QWidget* widget : focusable) {
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    showFigures(true);
    refresh();
}

// Makes the button and its menu together, because showFigures() writes to both: the avatar and the
// credits on the button, the name and the admin entry in the menu. Once this has returned, a test
// of m_account covers all of them.
QWidget* DesktopShell::buildAccountButton(QWidget* parent) {
    m_account = new QPushButton(parent);
    m_account->setObjectName(QStringLiteral("desktopAccount"));
    m_account->setToolTip(QStringLiteral("Account menu"));
    m_account->setAccessibleName(QStringLiteral("Account menu"));
    m_account->setMinimumHeight(52);
    theme::setVariant(*m_account, QStringLiteral("outlined"));
    auto* row = new QHBoxLayout(m_account);
    row->setContentsMargins(theme::spacing::sm, theme::spacing::xs, theme::spacing::sm, theme::spacing::xs);
    row->setSpacing(theme::spacing::sm);
    m_avatar = new QLabel(m_account);
    m_avatar->setFixedSize(32, 32);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_avatar);
    auto* words = new QVBoxLayout();
    words->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Account"), m_account);
    title->setFont(theme::uiFont(13, QFont::DemiBold));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    words->addWidget(title);
    m_credits = new QLabel(m_account);
    m_credits->setObjectName(QStringLiteral("desktopCredits"));
    m_credits->setFont(theme::monoFont(11, QFont::Normal, true));
    QPalette grey = m_credits->palette();
    grey.setColor(QPalette::WindowText, theme::color(theme::Role::MutedText));
    m_credits->setPalette(grey);
    m_credits->setAttribute(Qt::WA_TransparentForMouseEvents);
    words->addWidget(m_credits);
    row->addLayout(words, 1);
    auto* arrow = new QLabel(m_account);
    arrow->setPixmap(
        iconPixmap(Icon::ChevronRight, theme::color(theme::Role::MutedText), 16, devicePixelRatioF())
            .transformed(QTransform().rotate(-90)));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(arrow);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("desktopAccountMenu"));
    m_menu->setMinimumWidth(204);
    // Made without a parent, since setDefaultWidget() below hands it over to the action.
    m_accountName = new QLabel();
    m_accountName->setObjectName(QStringLiteral("desktopAccountName"));
    m_accountName->setFont(theme::uiFont(13, QFont::DemiBold));
    m_accountName->setContentsMargins(theme::spacing::md, theme::spacing::sm, theme::spacing::md,
                                      theme::spacing::sm);
    m_accountName->setEnabled(false);
    auto* nameAction = new QWidgetAction(m_menu);
    nameAction->setDefaultWidget(m_accountName);
    // A disabled action cannot be triggered, so the name line serves as a heading.
    nameAction->setEnabled(false);
    m_menu->addAction(nameAction);
    m_menu->addSeparator();
    // For the entries that call go(). The admin entry below is made separately, because it uses
    // push() and because its action is kept for showFigures() to show or hide.
    const auto item = [this](const QString& label, const QString& route, Icon icon) {
        QAction* action = m_menu->addAction(makeIcon(icon, theme::color(theme::Role::Text), 18), label);
        action->setObjectName(QStringLiteral("desktopMenu:") + route);
        connect(action, &QAction::triggered, this, [this, route] { m_router.go(route); });
        return action;
    };
    item(QStringLiteral("Notifications"), QStringLiteral("/profile/notifications"), Icon::Mail);
    item(QStringLiteral("Gifts & invites"), QStringLiteral("/profile/gifts"), Icon::CategoryOutlined);
    item(QStringLiteral("Referral rewards"), QStringLiteral("/referrals"), Icon::MonetizationOnOutlined);
    item(QStringLiteral("Settings"), QStringLiteral("/profile/settings"), Icon::HandymanOutlined);
    m_adminAction = m_menu->addAction(makeIcon(Icon::KeyOutlined, theme::color(theme::Role::Text), 18),
                                      QStringLiteral("Admin Dashboard"));
    m_adminAction->setObjectName(QStringLiteral("desktopMenu:/admin"));
    connect(m_adminAction, &QAction::triggered, this, [this] { m_router.push(QStringLiteral("/admin")); });
    m_menu->addSeparator();
    QAction* signOut = m_menu->addAction(QStringLiteral("Sign out"));
    signOut->setObjectName(QStringLiteral("desktopSignOut"));
    connect(signOut, &QAction::triggered, this,
            [this] { runDetached(runSignOut(), QStringLiteral("sign-out")); });
    // The menu opens upwards from the foot of the side bar: its top is placed its own height above
    // the button, so a menu 240 high starts 240 above it. The height is asked for at each click,
    // as the admin entry may have come or gone.
    connect(m_account, &QPushButton::clicked, this, [this] {
        m_menu->adjustSize();
        m_menu->popup(m_account->mapToGlobal(QPoint(0, -m_menu->sizeHint().height())));
    });
    return m_account;
}

void DesktopShell::setFigures(const DesktopShellFigures& figures) {
    // Compared before m_figures is overwritten, as the old address is lost after that.
    const bool avatarChanged = figures.avatarUrl != m_figures.avatarUrl;
    m_figures = figures;
    // Before the side bar is made its figures wait for it.
    if (m_account)
        showFigures(avatarChanged);
}

void DesktopShell::showFigures(bool avatarChanged) {
    const DesktopShellFigures& figures = m_figures;
    // A newly made avatar has no picture yet, so it is filled even when the address has not
    // changed.
    avatarChanged = avatarChanged || m_avatar->pixmap().isNull();
    m_accountName->setText(figures.accountName);
    m_accountName->setAccessibleName(figures.accountName);
    m_adminAction->setVisible(figures.isAdmin);
    // An em dash stands for a balance not known yet.
    m_credits->setText(
        (figures.creditBalance ? QString::number(*figures.creditBalance) : QStringLiteral("—")) +
        QStringLiteral(" credits"));
    // The three routes handled here stand outside the groups, so their rows exist as soon as the
    // side bar does. A figure on a row inside a group would also have to be applied when that
    // group makes its rows, because only refresh() is called then.
    for (DesktopNavRow* row : m_rows) {
        const QString& route = row->destination().route;
        if (route == QStringLiteral("/inbox"))
            row->setCount(figures.inboxTotal);
        else if (route == QStringLiteral("/messages"))
            row->setCount(figures.unreadConversations);
        else if (route == QStringLiteral("/market/vazez"))
            row->label()->setToolTip(
                figures.shortcutOn ? QStringLiteral("Capture screen area · Ctrl+Alt+Shift+S") : QString());
    }
    // Skipped when only counts or credits change, so that such an update does not replace a
    // picture already loaded.
    if (avatarChanged) {
        // The person mark; an uploaded picture replaces it once loaded.
        m_avatar->setPixmap(
            iconPixmap(Icon::CircleOutlined, theme::color(theme::Role::MutedText), 32, devicePixelRatioF()));
        // Without this each new address would leave another image lying on the avatar. When the
        // address is gone, removing the old image brings the person mark back.
        for (auto* old : m_avatar->findChildren<OfflineImage*>())
            old->deleteLater();
        if (figures.avatarUrl && !figures.avatarUrl->isEmpty()) {
            auto* image = new OfflineImage(m_container,
                                           {.url = *figures.avatarUrl,
                                            .width = 32,
                                            .height = 32,
                                            .decodeWidth = 144,
                                            .errorBuilder = [] { return new QWidget(); }},
                                           m_avatar);
            image->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A child added to a parent that is already visible stays hidden until it is shown.
            image->show();
        }
    }
}

bool DesktopShell::isPreparing() const {
    return m_opener->isPreparing();
}

QString DesktopShell::path() const {
    return desktopLocationPath(m_router.location());
}

bool DesktopShell::onSketchToCad() const {
    return path() == kSketchToCad;
}

// Answers null when the hooks cannot be read. Both callers test for that: a drop on the sketch
// page then does nothing, and signing out goes ahead without a question.
std::shared_ptr<CadWorkspaceHooks> DesktopShell::cadHooks() const {
    try {
        return m_container.read(cadWorkspaceHooksProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Applies the router's location to whatever exists at the time. Before the side bar is made m_rows
// is empty and m_reportBug is null, while the veil's hint is there from the constructor on.
void DesktopShell::refresh() {
    const QString location = path();
    for (DesktopNavRow* row : m_rows)
        row->setSelected(desktopDestinationSelected(location, row->destination().route, desktopNavRoutes()));
    // A report made from the support page would name that page as its subject.
    if (m_reportBug)
        m_reportBug->setEnabled(location != kSupportRoute);
    m_overlayHint->setText(location == kSketchToCad
                               ? QStringLiteral("PNG, JPG, WebP or PDF sketches")
                               : QStringLiteral("One photo, CSV / TSV or Excel workbook"));
    refreshFileButton();
}

void DesktopShell::refreshFileButton() {
    if (!m_fileButton)
        return;
    // Preparing outranks the page: the button is disabled and says so on the sketch page too.
    // Otherwise the page changes only the wording, since a pick goes through the same opener on
    // every page.
    const bool preparing = m_opener->isPreparing();
    m_fileButton->setEnabled(!preparing);
    m_fileButton->setText(preparing         ? QStringLiteral("Preparing file…")
                          : onSketchToCad() ? QStringLiteral("Import to Vault  Ctrl+ O")
                                            : QStringLiteral("Open file  Ctrl+ O"));
    m_fileButton->setAccessibleName(preparing ? QStringLiteral("Preparing file")
                                              : QStringLiteral("Open file"));
}

void DesktopShell::notice(const QString& sentence) {
    showSnackBar(this, {.text = sentence});
}

void DesktopShell::pickFile() {
    // The button is disabled while a file is being prepared, but Ctrl+O is not, so the state is
    // tested here before a dialog is asked for.
    if (m_opener->isPreparing())
        return;
    std::shared_ptr<FileDialogs> dialogs;
    try {
        dialogs = m_container.read(fileDialogsProvider);
    } catch (const std::exception&) {
        notice(desktop_shell_text::kCouldNotOpenPicker);
        return;
    }
    runDetached(m_opener->pick(std::move(dialogs)), QStringLiteral("desktop file pick"));
}

// Asked when a drag enters, at each move and again at the drop, because a dialog or a page over
// the shell may open or close while the drag is under way.
bool DesktopShell::takesDrops() const {
    if (m_opener->isPreparing() || QApplication::activeModalWidget())
        return false;
    // A page of the root navigator lies over the shell.
    const NavigationState& state = m_router.state();
    return !(state.shellShown && !state.root.empty());
}

void DesktopShell::setHovering(bool hovering) {
    // Moves arrive in quick succession, and without this each one would place and raise the veil
    // again.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(hovering);
    // The veil was made in the constructor, so widgets added to the shell later could lie above
    // it.
    if (hovering)
        m_overlay->raise();
}

// Over an inner drop zone the veil gives way, so that the zone stays in view. The position arrives
// in the shell's coordinates and is turned into the window's for the test.
void DesktopShell::dragAt(QPoint position) {
    setHovering(!isDesktopDropZoneAt(*this, mapTo(window(), position)));
}

void DesktopShell::dragEnterEvent(QDragEnterEvent* event) {
    // A drag without URLs, such as selected text, is refused here and brings up no veil.
    if (!takesDrops() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    dragAt(event->position().toPoint());
}

void DesktopShell::dragMoveEvent(QDragMoveEvent* event) {
    // Moves follow only an enter event that was accepted, so the URLs need no second test. The
    // shell may have stopped taking drops since then, and in that case the veil has to go as well.
    if (!takesDrops()) {
        event->ignore();
        setHovering(false);
        return;
    }
    event->acceptProposedAction();
    dragAt(event->position().toPoint());
}

void DesktopShell::dragLeaveEvent(QDragLeaveEvent* event) {
    setHovering(false);
    event->accept();
}

void DesktopShell::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the veil is taken down here, and before the
    // refusals below, which would otherwise leave it standing.
    setHovering(false);
    if (!takesDrops()) {
        event->ignore();
        return;
    }
    std::vector<DesktopFile> files = localDesktopFiles(event->mimeData()->urls());
    event->acceptProposedAction();
    // Tested before the drop zones, so on the sketch page every drop the shell receives is meant
    // for the CAD hooks. Without an import hook or without local files nothing happens, and the
    // opener is not tried instead.
    if (onSketchToCad()) {
        const auto hooks = cadHooks();
        if (hooks && hooks->cadWorkspaceImport && !files.empty())
            runDetached(hooks->cadWorkspaceImport(std::move(files)), QStringLiteral("sketch import"));
        return;
    }
    // The shell does not open what lands on an inner zone, in keeping with dragAt(), which shows
    // no veil there.
    if (isDesktopDropZoneAt(*this, mapTo(window(), event->position().toPoint())))
        return;
    // The list is passed on whatever its length: open() ignores an empty one and answers several
    // files with its own sentence.
    runDetached(m_opener->open(std::move(files)), QStringLiteral("desktop file drop"));
}

void DesktopShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The veil is in no layout, so it has to follow the shell's size by hand.
    m_overlay->setGeometry(rect());
}

void DesktopShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureSideBar();
    // Only the first show takes the focus; when the shell comes back into view later, the focus is
    // not moved.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<void> DesktopShell::runSignOut() {
    // m_signingOut spans the question and the sign-out itself, so choosing the entry again while
    // either is pending does nothing. It is cleared on every way out on which the shell still
    // exists: refusal, failure and success.
    if (m_signingOut || !m_signOut)
        co_return;
    QPointer<DesktopShell> self(this);
    m_signingOut = true;
    if (const auto hooks = cadHooks(); hooks && hooks->cadWorkspaceConfirmDiscard) {
        // A copy in the coroutine's own frame, so that the function being awaited stays alive even
        // if the hook is replaced meanwhile.
        const auto confirm = hooks->cadWorkspaceConfirmDiscard;
        bool yes = false;
        try {
            yes = co_await confirm(QStringLiteral("Sign out of DADAV?"));
        } catch (...) {
            // A question that fails counts as a no, so the member is not signed out without having
            // agreed.
            yes = false;
        }
        if (!self)
            co_return;
        if (!yes) {
            m_signingOut = false;
            co_return;
        }
    }
    // m_signOut goes when the shell does. The copy keeps the function alive while it is awaited,
    // even if signing out takes the shell away.
    const auto signOut = m_signOut;
    bool failed = false;
    try {
        co_await signOut();
    } catch (...) {
        failed = true;
    }
    // The shell may be gone by now, so no member is touched before this test, and a failure then
    // goes without a notice.
    if (!self)
        co_return;
    m_signingOut = false;
    if (failed)
        notice(desktop_shell_text::kCouldNotSignOut);
}

} // namespace dadav
