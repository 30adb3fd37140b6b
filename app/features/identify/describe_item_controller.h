// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/platform/desktop_edition.h"
#include "features/identify/describe_item_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class DesktopDictation;
class Haptics;
class SpeechHub;

namespace describe_text {
inline const QString kTitle = QStringLiteral("Describe it");
inline const QString kSection = QStringLiteral("DESCRIBE IT");
inline const QString kIntro = QStringLiteral("Type the maker, model, steel, what you paid \u2014 whatever "
                                             "you know. DADAV will fill only the fields it "
                                             "can extract, then open the editor for you to review.");
inline const QString kCreditNote =
    QStringLiteral("Uses 1 credit. Refunded automatically if we can't turn your description into an item.");
inline const QString kField = QStringLiteral("Item description");
inline const QString kHint =
    QStringLiteral("Example: Benchmade Bugout in S30V, like new, paid 180 at Blade HQ.");
inline const QString kStarting = QStringLiteral("Starting dictation\u2026");
inline const QString kFinishing = QStringLiteral("Finishing dictation\u2026");
inline const QString kStop = QStringLiteral("Stop dictation");
inline const QString kDictate = QStringLiteral("Dictate description");
inline const QString kDictationNote = onDesktop(
    {.windows = u"Dictation is free. Mac requests on-device recognition unless you allow online system "
                u"recognition. Windows uses its installed speech engine. System recognition may be "
                u"processed by your OS provider. Review the text before creating a draft.",
     .linuxDesktop = u"Dictation is free. Speech is recognized on this computer and never leaves it. "
                     u"Review the text before creating a draft."});
inline const QString kCreate = QStringLiteral("Create editable draft");
inline const QString kDrafting = QStringLiteral("Drafting\u2026");
inline const QString kNothingSaved =
    QStringLiteral("Nothing is saved until you review the draft and tap Add to vault.");
inline const QString kTooShort = QStringLiteral("Say a bit more about the item.");
inline const QString kTooLong = QStringLiteral("Keep the description to 2,000 characters or fewer.");
inline const QString kAccountChanged =
    QStringLiteral("Your account changed. Reopen Describe it before trying again.");
inline const QString kNetwork = QStringLiteral("Network error \u2014 nothing was charged.");
} // namespace describe_text

inline constexpr int kDescribeMaxLength = 2000;

// The field's message for a description, none when it may be sent.
[[nodiscard]] std::optional<QString> validateDescription(const QString& text);

// What the describe screen does, callable without a window: the description's text, its
// dictation, the submit and the exit with the draft. Once it is gone a running submit stops
// silently after its await.
class DescribeItemController final : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<std::optional<QString>()> currentUserId;
        std::function<QCoro::Task<DescribeItemResult>(QString transcript, std::optional<QString> userId)>
            draftFromText;
        // Reads the credit balance again; not awaited by the submit.
        std::function<QCoro::Task<void>()> refreshCredits;
        std::function<void(QString location, QVariant extra)> go;
        std::shared_ptr<Haptics> haptics;
    };

    // Dictation on `hub`, the process's hub when none.
    explicit DescribeItemController(Services services, SpeechHub* hub = nullptr, QObject* parent = nullptr);
    ~DescribeItemController() override;

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return m_error; }
    // The field's message after the latest submit, none when it passed.
    [[nodiscard]] const std::optional<QString>& fieldError() const { return m_fieldError; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] DesktopDictation& dictation() const { return *m_dictation; }
    [[nodiscard]] QString dictationLabel() const;
    [[nodiscard]] bool dictationEnabled() const;

    // The member's own edit: it cancels a running dictation.
    void edit(const QString& text);
    // Stops a listening dictation, otherwise starts one with the current text as base.
    QCoro::Task<void> toggleDictation();
    QCoro::Task<void> submit();
    // The application's lifecycle: hidden or suspended cancels the dictation, inactive only a listening one.
    void applicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void changed();
    // The dictation replaced the text.
    void textReplaced(const QString& text);

private:
    void playError();

    Services m_services;
    DesktopDictation* m_dictation = nullptr;
    QString m_text;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_fieldError;
};

// Fills `services.draftFromText` with a call of `repository` that holds it while it runs.
void useDescribeItemRepository(DescribeItemController::Services& services,
                               std::shared_ptr<DescribeItemRepository> repository);

} // namespace dadav
