// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/http/cancel_token.h"
#include "core/media/media_providers.h"
#include "core/media/member_media.h"
#include "core/state/async_value.h"
#include "shared/offline_image_sizing.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;
class ProviderSubscription;

struct OfflineImageOptions {
    QString url;
    // The size the picture is shown at (the view takes it as its fixed size).
    std::optional<double> width;
    std::optional<double> height;
    BoxFit fit = BoxFit::Cover;
    Qt::Alignment alignment = Qt::AlignCenter;
    // An explicit decode width in pixels; turns automatic sizing off.
    std::optional<int> decodeWidth;
    // What shows while the picture loads, and instead of a picture that cannot be had; the view
    // owns what they make.
    std::function<QWidget*()> placeholder;
    std::function<QWidget*()> errorBuilder;
    // The picture may come from the offline picture store, and from offline copies while Offline
    // access is on.
    bool offline = false;
    // The screen path sent with member-only picture requests.
    std::optional<QString> mediaContext;
    std::optional<MediaWidth> mediaWidth;
    // Decode at the picture's own size.
    bool fullResolution = false;
    // Times the 5 seconds a stale member-only picture may stay on screen; the system clock if none.
    Clock* clock = nullptr;
};

// The shared view of pictures from addresses. It decodes at the size it shows, serves member-only
// photos through "/api/media" (never their storage address), keeps showing the previous picture
// while a new address loads, and falls back to the offline copy of a member-only photo only when
// its request failed for want of a connection. A failed load never leaves the view: it shows the
// error view, an empty box or a broken-picture mark.
class OfflineImage final : public QWidget {
    Q_OBJECT

public:
    enum class Shown { Nothing, Placeholder, Picture, Error };
    static constexpr Clock::Duration kRetention = std::chrono::seconds(5);

    OfflineImage(ProviderContainer& container, OfflineImageOptions options, QWidget* parent = nullptr);
    ~OfflineImage() override;

    void setUrl(const QString& url);
    [[nodiscard]] const QString& url() const { return m_options.url; }

    [[nodiscard]] Shown shown() const { return m_shown; }
    // The picture on screen (null unless shown() is Picture).
    [[nodiscard]] const QImage& picture() const { return m_picture; }
    // A member-only picture is held (kept on screen while its fresh copy loads).
    [[nodiscard]] bool holdsMemberPicture() const { return !m_held.isNull(); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void resolve();
    [[nodiscard]] ImageBounding bounding() const;
    [[nodiscard]] QUrl projectAddress() const;

    void startMember(const MemberMediaReference& reference);
    void evaluateMember();
    void memberLoaded(const QByteArray& bytes);
    void memberLoading();
    void hold(const QByteArray& bytes);
    void releaseHeld();
    void startRetention();
    void stopRetention();
    QCoro::Task<void> runRetention(std::uint64_t token);

    void startNetwork();
    QCoro::Task<void> loadNetwork(QUrl url, bool throughStore, std::uint64_t generation, CancelToken cancel);

    void showPicture(const QImage& picture);
    void showPlaceholder();
    // `memberOnly`: an empty box stands for the error view when none is given; a plain picture
    // shows the broken-picture mark.
    void showFailure(bool memberOnly);
    void setOverlay(QWidget* widget);
    void dropSubscriptions();

    ProviderContainer& m_container;
    OfflineImageOptions m_options;
    bool m_started = false;
    std::uint64_t m_generation = 0;
    CancelToken m_cancel;

    Shown m_shown = Shown::Nothing;
    QImage m_picture;
    bool m_ownFailure = false;
    QPointer<QWidget> m_overlay;

    // Member-only pictures.
    std::optional<PrivateMediaKey> m_key;
    std::optional<PrivateMediaKey> m_heldKey;
    std::optional<PrivateMediaKey> m_lastLookedUp;
    QImage m_held;
    QByteArray m_heldBytes;
    AsyncValue<QByteArray> m_bytes;
    std::optional<OfflineMediaRequest> m_offlineRequest;
    AsyncValue<std::optional<QByteArray>> m_offlineCopy;
    ProviderSubscription* m_bytesSubscription = nullptr;
    ProviderSubscription* m_offlineSubscription = nullptr;
    ProviderSubscription* m_memberSubscription = nullptr;
    bool m_retentionRunning = false;
    std::uint64_t m_retentionToken = 0;
};

} // namespace dadav
