// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/identify/identify_controller.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace dadav {

class FrostedAppBar;
class ProviderContainer;

// Takes one camera photo over the window of `context`: its bytes, or none when the member closed
// the dialog.
using IdentifyPhotoCapture = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context)>;
// The desktop photo dialog, whose button reads "Use photo (1 credit)".
extern const Provider<IdentifyPhotoCapture> desktopIdentifyPhotoCaptureProvider;

// The confirmation of an identification: the draft's names, tested hardness for a knife, the
// reason and the refund note; true for "Yes, use this". A tap beside it does not answer.
// Keys: "identifyConfirmHeadline", "identifyConfirmReason", "identifyConfirmNote",
// "identifyReject", "identifyAccept".
[[nodiscard]] QCoro::Task<bool> confirmIdentification(QWidget* context, ProviderContainer* container,
                                                      IdentifyResult result);
// "What was it actually?": both fields trimmed for "Save", none for "Skip" or a dismissal.
// Keys: "identifyBrand", "identifyModel", "identifySkip", "identifySave".
[[nodiscard]] QCoro::Task<IdentifyController::Names> askWhatItWas(QWidget* context);

// Identifies an item from one photo for one credit and opens the editor with the draft.
// Keys: "identifyScreen", "identifyClose", "identifyPhoto", "identifyIcon", "identifyStatus",
// "identifyError", "identifyCostNote", "identifyThisPhoto", "identifyTakePhoto",
// "identifyChooseFile", "identifyEnterManually".
class IdentifyScreen final : public QWidget {
    Q_OBJECT
public:
    // `services` left empty for the camera, the confirmation and the question are filled with this
    // screen's own dialogs; `container` gives the online flag, the camera and tested hardness.
    IdentifyScreen(ProviderContainer* container, IdentifyController::Services services,
                   IdentifyController::Options options, std::function<void()> close,
                   QWidget* parent = nullptr);

    [[nodiscard]] IdentifyController& controller() const { return *m_controller; }

    static constexpr int kPhotoDecodeWidth = 900;

private:
    void render();

    ProviderContainer* m_container;
    IdentifyController* m_controller = nullptr;
    std::function<void()> m_close;
    QImage m_photo;
    QWidget* m_photoView = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_onlineActions = nullptr;
    QLabel* m_costNote = nullptr;
    QPushButton* m_identifyThis = nullptr;
    QPushButton* m_takePhoto = nullptr;
    QPushButton* m_chooseFile = nullptr;
    QPushButton* m_enterManually = nullptr;
};

} // namespace dadav
