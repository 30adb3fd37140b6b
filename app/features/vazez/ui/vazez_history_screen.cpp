// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_history_screen.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/chip.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kHistoryWidth = 760;

QWidget* historyCard(const Json& row, const QString& key, QWidget* parent) {
    auto* card = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, parent);
    card->setObjectName(key);
    auto* body = new QWidget(card);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    const QString title = vazezHistoryTitle(row);
    column->addWidget(themedLabel(title, theme::uiFont(15, QFont::Bold), theme::Role::Text, body,
                                  key + QStringLiteral("Title")));
    column->addWidget(themedLabel(vazezHistorySubtitle(row), theme::uiFont(12), theme::Role::MutedText, body,
                                  key + QStringLiteral("Subtitle")));
    auto* values = new QWidget(body);
    auto* flow = new FlowLayout(values, theme::spacing::md, theme::spacing::xs);
    const QStringList texts = vazezHistoryValues(row);
    for (const QString& text : texts)
        flow->addWidget(themedLabel(text, theme::monoFont(12), theme::Role::Text, values));
    values->setObjectName(key + QStringLiteral("Values"));
    values->setAccessibleName(texts.join(QStringLiteral(", ")));
    column->addWidget(values);
    card->setChild(body);
    card->setAccessibleName(title);
    return card;
}

} // namespace

VazezHistoryBody::VazezHistoryBody(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("vazezHistoryBody"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, 0);
    auto* columnHost = new QWidget(this);
    columnHost->setMaximumWidth(kHistoryWidth);
    outer->addWidget(columnHost);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    auto* searchRow = new QHBoxLayout;
    m_search = new QLineEdit(columnHost);
    m_search->setObjectName(QStringLiteral("vazezHistorySearch"));
    m_search->setPlaceholderText(vazez_history_text::kSearchLabel);
    m_search->setAccessibleName(vazez_history_text::kSearchLabel);
    m_search->setMaxLength(kVazezSearchFieldLimit);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { apply(); });
    searchRow->addWidget(m_search, 1);
    auto* searchButton = new QToolButton(columnHost);
    searchButton->setObjectName(QStringLiteral("vazezHistorySearchButton"));
    searchButton->setToolTip(vazez_history_text::kSearch);
    searchButton->setAccessibleName(vazez_history_text::kSearch);
    searchButton->setIcon(makeIcon(Icon::Search, theme::color(theme::Role::Accent), 20));
    searchButton->setAutoRaise(true);
    connect(searchButton, &QToolButton::clicked, this, [this] { apply(); });
    searchRow->addWidget(searchButton);
    column->addLayout(searchRow);

    auto* chips = new QWidget(columnHost);
    auto* flow = new FlowLayout(chips, theme::spacing::sm, theme::spacing::sm);
    const auto& platforms = vazezHistoryPlatforms();
    for (std::size_t i = 0; i < platforms.size(); ++i) {
        auto* chip =
            new Chip(platforms[i].first, QStringLiteral("vazezHistoryPlatform") + QString::number(i), chips);
        connect(chip, &Chip::clicked, this, [this, value = platforms[i].second] { apply(value); });
        flow->addWidget(chip);
        m_chips.push_back(chip);
    }
    column->addWidget(chips);

    auto* results = new QWidget(columnHost);
    m_resultsHost = new QVBoxLayout(results);
    m_resultsHost->setContentsMargins(0, 0, 0, 0);
    column->addWidget(results, 1);
    setTabOrder(m_search, searchButton);
    show(VazezHistoryQuery{});
}

void VazezHistoryBody::apply(std::optional<QString> platform) {
    VazezHistoryQuery next;
    next.platform = platform.value_or(m_view.platform);
    next.query = m_search->text();
    show(std::move(next));
}

