// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QComboBox;

namespace dadav {

class ProviderContainer;
class SettingsController;
class ToggleSwitch;
struct SettingsFormState;

// The member's settings hub at "/profile/settings": the YouTube link, the profile form with its
// save, the newsletter and creator-video switches, selling, preferences, desktop, security,
// support and legal links and account deletion. Offline, only the offline access tile.
// Slots: "settings.selling" (the eBay panel), "settings.security" (the app-lock tile).
class SettingsScreen final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    [[nodiscard]] SettingsController& controller() { return *m_controller; }

private:
    void showState();
    void render();
    void buildFullList(QVBoxLayout& list, QWidget* parent);
    void go(const QString& location);
    void push(const QString& location);
    void openSite(const QString& path);
    void changePhoto();
    void renderAvatar(const SettingsFormState& state, const std::optional<QString>& emailHash);
    [[nodiscard]] QList<QWidget*> fill(const QString& slot, QWidget* parent);

    ProviderContainer& m_container;
    SettingsController* m_controller;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_errorPage = nullptr;
    QPointer<QWidget> m_error;

    QPushButton* m_youtube = nullptr;
    QLabel* m_avatar = nullptr;
    QPointer<QWidget> m_avatarImage;
    QString m_avatarAddress;
    QPushButton* m_changePhoto = nullptr;
    QPushButton* m_useGravatar = nullptr;
    QLineEdit* m_handle = nullptr;
    QLineEdit* m_displayName = nullptr;
    QPlainTextEdit* m_bio = nullptr;
    QLabel* m_savedVisibility = nullptr;
    ToggleSwitch* m_public = nullptr;
    QLabel* m_publicNote = nullptr;
    QWidget* m_showcaseBox = nullptr;
    QComboBox* m_showcase = nullptr;
    QPushButton* m_save = nullptr;
    ToggleSwitch* m_newsletter = nullptr;
    QLabel* m_newsletterNote = nullptr;
    QPushButton* m_newsletterRetry = nullptr;
    ToggleSwitch* m_creatorAlerts = nullptr;
    ToggleSwitch* m_hidePortfolio = nullptr;
    ToggleSwitch* m_sharePhotos = nullptr;
    QPushButton* m_deleteAccount = nullptr;
};

} // namespace dadav
