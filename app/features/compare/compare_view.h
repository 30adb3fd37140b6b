// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"
#include "features/compare/compare_records.h"

#include <QString>

#include <exception>
#include <optional>

namespace dadav {

// What the comparison and preferences screens show, as plain values the widgets render.

namespace compare_text {
inline const QString kTitlePrefix = QStringLiteral("Compare · @");
inline const QString kProfileFailed = QStringLiteral("Couldn't load that collector.");
inline const QString kProfileNotFound = QStringLiteral("Profile not found.");
inline const QString kSignIn = QStringLiteral("Sign in to compare.");
inline const QString kComparisonFailed = QStringLiteral("Couldn't load this comparison.");
inline const QString kIdleHeadingPrefix = QStringLiteral("Compare vaults with ");
inline const QString kIdleFirst =
    QStringLiteral("Send a request. Once they accept, you can run an AI verdict on both collections.");
inline const QString kSendRequest = QStringLiteral("Send comparison request");
inline const QString kNotFriends = QStringLiteral("You can only compare vaults with accepted friends.");
inline const QString kCancelRequest = QStringLiteral("Cancel request");
inline const QString kDecline = QStringLiteral("Decline");
inline const QString kAccept = QStringLiteral("Accept");
inline const QString kYou = QStringLiteral("You");
inline const QString kJudgeHint = QStringLiteral(
    "Run the AI judge to score both collections across 7 dimensions and crown a winner. Costs credits.");
inline const QString kRunVerdict = QStringLiteral("Run AI verdict");
inline const QString kJudging = QStringLiteral("Judging…");
inline const QString kBothNeedItems = QStringLiteral("Both vaults need at least one knife to compare.");
inline const QString kRerunVerdict = QStringLiteral("Re-run verdict");
inline const QString kEnd = QStringLiteral("End comparison");
inline const QString kVs = QStringLiteral("vs");
inline const QString kUpgradeIdea = QStringLiteral("UPGRADE IDEA");
inline const QString kTied = QStringLiteral("TIED");
inline const QString kYouWin = QStringLiteral("YOU WIN");
inline const QString kYouLose = QStringLiteral("YOU LOSE");

inline const QString kPrefsTitle = QStringLiteral("Comparison privacy");
inline const QString kPrefsSignIn = QStringLiteral("Sign in to manage sharing.");
inline const QString kPrefsFailed = QStringLiteral("Could not load your sharing preferences.");
inline const QString kPrefsIntro = QStringLiteral(
    "Choose which details a friend can see while comparing your vaults. These settings apply to web, "
    "mobile and desktop.");
inline const QString kResetDefaults = QStringLiteral("Reset defaults");
inline const QString kSavePrefs = QStringLiteral("Save preferences");
inline const QString kSaving = QStringLiteral("Saving…");
inline const QString kSaved = QStringLiteral("Preferences saved.");
inline const QString kSaveFailed = QStringLiteral("Could not save. Please try again.");
inline const QString kSaveArea = QStringLiteral("Save comparison preferences");
} // namespace compare_text

enum class CompareStage { Idle, Pending, Active };

// Pending while the row says so (expiry aside), active while it is active and unexpired, else idle.
[[nodiscard]] CompareStage compareStageFor(const std::optional<Comparison>& comparison, Timestamp now);

// "Compare vaults with <name>".
[[nodiscard]] QString compareIdleHeading(const QString& partnerName);
// The idle text: the first-request line, or the previous comparison's stored status.
[[nodiscard]] QString compareIdleText(const std::optional<Comparison>& previous);
// "Waiting for <name> to accept" for the initiator, "<name> wants to compare vaults" for the partner.
[[nodiscard]] QString comparePendingHeading(const Comparison& comparison, const QString& viewerId,
                                            const QString& partnerName);
// "1 piece", "0 pieces", "2 pieces".
[[nodiscard]] QString comparePiecesText(int pieces);
// A side's worth in the shared money format (US dollars).
[[nodiscard]] QString compareSideValueText(double value);
// The judge runs only when both sides have something to score.
[[nodiscard]] bool compareSidesJudgeable(const ComparisonSides& sides);

// The snack bar's sentence when a request is refused: friends only, else the server's words.
[[nodiscard]] QString compareRequestRefusal(const QString& errorCode, const QString& message);

enum class CompareOutcome { Tied, ViewerWon, ViewerLost };

// The verdict card from the viewer's side.
struct CompareVerdictView {
    QString margin; // upper-cased
    CompareOutcome outcome = CompareOutcome::Tied;
    QString outcomeText;
    QString viewerScore;  // one decimal
    QString partnerScore; // one decimal
    QString verdict;
    std::optional<QString> upgradeIdea; // the viewer's recommendation, when not empty
};
[[nodiscard]] CompareVerdictView compareVerdictView(const ComparisonAssessment& assessment,
                                                    const Comparison& comparison, const QString& viewerId);

// The comparison preferences' editor: the member's values as edited, the saving flag and the line
// under the switches. Nothing is written until a save, which the screen runs.
class ComparisonPrefsEditor final {
public:
    ComparisonPrefsEditor(QString memberId, ComparisonPrefs loaded);

    [[nodiscard]] const QString& memberId() const { return m_memberId; }
    [[nodiscard]] const ComparisonPrefs& values() const { return m_values; }
    // The key's value, or its default when missing.
    [[nodiscard]] bool value(const QString& key) const;
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    // "<n> / 14 fields visible".
    [[nodiscard]] QString countText() const;

    void set(const QString& key, bool on);
    void reset();
    // Marks the save as running and answers the values to write.
    [[nodiscard]] ComparisonPrefs beginSave();
    void finishSave(bool saved);

private:
    QString m_memberId;
    ComparisonPrefs m_values;
    bool m_saving = false;
    std::optional<QString> m_message;
};

} // namespace dadav
