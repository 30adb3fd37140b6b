// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/home/home_shell_controller.h"

#include <QFrame>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

// The strip above the content that says the device is offline or that changes wait to sync, with
// "Review" and "Retry". It renders an OfflineBannerView; the buttons only signal.
// Keys: "offlineBanner", "offlineBannerIcon", "offlineBannerStatus", "offlineBannerLine0", ...,
// "offlineBannerReview", "offlineBannerRetry".
class OfflineBanner final : public QFrame {
    Q_OBJECT

public:
    explicit OfflineBanner(QWidget* parent = nullptr);

    void render(const OfflineBannerView& view);

Q_SIGNALS:
    void reviewRequested();
    void retryRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_status = nullptr;
    QVBoxLayout* m_lines = nullptr;
    std::vector<QLabel*> m_lineLabels;
    QPushButton* m_review = nullptr;
    QPushButton* m_retry = nullptr;
    std::optional<bool> m_offlineIcon;
};

} // namespace dadav
