// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/curator/ui/assess_screen.h"

#include "features/curator/ui/curator_marks.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/curator/curator_assessment.h"
#include "features/curator/curator_providers.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kContentMaxWidth = 760;
const QColor kLow(0xFF, 0xAB, 0x00);
const QColor kHigh(0x00, 0xE5, 0xFF);

// From amber at 0 to the accent cyan at 10.
QColor scoreColour(double fraction) {
    const auto mix = [fraction](int a, int b) { return int(a + (b - a) * fraction + 0.5); };
    return QColor(mix(kLow.red(), kHigh.red()), mix(kLow.green(), kHigh.green()),
                  mix(kLow.blue(), kHigh.blue()));
}

QLabel* label(const QString& text, const QString& variant, QWidget* parent) {
    return plainLabel(text, parent, {}, variant);
}

QWidget* card(const AssessmentCard& entry, const QString& key, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, parent);
    panel->setObjectName(key);
    auto* inside = new QWidget;
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    auto* title = label(entry.title, QString(), inside);
    title->setFont(theme::uiFont(15, QFont::DemiBold));
    column->addWidget(title);
    if (!entry.body.isEmpty())
        column->addWidget(label(entry.body, QStringLiteral("muted"), inside));
    panel->setChild(inside);
    return panel;
}

} // namespace

