// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/profile_records.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

// The largest photo "Change photo" sends.
inline constexpr qint64 kAvatarMaxBytes = 5'242'880;

// What the settings screen shows of one visit: the pending profile form and the switches that
// write at once, each with its own busy flag.
struct SettingsFormState {
    QString handle;
    QString displayName;
    QString bio;
    bool hydrated = false;
    bool isPublic = false;
    QString showcase = QStringLiteral("favorites");
    QString avatarSource = QStringLiteral("gravatar");
    std::optional<QString> avatarUrl;
    bool saving = false;
    bool uploading = false;

    std::optional<bool> newsletter;
    bool newsletterLoading = true;
    bool newsletterToggling = false;
    bool emailUnavailable = false;
    std::optional<QString> newsletterError;

    std::optional<bool> creatorAlerts;
    bool creatorToggling = false;
    bool portfolioToggling = false;
    bool sharePhotos = false;
    bool sharePhotosToggling = false;

    [[nodiscard]] bool newsletterEnabled() const {
        return !newsletterLoading && !newsletterToggling && !emailUnavailable && !newsletterError &&
               newsletter.has_value();
    }
    [[nodiscard]] bool creatorAlertsEnabled() const { return creatorAlerts.has_value() && !creatorToggling; }
};

// What the handle field keeps of typed text: letters, digits, "_" and "-", lower-cased, 32 at most.
[[nodiscard]] QString handleInput(const QString& typed);

// A photo ready to send: its bytes in the format its type names.
struct AvatarUpload {
    QByteArray bytes;
    AvatarUploadType type;
};

// The settings screen's form and its writes, callable without a window. Every action leaves its
// busy flag cleared on every path and reports failures through `snackBar` with the error haptic.
class SettingsController final : public QObject {
    Q_OBJECT

public:
    SettingsController(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] const SettingsFormState& state() const { return m_state; }

    // Fills the form from the first profile row shown; later rows leave it alone.
    void hydrate(const std::optional<Me>& me);
    void setHandle(const QString& typed);
    void setDisplayName(const QString& text);
    void setBio(const QString& text);
    void setPublic(bool on);
    void setShowcase(const QString& key);
    void useGravatar();

    [[nodiscard]] QCoro::Task<void> loadNewsletter();
    [[nodiscard]] QCoro::Task<void> loadCreatorAlerts();
    [[nodiscard]] QCoro::Task<void> toggleNewsletter(bool on);
    [[nodiscard]] QCoro::Task<void> toggleCreatorAlerts(bool on);
    [[nodiscard]] QCoro::Task<void> toggleSharePhotos(bool on);
    // The "hide portfolio total" switch: on hides the total.
    [[nodiscard]] QCoro::Task<void> toggleHidePortfolio(bool hide);
    [[nodiscard]] QCoro::Task<void> saveProfile();

    // The picked file's size decides first; `prepare` then gives the bytes to send (a format error
    // carries the member's sentence).
    [[nodiscard]] QCoro::Task<void> uploadPhoto(qint64 pickedBytes, std::function<AvatarUpload()> prepare);
    // The picker's refusal or an unreadable file, before anything was sent.
    void photoFailed(const std::exception_ptr& failure);

    // Asks with `confirm`; sends the deletion only when the same member is still signed in.
    [[nodiscard]] QCoro::Task<void> deleteAccount(std::function<QCoro::Task<bool>()> confirm);

Q_SIGNALS:
    void changed();
    void snackBar(const QString& text);

private:
    void fail(const QString& text);
    void selection();
    void medium();
    void heavy();
    // The switch pattern: the new value shown at once, the old one back on failure.
    [[nodiscard]] QCoro::Task<void> toggle(std::optional<bool> SettingsFormState::*value,
                                           bool SettingsFormState::*busy, bool on,
                                           std::function<QCoro::Task<void>(bool)> write, QString logArea,
                                           QString failure);

    ProviderContainer& m_container;
    SettingsFormState m_state;
};

} // namespace dadav
