// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/curator/curator_assessment.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/json/json_lenient.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "data/pretty.h"
#include "features/credits/credit_state.h"
#include "features/curator/curator_chat_controller.h"
#include "features/curator/curator_providers.h"
#include "features/curator/curator_repository.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <array>

namespace dadav {

namespace {

struct Dimension {
    const char* key;
    const char* caption;
};
constexpr std::array<Dimension, 7> kDimensions{{
    {"steel_quality", "Steel quality"},
    {"brand_caliber", "Brand caliber"},
    {"diversity", "Diversity"},
    {"coherence", "Coherence"},
    {"value_density", "Value density"},
    {"rarity", "Rarity"},
    {"maintenance", "Maintenance"},
}};

double scoreOf(const Json& scores, const char* key) {
    const Json& value = json::lenientMember(scores, key);
    return value.is_number() ? value.get<double>() : 0;
}

std::shared_ptr<Haptics> runnerHaptics(ProviderContainer& container) {
    try {
        return container.read(hapticsProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

QString assessmentScore(double score) {
    return QString::number(score, 'f', 1);
}

AssessmentView assessmentView(const Json& row) {
    AssessmentView view;
    const Json& scores = json::lenientMember(row, "scores");
    view.overall = scoreOf(scores, "overall");
    if (const Json& summary = json::lenientMember(row, "summary"); !summary.is_null())
        view.summary = json::lenientText(summary);
    for (const Dimension& d : kDimensions) {
        const double score = scoreOf(scores, d.key);
        view.bars.push_back({QString::fromLatin1(d.caption), score, std::clamp(score, 0.0, 10.0) / 10});
    }
    if (const Json& highlights = json::lenientMember(row, "highlights"); highlights.is_array()) {
        for (const Json& entry : highlights)
            view.highlights.push_back({json::lenientText(json::lenientMember(entry, "label")),
                                       json::lenientText(json::lenientMember(entry, "why"))});
    }
    if (const Json& weaknesses = json::lenientMember(row, "weaknesses"); !weaknesses.is_null()) {
        if (weaknesses.is_array()) {
            QStringList lines;
            for (const Json& entry : weaknesses)
                lines << QStringLiteral("• ") + json::lenientText(entry);
            view.weaknesses = lines.join(u'\n');
        } else {
            view.weaknesses = json::lenientText(weaknesses);
        }
    }
    if (const Json& recommendations = json::lenientMember(row, "recommendations");
        recommendations.is_array()) {
        for (const Json& entry : recommendations) {
            const Json& dimension = json::lenientMember(entry, "dimension");
            const std::optional<QString> key =
                dimension.is_string() ? std::optional<QString>(json::lenientText(dimension)) : std::nullopt;
            view.recommendations.push_back({json::lenientText(json::lenientMember(entry, "action")) +
                                                QStringLiteral("  ·  ") + pretty(key),
                                            json::lenientText(json::lenientMember(entry, "rationale"))});
        }
    }
    return view;
}

AssessmentRunner::AssessmentRunner(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_haptics(runnerHaptics(container)) {}

void AssessmentRunner::run() {
    if (m_busy)
        return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    runDetached(runAssessment(), QStringLiteral("Run vault assessment"));
}

QCoro::Task<void> AssessmentRunner::runAssessment() {
    QPointer<AssessmentRunner> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<Haptics> haptics = m_haptics;
    std::optional<QString> error;
    try {
        const auto repository = container.read(curatorRepositoryProvider);
        (void)co_await repository->assess();
        if (haptics)
            haptics->heavyImpact();
        container.invalidate(latestAssessmentProvider);
        runDetached(container.notifier(creditBalanceProvider).refresh(), QStringLiteral("Credit refresh"));
    } catch (const ApiException& e) {
        error = e.message();
    } catch (...) {
        logUiError(QStringLiteral("Run vault assessment failed"), std::current_exception());
        error = kAssessmentRunFailed;
    }
    if (error)
        playErrorHaptic(haptics);
    if (!self)
        co_return;
    m_error = error;
    m_busy = false;
    Q_EMIT changed();
}

} // namespace dadav
