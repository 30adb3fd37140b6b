// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_appearance_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "features/profile/profile_providers.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/hero_card.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

namespace dadav {

namespace {

QString capitalised(const QString& season) {
    return season.isEmpty() ? season : season.left(1).toUpper() + season.mid(1);
}

// The season's outlined icon: a flower, a sun, a leaf, a snowflake, or an empty circle.
void paintSeasonIcon(QPainter& p, const QString& season, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const qreal r = box.width() / 2.0;
    if (season == u"spring") {
        for (int i = 0; i < 5; ++i) {
            const qreal a = qDegreesToRadians(72.0 * i - 90.0);
            p.drawEllipse(QPointF(c.x() + std::cos(a) * r * 0.5, c.y() + std::sin(a) * r * 0.5), r * 0.32,
                          r * 0.32);
        }
        p.drawEllipse(c, r * 0.18, r * 0.18);
    } else if (season == u"summer") {
        p.drawEllipse(c, r * 0.38, r * 0.38);
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(45.0 * i);
            p.drawLine(QPointF(c.x() + std::cos(a) * r * 0.6, c.y() + std::sin(a) * r * 0.6),
                       QPointF(c.x() + std::cos(a) * r * 0.9, c.y() + std::sin(a) * r * 0.9));
        }
    } else if (season == u"autumn") {
        QPainterPath leaf;
        leaf.moveTo(c.x() - r * 0.7, c.y() + r * 0.7);
        leaf.cubicTo(c.x() - r * 0.8, c.y() - r * 0.5, c.x() + r * 0.2, c.y() - r * 0.9, c.x() + r * 0.8,
                     c.y() - r * 0.8);
        leaf.cubicTo(c.x() + r * 0.9, c.y() - r * 0.1, c.x() + r * 0.4, c.y() + r * 0.8, c.x() - r * 0.7,
                     c.y() + r * 0.7);
        p.drawPath(leaf);
        p.drawLine(QPointF(c.x() - r * 0.7, c.y() + r * 0.7), QPointF(c.x() + r * 0.3, c.y() - r * 0.3));
    } else if (season == u"winter") {
        for (int i = 0; i < 3; ++i) {
            const qreal a = qDegreesToRadians(60.0 * i + 90.0);
            const QPointF d(std::cos(a) * r * 0.9, std::sin(a) * r * 0.9);
            p.drawLine(c - d, c + d);
        }
    } else {
        p.drawEllipse(c, r * 0.8, r * 0.8);
    }
    p.restore();
}

class SeasonCard final : public QPushButton {
public:
    SeasonCard(QString season, bool selected, QWidget* parent)
        : QPushButton(parent)
        , m_season(std::move(season))
        , m_selected(selected) {
        setObjectName(QStringLiteral("adminSeason_") + m_season);
        setAccessibleName(capitalised(m_season));
        setCheckable(true);
        setChecked(selected);
        setMinimumHeight(120);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = theme::color(theme::Role::Accent);
        const QColor tone = m_selected ? accent : theme::color(theme::Role::MutedText);
        const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(m_selected ? accent : theme::withAlpha(tone, 0.4), m_selected ? 2.0 : 1.0));
        p.setBrush(m_selected ? theme::withAlpha(accent, 0.12) : theme::withAlpha(tone, 0.06));
        p.drawRoundedRect(frame, theme::radius::card, theme::radius::card);
        const QRectF icon(frame.center().x() - 18, frame.center().y() - 34, 36, 36);
        paintSeasonIcon(p, m_season, icon, tone);
        p.setPen(tone);
        p.setFont(theme::uiFont(15, QFont::DemiBold));
        p.drawText(QRectF(frame.left(), icon.bottom() + 8, frame.width(), 24), Qt::AlignCenter,
                   capitalised(m_season));
        if (hasFocus()) {
            p.setPen(QPen(accent, 1.0, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(frame.adjusted(3, 3, -3, -3), theme::radius::button, theme::radius::button);
        }
    }

private:
    QString m_season;
    bool m_selected = false;
};

QCoro::Task<void> setSeason(QPointer<QWidget> screen, ProviderContainer* c, QString season,
                            std::function<void()> done) {
    try {
        co_await c->read(adminRepositoryProvider)->setTheme(std::move(season));
        c->read(hapticsProvider)->mediumImpact();
        c->invalidate(adminThemeProvider);
    } catch (const std::exception& e) {
        runDetached(c->read(hapticsProvider)->error(), QStringLiteral("admin appearance"));
        if (screen)
            showSnackBar(screen, {.text = failureText(e), .error = true});
    }
    if (screen)
        done();
}

} // namespace

const QStringList& AdminAppearanceScreen::seasons() {
    static const QStringList offered{QStringLiteral("spring"), QStringLiteral("summer"),
                                     QStringLiteral("autumn"), QStringLiteral("winter")};
    return offered;
}

AdminAppearanceScreen::AdminAppearanceScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminAppearanceScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FrostedAppBar(QStringLiteral("Appearance"), this));
    const AdminCardList list = adminCardList(QStringLiteral("adminAppearanceScroll"), {}, this);
    m_host = list.host;
    m_list = list.column;
    column->addWidget(list.scroll, 1);
    m_container.listen(m_host, meProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
}

