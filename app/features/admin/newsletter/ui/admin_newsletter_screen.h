// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/admin/newsletter/newsletter_composer.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class DesktopDropZone;
class ProviderContainer;
class ToggleSwitch;

// The newsletter composer ("/admin/newsletter"): the staff page titled "Newsletter" whose body is a
// fresh `NativeNewsletterComposer` each time the admin role comes (back), so a change of account or
// role throws the draft away.
class AdminNewsletterScreen final : public QWidget {
public:
    explicit AdminNewsletterScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

// The composer's form over its controller; every result and failure goes to the status line. Keys:
// the inputs "newsletter-subject", "newsletter-preheader", "newsletter-content", "newsletter-prompt",
// "newsletter-image-url", "newsletter-image-alt"; "newsletterStats", "newsletterHtmlMode",
// "newsletterImagesToggle", "newsletterImageDrop", "newsletterChooseImage", "newsletterAddImageUrl",
// "newsletterImage<n>" with "newsletterRemoveImage<n>" (n from 1), "newsletterTopics",
// "newsletterDraft", "newsletterNews", "newsletterFindImage", "newsletterAudience",
// "newsletterAudienceHelp", "newsletterSchedule", "newsletterSendNow", "newsletterScheduleNote",
// "newsletterBusy", "newsletterStatus", "newsletterPreview", "newsletterTest", "newsletterSend",
// "newsletterHistory", "newsletterStartNew".
class NativeNewsletterComposer final : public QWidget {
public:
    explicit NativeNewsletterComposer(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] NewsletterComposerController& controller() const { return *m_controller; }

private:
    void sync();
    void syncImages();
    void syncStats();
    void start(QCoro::Task<void> task, const QString& area);

    ProviderContainer& m_container;
    NewsletterComposerController* m_controller = nullptr;
    QLabel* m_stats = nullptr;
    QProgressBar* m_statsLoading = nullptr;
    QLineEdit* m_subject = nullptr;
    QLineEdit* m_preheader = nullptr;
    ToggleSwitch* m_html = nullptr;
    QLabel* m_contentLabel = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QLabel* m_contentNote = nullptr;
    QToolButton* m_imagesToggle = nullptr;
    QWidget* m_imagesSection = nullptr;
    DesktopDropZone* m_drop = nullptr;
    QPushButton* m_choose = nullptr;
    QLineEdit* m_imageUrl = nullptr;
    QLineEdit* m_imageAlt = nullptr;
    QPushButton* m_addUrl = nullptr;
    QVBoxLayout* m_imageRows = nullptr;
    std::vector<NewsletterImage> m_shownImages;
    bool m_imagesShown = false;
    QLineEdit* m_prompt = nullptr;
    std::vector<QPushButton*> m_aiButtons;
    QComboBox* m_audience = nullptr;
    QLabel* m_audienceHelp = nullptr;
    QPushButton* m_schedule = nullptr;
    QPushButton* m_sendNow = nullptr;
    QLabel* m_scheduleNote = nullptr;
    QProgressBar* m_busy = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_history = nullptr;
    QPushButton* m_startNew = nullptr;
};

} // namespace dadav
