// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/compare/compare_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// The comparison of two friends' collections: the request and the verdict through the web API, the
// rows, the shared items and the member's visibility flags through the backend. Keeps no state.
// Web-API failures arrive as ApiException, an answer of the wrong shape as JsonFormatError,
// backend failures as the backend client's errors.
class CompareRepository final {
public:
    CompareRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api);

    // Asks the partner; answers the new comparison's id.
    QCoro::Task<QString> create(QString partnerId);
    // The newest comparison between the signed-in member and the partner, whoever asked.
    QCoro::Task<std::optional<Comparison>> latest(QString partnerId);
    // The partner's answer to a pending request; fails when no such row of the member's was changed.
    QCoro::Task<void> respond(QString comparisonId, bool accept);
    // Ends (or, while pending, cancels) a comparison of the member's; fails when none was changed.
    QCoro::Task<void> end(QString comparisonId);
    QCoro::Task<ComparisonAssessment> assess(QString comparisonId);
    QCoro::Task<std::optional<ComparisonAssessment>> latestAssessment(QString comparisonId);
    QCoro::Task<std::vector<SharedKnife>> sharedKnives(QString viewerId, QString partnerId);
    QCoro::Task<ComparisonPrefs> preferences(QString memberId);
    // Writes the member's flags (defaults for missing keys, nothing outside the table); refuses when
    // `memberId` is no longer the member signed in.
    QCoro::Task<void> savePreferences(QString memberId, ComparisonPrefs values);

private:
    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
};

namespace compare_text {
inline const QString kSignInToSave = QStringLiteral("Sign in again before saving preferences.");
inline const QString kNotAnswerable = QStringLiteral("This request is no longer waiting for your answer.");
inline const QString kNotEndable = QStringLiteral("This comparison is no longer yours to end.");
inline const QString kInvalidMember = QStringLiteral("That collector could not be found.");
} // namespace compare_text

} // namespace dadav