AssessScreen::AssessScreen(ProviderContainer& container, std::function<void()> back, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_back(std::move(back))
    , m_runner(new AssessmentRunner(container, this)) {
    setObjectName(QStringLiteral("assessScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new FrostedAppBar(QStringLiteral("AI Analysis"), this);
    connect(bar, &FrostedAppBar::backRequested, this, [this] {
        if (m_back)
            m_back();
    });
    outer->addWidget(bar);
    m_pages = new QStackedWidget(this);
    auto* loading = new QWidget(m_pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner =
        busyBar(loading, QStringLiteral("assessLoading"), QStringLiteral("Loading your analysis"));
    spinner->setFixedWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(loading);
    m_scroll = new QScrollArea(m_pages);
    m_scroll->setObjectName(QStringLiteral("assessContent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_pages->addWidget(m_scroll);
    outer->addWidget(m_pages, 1);

    connect(m_runner, &AssessmentRunner::changed, this, [this] { render(); });
    container.listen(this, latestAssessmentProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

void AssessScreen::render() {
    const AsyncValue<std::optional<Json>> state = m_container.read(latestAssessmentProvider);
    if (m_error) {
        m_pages->removeWidget(m_error);
        m_error->deleteLater();
        m_error = nullptr;
    }
    // A reload after a run keeps the analysis on screen until the new one is in.
    const std::optional<Json>* row = state.valueOrNull();
    if (!row) {
        if (state.isError()) {
            m_error = new ErrorState(
                m_container,
                ErrorStateOptions{.error = state.error(),
                                  .onRetry = [this] { m_container.invalidate(latestAssessmentProvider); },
                                  .message = QStringLiteral("Couldn't load your analysis.")},
                m_pages);
            m_error->setObjectName(QStringLiteral("assessLoadError"));
            m_pages->addWidget(m_error);
            m_pages->setCurrentWidget(m_error);
        } else {
            m_pages->setCurrentIndex(0);
        }
        return;
    }

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                                 theme::spacing::xxl);
    auto* columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(kContentMaxWidth);
    centring->addWidget(columnWidget);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    if (const auto& error = m_runner->error()) {
        auto* text = label(*error, QStringLiteral("error"), columnWidget);
        text->setObjectName(QStringLiteral("assessError"));
        column->addWidget(text);
    }
    if (!*row) {
        auto* empty = label(QStringLiteral("No analysis yet.\nRun a scored breakdown of your collection."),
                            QStringLiteral("muted"), columnWidget);
        empty->setObjectName(QStringLiteral("assessEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        auto* icon = new QLabel(columnWidget);
        icon->setObjectName(QStringLiteral("assessEmptyIcon"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(
            curatorMark(CuratorMark::Insights, theme::color(theme::Role::MutedText), 48).pixmap(48, 48));
        column->addSpacing(theme::spacing::xxxl);
        column->addWidget(icon);
        column->addWidget(empty);
        column->addSpacing(theme::spacing::xl);
    } else {
        const AssessmentView view = assessmentView(**row);
        auto* hero = new HeroCard(theme::color(theme::Role::Accent), theme::spacing::xl, columnWidget);
        hero->setObjectName(QStringLiteral("assessOverall"));
        auto* heroInside = new QWidget;
        auto* heroColumn = new QVBoxLayout(heroInside);
        heroColumn->setContentsMargins(0, 0, 0, 0);
        heroColumn->addWidget(new SectionLabel(QStringLiteral("Overall score · /10"), heroInside));
        auto* scoreRow = new QHBoxLayout;
        auto* score = label(assessmentScore(view.overall), QString(), heroInside);
        score->setObjectName(QStringLiteral("assessOverallScore"));
        score->setFont(theme::uiFont(44, QFont::Bold));
        score->setWordWrap(false);
        auto* outOf = label(QStringLiteral("/10"), QStringLiteral("muted"), heroInside);
        outOf->setWordWrap(false);
        scoreRow->addWidget(score);
        scoreRow->addWidget(outOf, 0, Qt::AlignBottom);
        scoreRow->addStretch();
        heroColumn->addLayout(scoreRow);
        hero->setChild(heroInside);
        column->addWidget(hero);

        if (view.summary) {
            auto* panel = new GlassPanel(columnWidget);
            panel->setObjectName(QStringLiteral("assessSummary"));
            panel->setChild(label(*view.summary, QString(), nullptr));
            column->addWidget(panel);
        }
        column->addWidget(new SectionLabel(QStringLiteral("Breakdown"), columnWidget));
        auto* breakdown = new GlassPanel(columnWidget);
        auto* bars = new QWidget;
        auto* barsColumn = new QVBoxLayout(bars);
        barsColumn->setContentsMargins(0, 0, 0, 0);
        barsColumn->setSpacing(theme::spacing::sm);
        for (const AssessmentBar& bar : view.bars) {
            const QColor colour = scoreColour(bar.fraction);
            auto* head = new QHBoxLayout;
            head->addWidget(label(bar.caption, QString(), bars), 1);
            auto* value = label(assessmentScore(bar.score), QString(), bars);
            value->setObjectName(QStringLiteral("assessScore"));
            value->setWordWrap(false);
            value->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colour.name()));
            value->setFont(theme::monoFont(13, QFont::DemiBold, true));
            head->addWidget(value);
            barsColumn->addLayout(head);
            auto* fill = new QProgressBar(bars);
            fill->setObjectName(QStringLiteral("assessBar"));
            fill->setAccessibleName(bar.caption);
            fill->setRange(0, 1000);
            fill->setValue(int(bar.fraction * 1000 + 0.5));
            fill->setTextVisible(false);
            fill->setFixedHeight(4);
            fill->setStyleSheet(
                QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                               "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                    .arg(theme::color(theme::Role::Line).name(), colour.name()));
            barsColumn->addWidget(fill);
        }
        breakdown->setChild(bars);
        column->addWidget(breakdown);

        if (!view.highlights.isEmpty()) {
            column->addWidget(new SectionLabel(QStringLiteral("HIGHLIGHTS"), columnWidget));
            for (const AssessmentCard& entry : view.highlights)
                column->addWidget(card(entry, QStringLiteral("assessHighlight"), columnWidget));
        }
        if (view.weaknesses) {
            column->addWidget(new SectionLabel(QStringLiteral("WEAKNESSES"), columnWidget));
            auto* text = label(*view.weaknesses, QString(), columnWidget);
            text->setObjectName(QStringLiteral("assessWeaknesses"));
            column->addWidget(text);
        }
        if (!view.recommendations.isEmpty()) {
            column->addWidget(new SectionLabel(QStringLiteral("RECOMMENDATIONS"), columnWidget));
            for (const AssessmentCard& entry : view.recommendations)
                column->addWidget(card(entry, QStringLiteral("assessRecommendation"), columnWidget));
        }
    }

    const bool busy = m_runner->busy();
    auto* run = new QPushButton(*row ? QStringLiteral("Refresh analysis") : QStringLiteral("Run analysis"),
                                columnWidget);
    run->setObjectName(QStringLiteral("assessRun"));
    run->setEnabled(!busy);
    run->setCursor(Qt::PointingHandCursor);
    if (busy) {
        auto* inside = new QHBoxLayout(run);
        inside->setContentsMargins(theme::spacing::md, 0, 0, 0);
        auto* spinner = busyBar(run, QStringLiteral("assessRunSpinner"), {});
        spinner->setFixedSize(18, 4);
        inside->addWidget(spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
        inside->addStretch();
    } else {
        run->setIcon(curatorMark(CuratorMark::Sparkle, theme::color(theme::Role::Background), 18));
    }
    connect(run, &QPushButton::clicked, this, [this] { m_runner->run(); });
    column->addWidget(run);
    column->addStretch();

    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(page);
    if (old)
        old->deleteLater();
    m_scroll->verticalScrollBar()->setValue(scrolled);
    m_content = page;
    m_pages->setCurrentWidget(m_scroll);
}

} // namespace dadav