void VazezHistoryBody::show(VazezHistoryQuery view) {
    m_view = std::move(view);
    const auto& platforms = vazezHistoryPlatforms();
    for (std::size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(platforms[i].second == m_view.platform);
    // The old view's entry goes with its subscription (it is dropped once nothing watches it).
    delete m_subscription.data();
    QPointer<VazezHistoryBody> self(this);
    m_subscription = m_container.listen(this, vazezHistoryProvider(m_view), [self](const auto&, const auto&) {
        if (self)
            self->renderResults();
    });
    renderResults();
}

void VazezHistoryBody::renderResults() {
    const AsyncValue<Json> state = m_container.read(vazezHistoryProvider(m_view));
    QVBoxLayout* column = replacePageContent(m_results, *m_resultsHost, this);
    QWidget* content = m_results;
    if (state.isLoading() && !state.hasValue()) {
        addCentredLoading(*column, content, QStringLiteral("vazezHistoryLoading"));
        return;
    }
    if (state.isError()) {
        const VazezHistoryQuery failed = m_view;
        ProviderContainer* c = &m_container;
        addErrorPanel(
            *column, m_container,
            ErrorStateOptions{.error = state.error(),
                              .onRetry = [c, failed] { c->invalidate(vazezHistoryProvider(failed)); },
                              .message = vazez_history_text::kFailed},
            QStringLiteral("vazezHistoryError"), content);
        return;
    }
    const Json rows = state.hasValue() ? state.value() : Json::array();
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("vazezHistoryResults"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    theme::setSeeThrough(*scroll);
    auto* page = new QWidget(scroll);
    theme::setSeeThrough(*page);
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(0, 0, 0, theme::spacing::xxl);
    list->setSpacing(theme::spacing::sm);
    list->addWidget(mutedNote(vazez_history_text::kIntro, page, QStringLiteral("vazezHistoryIntro")));
    const int count = static_cast<int>(rows.size());
    if (count == 0)
        list->addWidget(plainLabel(vazez_history_text::kEmpty, page, QStringLiteral("vazezHistoryEmpty")));
    for (int i = 0; i < std::min(count, kVazezHistoryPage); ++i)
        list->addWidget(
            historyCard(rows.at(i), QStringLiteral("vazezHistoryRow") + QString::number(i), page));
    if (count > kVazezHistoryPage) {
        auto* older = new QPushButton(vazez_history_text::kLoadOlder, page);
        older->setObjectName(QStringLiteral("vazezHistoryLoadOlder"));
        older->setAccessibleName(vazez_history_text::kLoadOlder);
        theme::setVariant(*older, QStringLiteral("outlined"));
        connect(older, &QPushButton::clicked, this, [this, rows] { show(vazezOlderPage(m_view, rows)); });
        list->addWidget(older);
    }
    if (m_view.before) {
        auto* newest = new QPushButton(vazez_history_text::kBackToNewest, page);
        newest->setObjectName(QStringLiteral("vazezHistoryBackToNewest"));
        newest->setAccessibleName(vazez_history_text::kBackToNewest);
        theme::setVariant(*newest, QStringLiteral("text"));
        connect(newest, &QPushButton::clicked, this, [this] { apply(); });
        list->addWidget(newest, 0, Qt::AlignHCenter);
    }
    list->addStretch(1);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);
}

VazezHistoryScreen::VazezHistoryScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("vazezHistoryScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FrostedAppBar(vazez_history_text::kTitle, this));
    auto* host = new QWidget(this);
    m_host = new QVBoxLayout(host);
    m_host->setContentsMargins(0, 0, 0, 0);
    page->addWidget(host, 1);
    QPointer<VazezHistoryScreen> self(this);
    container.listen(this, vazezHistoryMemberProvider, [self](const auto&, const auto&) {
        if (self)
            self->rebuild();
    });
    rebuild();
}

void VazezHistoryScreen::rebuild() {
    const std::optional<QString> member =
        readOr(m_container, vazezHistoryMemberProvider, std::optional<QString>());
    if (m_built && member == m_member)
        return;
    m_built = true;
    m_member = member;
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    if (!member) {
        QLabel* signIn =
            plainLabel(vazez_history_text::kSignIn, m_content, QStringLiteral("vazezHistorySignIn"));
        signIn->setAlignment(Qt::AlignCenter);
        column->addWidget(signIn, 1);
        return;
    }
    column->addWidget(new VazezHistoryBody(m_container, m_content), 1);
}

} // namespace dadav
