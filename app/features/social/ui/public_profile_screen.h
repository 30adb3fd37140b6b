// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/social/social_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class AvatarPictures;
class FrostedAppBar;
class Haptics;
class ProviderContainer;

inline const QString kProfileLoadFailed = QStringLiteral("Couldn't load this profile.");
inline const QString kProfileNotFound = QStringLiteral("Profile not found.");
inline const QString kFriendRequestSent = QStringLiteral("Friend request sent");
inline const QString kFriendRequestFailed =
    QStringLiteral("Couldn't send that friend request. Please try again.");

// The for-sale items whose cover may be shown in shared places, in order; the others are not shown
// at all.
[[nodiscard]] std::vector<ForSaleItem> shownForSale(const Showcase& showcase, const QUrl& backendOrigin);
// Whether a showcased item has a photo that may not be shown, so the page explains the placeholders.
[[nodiscard]] bool showcaseHidesPhotos(const Showcase& showcase, const QUrl& backendOrigin);
// "SELL", "TRADE", "SELL / TRADE", else "AVAILABLE".
[[nodiscard]] QString forSaleAskLabel(const std::optional<QString>& askKind);

// "/u/:handle": one member's public page. Keys: "publicProfileScreen", "publicProfileMenu" (entries
// "publicProfileReport", "publicProfileBlock", "publicProfileUnblock"), "publicProfileLoading",
// "publicProfileError", "publicProfileNotFound", "publicProfileName", "publicProfileHandle",
// "publicProfileRecognition", "publicProfileBio", "publicProfileMessage", "publicProfileAdd",
// "publicProfileCompare", "publicProfileForSale" (the strip, tiles "publicProfileForSaleTile"),
// "publicProfileShowcase" (the grid, tiles "publicProfileShowcaseTile"), "publicProfilePhotoNote",
// "publicProfileNothingShowcased".
class PublicProfileScreen final : public QWidget {
    Q_OBJECT
public:
    PublicProfileScreen(ProviderContainer& container, QString handle, QWidget* parent = nullptr);
    ~PublicProfileScreen() override;

    QCoro::Task<void> message();
    QCoro::Task<void> addFriend();
    void compare();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void renderMenu(const std::optional<PublicProfile>& profile);
    void buildProfile(const PublicProfile& profile);
    void addShowcase(QVBoxLayout& column);
    void leave();
    void openShared(const std::optional<QString>& token);
    QCoro::Task<void> block(QString name, QString id);
    QCoro::Task<void> unblock(QString name, QString id);
    QCoro::Task<void> report(QString id);
    [[nodiscard]] bool ownPage(const PublicProfile& profile) const;

    ProviderContainer& m_container;
    QString m_handle;
    std::shared_ptr<Haptics> m_haptics;
    AvatarPictures* m_avatars = nullptr;
    FrostedAppBar* m_bar = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QStackedWidget* m_pages = nullptr;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    std::optional<PublicProfile> m_profile;
};

} // namespace dadav