bool AdminAppearanceScreen::isAdmin() const {
    // The last loaded profile's role, kept through a reload.
    const auto me = m_container.read(meProvider);
    return me.hasValue() && me.value() && me.value()->role() == u"admin";
}

void AdminAppearanceScreen::render() {
    adminClearLayout(*m_list);
    const bool admin = isAdmin();
    if (admin && !m_watchingTheme) {
        m_watchingTheme = true;
        m_container.listen(m_host, adminThemeProvider, [this](const auto&, const auto&) { render(); },
                           {.fireImmediately = false});
    }
    if (!m_watchingTheme) {
        const auto me = m_container.read(meProvider);
        if (!me.hasValue() && !me.isError())
            m_list->addWidget(adminLoadingSpinner(m_host));
        else
            m_list->addWidget(plainLabel(QStringLiteral("Admin access required to change the season."),
                                         m_host, QStringLiteral("adminAppearanceNoAccess"),
                                         QStringLiteral("muted")));
        m_list->addStretch(1);
        return;
    }
    const AsyncValue<std::optional<QString>> state = m_container.read(adminThemeProvider);
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        m_list->addWidget(adminFailureLine(failureText(state.error()), m_host));
    } else if (!state.hasValue()) {
        m_list->addWidget(adminLoadingSpinner(m_host));
    } else {
        const std::optional<QString> current = state.value();
        auto* hero = new HeroCard(AmbientGlow::defaultFirst(), theme::spacing::xl, m_host);
        hero->setObjectName(QStringLiteral("adminAppearanceCurrent"));
        auto* face = new QWidget(hero);
        auto* faceColumn = new QVBoxLayout(face);
        faceColumn->setContentsMargins(0, 0, 0, 0);
        faceColumn->addWidget(mutedNote(QStringLiteral("Current Season"), face));
        auto* season = new QLabel(current ? capitalised(*current) : QStringLiteral("Not set"), face);
        season->setObjectName(QStringLiteral("adminAppearanceSeason"));
        season->setFont(theme::uiFont(28, QFont::Bold));
        season->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg((current ? theme::color(theme::Role::Accent) : theme::color(theme::Role::MutedText))
                         .name()));
        faceColumn->addWidget(season);
        hero->setChild(face);
        m_list->addWidget(hero);
        m_list->addWidget(new SectionLabel(QStringLiteral("Choose Season"), m_host));
        if (!admin) {
            m_list->addWidget(plainLabel(QStringLiteral("Admin access required to change the season."),
                                         m_host, QStringLiteral("adminAppearanceNoAccess"),
                                         QStringLiteral("muted")));
        } else if (m_busy) {
            m_list->addWidget(adminLoadingSpinner(m_host));
        } else {
            // One widget, so that a redraw takes the old cards away with it.
            auto* cards = new QWidget(m_host);
            cards->setObjectName(QStringLiteral("adminSeasonCards"));
            auto* grid = new QGridLayout(cards);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(theme::spacing::md);
            for (int i = 0; i < seasons().size(); ++i) {
                const QString name = seasons()[i];
                auto* card = new SeasonCard(name, current == name, cards);
                connect(card, &QPushButton::clicked, this, [this, name, current] { choose(name, current); });
                grid->addWidget(card, i / 2, i % 2);
            }
            m_list->addWidget(cards);
        }
    }
    m_list->addStretch(1);
}

void AdminAppearanceScreen::choose(const QString& season, const std::optional<QString>& current) {
    m_container.read(hapticsProvider)->selectionClick();
    if (current == season || m_busy)
        return;
    m_busy = true;
    render();
    QPointer<AdminAppearanceScreen> self(this);
    runDetached(setSeason(this, &m_container, season,
                          [self] {
                              if (!self)
                                  return;
                              self->m_busy = false;
                              self->render();
                          }),
                QStringLiteral("admin appearance"));
}

} // namespace dadav
