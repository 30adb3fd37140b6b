// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/upcoming_shows_banner.h"

#include "core/router/route_location.h"
#include "core/theme/theme.h"
#include "features/shows/upcoming_shows_banner_controller.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// A label that cuts its one line with an ellipsis at whatever width it gets.
class ElidedLine final : public QLabel {
public:
    // A layout hands out width from size hints, so the horizontal policy is Ignored: a long name
    // then takes the width it is given instead of forcing the banner wider, and elide() cuts it to
    // fit.
    ElidedLine(const QFont& font, theme::Role role, QWidget* parent)
        : QLabel(parent) {
        setFont(font);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, theme::color(role));
        setPalette(palette);
        setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::color(role).name()));
    }
    // Keeps the whole text apart from the displayed one. The accessible name carries it uncut, so
    // a screen reader hears the full name even when text() ends in an ellipsis.
    void setFullText(const QString& text) {
        m_full = text;
        setAccessibleName(text);
        elide();
    }
    [[nodiscard]] const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Cuts from m_full and not from text(), so a label that grows again gets its lost letters
    // back. Setting the text during a resize does not start another round of widths, because the
    // horizontal policy ignores the hint.
    void elide() { setText(QFontMetrics(font()).elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

} // namespace

UpcomingShowsBanner::UpcomingShowsBanner(ProviderContainer& container, std::function<void(const QString&)> go,
                                         QWidget* parent)
    : QWidget(parent)
    , m_go(std::move(go)) {
    setObjectName(QStringLiteral("upcomingShowsBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_controller = new UpcomingShowsBannerController(container, this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::spacing::md, theme::spacing::sm, theme::spacing::sm, theme::spacing::sm);
    row->setSpacing(theme::spacing::md);
    auto* icon = new QLabel(this);
    // The pixmap is made for the device pixel ratio at construction, to stay sharp on a dense
    // screen.
    icon->setPixmap(iconPixmap(Icon::Storefront, theme::color(theme::Role::Accent), 24, devicePixelRatioF()));
    row->addWidget(icon);

    m_open = new QPushButton(this);
    m_open->setObjectName(QStringLiteral("upcomingShowsBannerOpen"));
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setFlat(true);
    theme::setSeeThrough(*m_open);
    m_open->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    m_open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The two lines are children of the button itself, so name and line together form one tap
    // target with one focus stop and one accessible name.
    auto* text = new QVBoxLayout(m_open);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(theme::spacing::xxs);
    auto* name = new ElidedLine(theme::uiFont(15, QFont::Bold), theme::Role::Text, m_open);
    name->setObjectName(QStringLiteral("upcomingShowsBannerName"));
    // Mouse events fall through to m_open; the label lies on top of the button and must not take
    // the press.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new ElidedLine(theme::monoFont(12), theme::Role::MutedText, m_open);
    line->setObjectName(QStringLiteral("upcomingShowsBannerLine"));
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->addWidget(name);
    text->addWidget(line);
    // Held as QLabel because ElidedLine is private to this source. render() casts both back with
    // static_cast, so nothing but an ElidedLine may be stored in m_name or m_line.
    m_name = name;
    m_line = line;
    // A QPushButton takes its size hint from its own text, which is empty here, and not from the
    // layout inside it. Without this minimum the two lines could be squeezed; it is the sum of
    // both font heights and the gap between them.
    m_open->setMinimumHeight(QFontMetrics(name->font()).height() + QFontMetrics(line->font()).height() +
                             theme::spacing::xxs);
    row->addWidget(m_open, 1);

    m_more = keyedButton(QString(), QStringLiteral("upcomingShowsBannerMore"), QStringLiteral("text"), this);
    row->addWidget(m_more);
    m_dismiss = new QToolButton(this);
    m_dismiss->setObjectName(QStringLiteral("upcomingShowsBannerDismiss"));
    m_dismiss->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::MutedText), 18));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_dismiss);

    // The id is read at the moment of the click, so the tap leads to the show render() put up
    // last. Nothing happens when no location can be made from the id or when no `go` was given.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (const auto page = segmentLocation(QStringLiteral("/shows/"), m_showId); page && m_go)
            m_go(*page);
    });
    connect(m_more, &QPushButton::clicked, this, [this] {
        if (m_go)
            m_go(QStringLiteral("/shows"));
    });
    // The banner does not change itself on a dismissal: the controller emits changed, and render()
    // then shows the next show or hides the banner.
    connect(m_dismiss, &QToolButton::clicked, m_controller, &UpcomingShowsBannerController::dismiss);
    connect(m_controller, &UpcomingShowsBannerController::changed, this, &UpcomingShowsBanner::render);
    // The controller's first changed fires inside its constructor, before the connection above
    // exists, so the starting state has to be drawn by hand. It comes last because render()
    // touches each of the widgets made above.
    render();
}

void UpcomingShowsBanner::render() {
    const std::optional<ShowBannerView> view = m_controller->view();
    setVisible(view.has_value());
    // A hidden banner keeps its old id and texts; they can't be clicked and are replaced before it
    // is next seen with a show.
    if (!view)
        return;
    m_showId = view->show.id;
    static_cast<ElidedLine*>(m_name)->setFullText(view->show.name);
    static_cast<ElidedLine*>(m_line)->setFullText(view->line);
    m_open->setAccessibleName(view->show.name + QStringLiteral(", ") + view->line);
    const QString more = QStringLiteral("+") + QString::number(view->more);
    m_more->setText(more);
    m_more->setAccessibleName(more + QStringLiteral(" more shows"));
    // With one show left the text is "+0", which is never seen because the button is hidden; three
    // shows left give "+2".
    m_more->setVisible(view->more > 0);
    const QString dismiss = QStringLiteral("Dismiss ") + view->show.name;
    m_dismiss->setToolTip(dismiss);
    m_dismiss->setAccessibleName(dismiss);
}

void UpcomingShowsBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one pixel pen is centred on its path, so the half pixel inset makes the border cover whole
    // pixels inside the widget. For a width of 300 the path runs from 0.5 to 299.5 and the stroke
    // from 0 to 300.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, theme::radius::card, theme::radius::card);
    // The accent fades from left to right, 16% to 4% opaque, and the border is drawn after the
    // fill so the wash does not tint over it.
    QLinearGradient wash(box.topLeft(), box.topRight());
    wash.setColorAt(0, theme::color(theme::Role::Accent, 0.16));
    wash.setColorAt(1, theme::color(theme::Role::Accent, 0.04));
    painter.fillPath(shape, wash);
    painter.setPen(QPen(theme::color(theme::Role::Accent, 0.45), 1));
    painter.drawPath(shape);
}

} // namespace dadav
