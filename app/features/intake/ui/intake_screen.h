// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "desktop/camera/desktop_camera_controller.h"
#include "desktop/camera/ui/desktop_camera_panel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace dadav {

class FileDialogs;
class Haptics;
class IntakeRepository;
struct IntakeEntry;

namespace intake_text {
inline const QString kAccountChanged =
    QStringLiteral("Your account changed. Reopen rapid intake before adding more items.");
inline const QString kNotAProductCode = QStringLiteral("That doesn't look like a product code.");
inline const QString kPhotoUnreadable =
    QStringLiteral("Could not read that photo. Choose a JPEG, PNG or WebP under 8 MB and 16 megapixels.");
inline const QString kUsePhoto = QStringLiteral("Use photo (1 credit)");
} // namespace intake_text

// A chip's label: "Photo <n>" (`position` counts from 1 over the whole queue), else the code, its
// last 8 characters after "…" when longer, or "Barcode" without one.
[[nodiscard]] QString intakeChipLabel(const IntakeEntry& entry, int position);

// Rapid intake's capture side at "/vault/intake": the camera panel scans codes and takes photos,
// a photo file or a typed code adds an entry too, a strip of chips shows the queue, and "Review"
// opens the review. A box label's QR code opens its item instead.
// Keys: "intakeScreen", "intakeClose", "intakeCount", "intakeHint", "intakeChoosePhoto",
// "intakeCode", "intakeCodeError", "intakeAdd", "intakeChips", "intakeChip<n>" (from 1),
// "intakeReview"; the camera panel's own keys ("cameraStart", "cameraScan", ...).
class IntakeScreen final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<IntakeRepository> repository;
        // The member signed in right now.
        std::function<std::optional<QString>()> currentUserId;
        std::shared_ptr<Haptics> haptics;
        DesktopCameraControllerFactory makeController;
        // The panel's code reader; none for the desktop barcode reader.
        DesktopCameraCodeReader readCode;
        std::shared_ptr<FileDialogs> dialogs;
        // The member's own item that a label code names.
        std::function<QCoro::Task<std::optional<QString>>(QString code)> idForLabelCode;
        // Opens a page on top; completes when it closes.
        std::function<SharedFuture<QVariant>(QString location)> push;
        // Leaves the screen: back, else the collection.
        std::function<void()> close;
        // The photo review before a chosen file is used; none for the desktop dialog.
        std::function<QCoro::Task<bool>(QWidget* context, QByteArray jpeg, QString confirmLabel)>
            confirmPhoto;
    };

    explicit IntakeScreen(Services services, QWidget* parent = nullptr);
    ~IntakeScreen() override;

    [[nodiscard]] const std::optional<QString>& errorText() const { return m_error; }
    [[nodiscard]] bool isProcessingPhoto() const { return m_processingPhoto; }
    [[nodiscard]] bool isReviewOpen() const { return m_reviewOpen; }
    [[nodiscard]] bool isResolvingLabel() const { return m_resolving; }
    [[nodiscard]] DesktopCameraPanel& cameraPanel() const { return *m_panel; }

private:
    [[nodiscard]] bool sameOwner();
    [[nodiscard]] bool ownerUnchanged() const;
    void setError(std::optional<QString> text);
    void scanned(const DesktopBarcode& code);
    void captureBarcode(const QString& text);
    void capturePhoto(const QByteArray& jpeg);
    void submitManual();
    QCoro::Task<void> choosePhoto();
    QCoro::Task<void> resolveQr(QString text);
    QCoro::Task<void> openReview();
    void showState();
    void rebuildChips();

    Services m_services;
    std::optional<QString> m_ownerId;
    std::optional<QString> m_error;
    bool m_processingPhoto = false;
    bool m_reviewOpen = false;
    bool m_resolving = false;
    std::shared_ptr<DesktopCameraController> m_camera;

    DesktopCameraPanel* m_panel = nullptr;
    QPushButton* m_count = nullptr;
    QPushButton* m_choosePhoto = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_codeError = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QPushButton* m_review = nullptr;
};

} // namespace dadav
