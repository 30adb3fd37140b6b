// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/admin/newsletter/newsletter_preview_blocks.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// What the preview shows; fixed while it is open.
struct NewsletterPreviewContent {
    QString subject;
    QString preheader;
    QString bodyHtml;
    bool operational = false;
    // The maker's web site's domain, named in the subscription footer.
    QString siteDomain;
};

// The draft as a mock e-mail at desktop or mobile width. It draws the body's safe subset itself with
// widgets (text, paragraphs, https images, dividers) and never runs or embeds the HTML. Keys:
// "newsletterPreviewDesktop", "newsletterPreviewMobile" (the chips), "newsletterPreviewSubject",
// "newsletterPreviewInbox", "newsletterPreviewCard", "newsletterPreviewBrand",
// "newsletterPreviewBlock<i>", "newsletterPreviewFooter", "newsletterPreviewClose".
class NewsletterPreview final : public QWidget {
public:
    static constexpr int kWidth = 760;
    static constexpr int kCardWidth = 560;
    static constexpr int kMobileCardWidth = 340;

    NewsletterPreview(ProviderContainer& container, NewsletterPreviewContent content,
                      QWidget* parent = nullptr);

    [[nodiscard]] bool mobileWidth() const { return m_mobile; }
    void setMobileWidth(bool mobile);
    // Whether every block of the body is on the card yet.
    [[nodiscard]] bool complete() const { return m_shown == m_blocks.size(); }

private:
    static constexpr std::size_t kFirstBlocks = 24;
    static constexpr std::size_t kLaterBlocks = 64;
    void addBlocks(std::size_t count);

    ProviderContainer& m_container;
    std::vector<NewsletterBlock> m_blocks;
    std::size_t m_shown = 0;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_card = nullptr;
    QPushButton* m_desktop = nullptr;
    QPushButton* m_mobileChip = nullptr;
    bool m_mobile = false;
};

// Opens the preview as a staff dialog over `context`; completes when it closes.
QCoro::Task<void> showNewsletterPreview(QWidget* context, ProviderContainer& container,
                                        NewsletterPreviewContent content);

} // namespace dadav
