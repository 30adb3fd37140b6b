// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/bottom_sheet.h"

#include "core/theme/theme.h"
#include "shared/glass_panel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

constexpr int kSheetRadius = 20;
// The scrim left above the tallest sheet: enough to show that the page is still behind it, little
// enough that a sheet of seven options fits the main window's opening height.
constexpr int kTopClearance = 48;

// The grab handle at the top of the sheet: a short, muted pill.
class SheetHandle final : public QWidget {
public:
    explicit SheetHandle(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(theme::spacing::lg);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::Role::Line));
        painter.drawRoundedRect(QRectF((width() - 36) / 2.0, 2, 36, 4), 2, 2);
    }
};

} // namespace

namespace bottom_sheet {

// Holds the content: as tall as the content wants until the sheet's limit, then it scrolls; the
// control that takes the focus is scrolled into view.
class SheetScroll final : public QScrollArea {
public:
    explicit SheetScroll(QWidget* content, QWidget* parent)
        : QScrollArea(parent) {
        setObjectName(QStringLiteral("bottomSheetScroll"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(content);
        // After setWidget, which gives the content a filled ground: the sheet's glass shows through.
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
        // While it scrolls, a gap keeps the content's edge off the scrollbar.
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            setViewportMargins(0, 0, maximum > 0 ? theme::spacing::sm : 0, 0);
        });
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (!now || !widget() || !widget()->isAncestorOf(now))
                return;
            // On the next turn, once the sheet has been placed for what the focus changed.
            QMetaObject::invokeMethod(
                this,
                [this, focused = QPointer<QWidget>(now)] {
                    if (!focused || !focused->hasFocus() || !widget())
                        return;
                    // The whole control, not only a text field's cursor.
                    const QPoint centre = focused->mapTo(widget(), focused->rect().center());
                    ensureVisible(centre.x(), centre.y(), 0, focused->height() / 2 + theme::spacing::md);
                },
                Qt::QueuedConnection);
        });
    }

    // The content's height at `width`, unscrolled.
    [[nodiscard]] int naturalHeight(int width) const {
        QWidget* content = widget();
        if (!content)
            return 0;
        const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
        return std::min(std::max(wanted, sizeHint().height()), content->maximumHeight());
    }
    // The content's wish within its own limits (a content may ask for a least height).
    [[nodiscard]] QSize sizeHint() const override {
        QWidget* content = widget();
        if (!content)
            return {};
        return content->sizeHint().expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
    }
    [[nodiscard]] QSize minimumSizeHint() const override {
        const QSize wanted = sizeHint();
        return {widget() ? widget()->minimumSizeHint().width() : 0,
                std::min(wanted.height(), 3 * kRowHeight)};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A content that grows or shrinks (rows shown, a list loaded) places the sheet again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // The least the content keeps in view when the window is very short.
    static constexpr int kRowHeight = 48;
};

} // namespace bottom_sheet

BottomSheet::BottomSheet(QWidget& window, QWidget* content, QWidget* actions)
    : ModalOverlay(window, QStringLiteral("bottomSheetScrim"))
    , m_content(content) {
    m_sheet = new GlassPanel(GlassPanel::Options{.margin = 0, .radius = kSheetRadius}, this);
    m_sheet->setObjectName(QStringLiteral("bottomSheet"));
    auto* body = new QWidget(m_sheet);
    m_column = new QVBoxLayout(body);
    // The bottom corners sit below the window's edge, so the extra margin keeps content above it.
    m_column->setContentsMargins(theme::spacing::xxl, theme::spacing::sm, theme::spacing::xxl,
                                 theme::spacing::xxl + kSheetRadius);
    m_column->setSpacing(theme::spacing::md);
    m_column->addWidget(new SheetHandle(body));
    if (content) {
        m_scroll = new bottom_sheet::SheetScroll(content, body);
        m_column->addWidget(m_scroll, 1);
    }
    if (actions) {
        actions->setParent(body);
        m_column->addWidget(actions);
    }
    m_sheet->setChild(body);
    setPanel(m_sheet);
}

BottomSheet* BottomSheet::open(QWidget* context, QWidget* content,
                               std::function<void(const ModalResult&)> onFinished) {
    return openWithActions(context, content, nullptr, std::move(onFinished));
}

BottomSheet* BottomSheet::openWithActions(QWidget* context, QWidget* content, QWidget* actions,
                                          std::function<void(const ModalResult&)> onFinished) {
    if (!context) {
        if (actions && !actions->parent())
            delete actions;
        delete content;
        return nullptr;
    }
    auto* sheet = new BottomSheet(*context->window(), content, actions);
    if (onFinished)
        sheet->onFinished(std::move(onFinished));
    sheet->ModalOverlay::open();
    return sheet;
}

void BottomSheet::placePanel() {
    const int width = std::min(kMaxWidth, this->width());
    // The sheet as tall as its content at this width, the scroll's own wish replaced by it.
    int natural = m_sheet->sizeHint().height();
    if (m_scroll) {
        const QMargins margins = m_column->contentsMargins();
        natural +=
            m_scroll->naturalHeight(width - margins.left() - margins.right()) - m_scroll->sizeHint().height();
    }
    const int height = m_heightFraction > 0
                           ? qRound(this->height() * m_heightFraction) + kSheetRadius
                           : std::min(natural, this->height() - kTopClearance + kSheetRadius);
    m_sheet->setGeometry((this->width() - width) / 2, this->height() - height + kSheetRadius, width, height);
}

void BottomSheet::setHeightFraction(qreal fraction) {
    m_heightFraction = fraction;
    placePanel();
}

bool BottomSheet::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && m_sheet)
        placePanel();
    return ModalOverlay::event(event);
}

QCoro::Task<ModalResult> showModalBottomSheet(QWidget* context, QWidget* content, QWidget* actions) {
    BottomSheet* sheet = BottomSheet::openWithActions(context, content, actions);
    if (!sheet)
        co_return std::nullopt;
    const SharedFuture<ModalResult> result = sheet->result();
    co_return co_await result;
}

} // namespace dadav
