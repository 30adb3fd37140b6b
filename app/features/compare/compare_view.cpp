// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/compare/compare_view.h"

#include "util/format.h"

namespace dadav {

// Turns comparison records into the stage, sentences and verdict card the screens show, and holds
// the preferences while they are edited. The functions are pure: the viewer's id and the current
// time are passed in, and texts are worded from the viewer's side by asking the comparison whether
// the viewer started it. ComparisonPrefsEditor is the one stateful part. Its save is a pair of
// calls: beginSave hands out the values and raises the flag, and finishSave must follow on success
// and failure alike to lower it.
CompareStage compareStageFor(const std::optional<Comparison>& comparison, Timestamp now) {
    if (!comparison)
        return CompareStage::Idle;
    if (comparison->isPending())
        return CompareStage::Pending;
    return comparison->isActive(now) ? CompareStage::Active : CompareStage::Idle;
}

QString compareIdleHeading(const QString& partnerName) {
    return compare_text::kIdleHeadingPrefix + partnerName;
}

QString compareIdleText(const std::optional<Comparison>& previous) {
    if (!previous)
        return compare_text::kIdleFirst;
    return QStringLiteral("Your previous comparison is ") + previous->status() +
           QStringLiteral(". Send a fresh request to compare again.");
}

QString comparePendingHeading(const Comparison& comparison, const QString& viewerId,
                              const QString& partnerName) {
    if (comparison.viewerIsInitiator(viewerId))
        return QStringLiteral("Waiting for ") + partnerName + QStringLiteral(" to accept");
    return partnerName + QStringLiteral(" wants to compare vaults");
}

QString comparePiecesText(int pieces) {
    return QString::number(pieces) + (pieces == 1 ? QStringLiteral(" piece") : QStringLiteral(" pieces"));
}

QString compareSideValueText(double value) {
    return money(value);
}

bool compareSidesJudgeable(const ComparisonSides& sides) {
    return sides.viewer.pieces > 0 && sides.partner.pieces > 0;
}

// Only the "not_friends" code has its own wording; for the rest the server's message is shown
// unchanged.
QString compareRequestRefusal(const QString& errorCode, const QString& message) {
    return errorCode == QStringLiteral("not_friends") ? compare_text::kNotFriends : message;
}

CompareVerdictView compareVerdictView(const ComparisonAssessment& assessment, const Comparison& comparison,
                                      const QString& viewerId) {
    // This one flag picks the side for the winner, the scores and the idea. A viewer who is not
    // the initiator is taken to be the partner, so the id passed in must belong to one of the two.
    const bool initiator = comparison.viewerIsInitiator(viewerId);
    CompareVerdictView view;
    view.margin = assessment.margin().toUpper();
    const std::optional<QString> winner = assessment.winnerId();
    // A missing winner is what makes a tie; the scores are not compared.
    if (!winner) {
        view.outcome = CompareOutcome::Tied;
        view.outcomeText = compare_text::kTied;
    } else {
        const bool won = *winner == (initiator ? comparison.initiatorId() : comparison.partnerId());
        view.outcome = won ? CompareOutcome::ViewerWon : CompareOutcome::ViewerLost;
        view.outcomeText = won ? compare_text::kYouWin : compare_text::kYouLose;
    }
    // With 7.5 for the initiator and 6 for the partner, a viewing partner gets "6.0" as their own
    // score and "7.5" as the other's.
    const double mine = initiator ? assessment.initiatorOverall() : assessment.partnerOverall();
    const double theirs = initiator ? assessment.partnerOverall() : assessment.initiatorOverall();
    view.viewerScore = QString::number(mine, 'f', 1);
    view.partnerScore = QString::number(theirs, 'f', 1);
    view.verdict = assessment.verdict();
    const std::optional<QString> idea = initiator ? assessment.recForInitiator() : assessment.recForPartner();
    // An empty recommendation is left unset, so the card has one case to test for no idea.
    if (idea && !idea->isEmpty())
        view.upgradeIdea = idea;
    return view;
}

ComparisonPrefsEditor::ComparisonPrefsEditor(QString memberId, ComparisonPrefs loaded)
    : m_memberId(std::move(memberId))
    , m_values(std::move(loaded)) {}

bool ComparisonPrefsEditor::value(const QString& key) const {
    const auto it = m_values.find(key);
    if (it != m_values.end())
        return it->second;
    // A key missing from the values falls back to the table's default, and one unknown to the
    // table reads as off.
    for (const ComparisonPrefField& field : comparisonPrefFields())
        if (field.key == key)
            return field.defaultOn;
    return false;
}

QString ComparisonPrefsEditor::countText() const {
    int on = 0;
    for (const auto& [key, value] : m_values)
        on += value ? 1 : 0;
    // The total follows the size of the field table, while the first number counts the true
    // entries held in m_values.
    return QString::number(on) + QStringLiteral(" / ") +
           QString::number(static_cast<int>(comparisonPrefFields().size())) +
           QStringLiteral(" fields visible");
}

void ComparisonPrefsEditor::set(const QString& key, bool on) {
    // An edit clears the line about the last save, which no longer describes the values on screen.
    m_values[key] = on;
    m_message.reset();
}

void ComparisonPrefsEditor::reset() {
    m_values = defaultComparisonPrefs();
    m_message.reset();
}

ComparisonPrefs ComparisonPrefsEditor::beginSave() {
    m_saving = true;
    m_message.reset();
    // Returns a copy, so switches changed while the save runs do not alter what is being written.
    return m_values;
}

// The edited values stay as they are, so a failed save can be tried again without entering them
// anew.
void ComparisonPrefsEditor::finishSave(bool saved) {
    m_saving = false;
    m_message = saved ? compare_text::kSaved : compare_text::kSaveFailed;
}

} // namespace dadav
