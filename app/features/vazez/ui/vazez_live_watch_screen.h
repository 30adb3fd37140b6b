// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vazez/vazez_watch.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QProgressBar;
class QPushButton;

namespace dadav {

class Haptics;
class Preferences;
class WebView;
class WebViewFactory;

// The live watch ("/market/vazez-live"): a web page of the member's sites under a bar of bookmarks,
// and a button that prices what the page shows now in a sheet over it.
// Keys: "vazezWatchScreen", "appBarBack" (back in the page, then out of the watch), "vazezWatchReload",
// "vazezWatchProgress", "vazezBookmark0" ..., "vazezAddWebsite", "vazezWatchCheck"; the add dialog's
// "vazezAddUrl", "vazezAddUrlError", "vazezAddCancel", "vazezAddOpen"; the bookmark sheet's
// "vazezBookmarkRename", "vazezBookmarkDelete" and the rename dialog's "vazezRenameField", "vazezRenameSave";
// the result sheet's "vazezLiveSheet", "vazezLiveImage", "vazezLiveStatus", "vazezLiveMessage",
// "vazezLiveTitle", "vazezLiveLine0" ..., "vazezLiveExtension", "vazezLiveConfirmName", "vazezLiveBack".
class VazezLiveWatchScreen final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<WebViewFactory> webViews;
        std::shared_ptr<Preferences> preferences;
        VazezLiveCheck::Services check;
        std::function<void(QString location)> push;
        std::function<void(QString address)> openWeb;
        std::shared_ptr<Haptics> haptics;
    };

    VazezLiveWatchScreen(std::optional<QString> url, Services services, QWidget* parent = nullptr);
    ~VazezLiveWatchScreen() override;

    [[nodiscard]] const VazezBookmarks& bookmarks() const { return m_bookmarks; }
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] double progress() const { return m_progress; }

    QCoro::Task<void> check();
    QCoro::Task<void> addWebsite();
    QCoro::Task<void> editBookmark(QString label);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderBookmarks();
    void renderCheck();
    void placeCheckButton();
    void saveBookmarks();
    QCoro::Task<void> showResult(QByteArray jpeg, std::optional<QString> title);

    Services m_services;
    std::unique_ptr<WebView> m_view;
    VazezBookmarks m_bookmarks;
    bool m_checking = false;
    double m_progress = 0;
    QProgressBar* m_progressBar = nullptr;
    QHBoxLayout* m_chips = nullptr;
    std::vector<QPushButton*> m_chipButtons;
    QPushButton* m_check = nullptr;
    QWidget* m_pageHost = nullptr;
};

} // namespace dadav
