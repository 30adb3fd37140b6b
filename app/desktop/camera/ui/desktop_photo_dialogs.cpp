// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/ui/desktop_photo_dialogs.h"

#include "core/theme/theme.h"
#include "desktop/camera/ui/desktop_camera_panel.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/modal_overlay.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace dadav {

namespace {

// Builds two modal dialogs, one that takes a photo through the camera panel and one that shows a
// photo and asks whether to keep it. Both take the same path: fill a content widget, connect its
// buttons to the modal's finish or dismiss, call build to wrap the content in a glass card and
// open it, then await the modal's result. That result is a variant whose type is checked before
// use, so a dismissal ends as no photo or as false.
constexpr int kCaptureWidth = 720;
constexpr int kCaptureHeight = 560;
// In logical pixels: it sets the review card's width and the photo label's height, and is
// multiplied by the pixel ratio when the photo is scaled.
constexpr QSize kReviewBox(640, 420);
constexpr int kReviewDecodeWidth = 1600;

// A glass card of a fixed size at most, centred over the window.
class CameraModal final : public ModalOverlay {
public:
    // A height of 0 in `size` means as high as the content asks for; see placePanel.
    CameraModal(QWidget& window, const QString& key, QSize size)
        : ModalOverlay(window, key)
        , m_size(size) {}

    // What Enter does when no button has the focus.
    void setEnterAction(std::function<void()> action) { m_enter = std::move(action); }

    // Call it once, after the content is filled. placePanel dereferences m_card, so the card must
    // exist before the overlay opens.
    void build(QWidget* content, const QString& name) {
        m_card = new GlassPanel(
            GlassPanel::Options{.margin = theme::spacing::xxl, .radius = theme::radius::hero}, this);
        m_card->setObjectName(objectName() + QStringLiteral("Card"));
        m_card->setAccessibleName(name);
        content->setParent(m_card);
        m_card->setChild(content);
        setPanel(m_card);
        open();
    }

protected:
    void placePanel() override {
        // The window limits the card, less a margin on both sides. In a window 500 high, a card of
        // 560 shrinks to 500 minus the two margins.
        const int width = std::min(m_size.width(), this->width() - 2 * theme::spacing::lg);
        const int wanted = m_size.height() > 0 ? m_size.height() : m_card->sizeHint().height();
        const int height = std::min(wanted, this->height() - 2 * theme::spacing::lg);
        m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }

    // Without an Enter action this does nothing. The capture dialog sets none, so Enter there
    // cannot finish it through this path.
    void accept() override {
        if (m_enter)
            m_enter();
    }

private:
    QSize m_size;
    GlassPanel* m_card = nullptr;
    std::function<void()> m_enter;
};

QLabel* dialogTitle(const QString& text, const QString& key, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(key);
    theme::setVariant(*title, QStringLiteral("title"));
    return title;
}

// The photo decoded no wider than the review needs, standing as it was taken.
QPixmap reviewPixmap(const QByteArray& bytes, qreal pixelRatio) {
    // QBuffer needs a non-const array and keeps a pointer to it, so the copy is declared first and
    // outlives the buffer. The bytes themselves are shared, not duplicated.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A buffer has no file name to take the format from.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Shrinking while decoding saves memory: 4000x3000 is read as 1600x1200. When the reader
    // cannot tell the size beforehand, the photo is decoded in full.
    if (size.isValid() && size.width() > kReviewDecodeWidth)
        reader.setScaledSize(size.scaled(kReviewDecodeWidth, size.height(), Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // Unreadable bytes give a null pixmap: the review then shows an empty image area with its
    // buttons still working.
    if (image.isNull())
        return {};
    // Scaled in device pixels to stay sharp: at ratio 2 the box is 1280x840, so 1600x1200 becomes
    // 1120x840, which the ratio set below shows as 560x420. Smaller photos are enlarged to the box
    // as well.
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(kReviewBox * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

} // namespace

QCoro::Task<std::optional<QByteArray>>
showDesktopPhotoCapture(QWidget* context, DesktopCameraControllerFactory makeController) {
    if (!context)
        co_return std::nullopt;
    auto* modal = new CameraModal(*context->window(), QStringLiteral("cameraPhotoDialog"),
                                  QSize(kCaptureWidth, kCaptureHeight));
    // Has no parent until build puts it into the card.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    auto* header = new QHBoxLayout;
    header->addWidget(
        dialogTitle(QStringLiteral("Camera photo"), QStringLiteral("cameraPhotoTitle"), content), 1);
    auto* close = new QPushButton(content);
    close->setObjectName(QStringLiteral("cameraPhotoClose"));
    close->setToolTip(QStringLiteral("Close camera"));
    close->setAccessibleName(QStringLiteral("Close camera"));
    close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 20));
    close->setAutoDefault(false);
    theme::setVariant(*close, QStringLiteral("text"));
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->dismiss(); });
    header->addWidget(close);
    column->addLayout(header);
    DesktopCameraPanel::Options options{.makeController = std::move(makeController),
                                        .onPhoto = [modal](const QByteArray& bytes) { modal->finish(bytes); },
                                        .confirmLabel = camera_text::kUsePhoto,
                                        .active = true};
    // A QPointer because the panel is a child of the content: if it is destroyed with its parents
    // during the wait, the pointer turns null and the delete below does nothing.
    const QPointer<DesktopCameraPanel> panel = new DesktopCameraPanel(std::move(options), content);
    column->addWidget(panel, 1);
    modal->build(content, QStringLiteral("Camera photo"));

    // Kept in the coroutine's frame, so that nothing after the wait has to go through `modal`.
    const SharedFuture<ModalResult> result = modal->result();
    const ModalResult answer = co_await result;
    // The camera closes with the dialog, not when the dialog's deletion comes round.
    delete panel.data();
    // Only the panel's onPhoto finishes with a byte array; the close button takes the dismiss path
    // and ends here.
    if (!answer || answer->typeId() != QMetaType::QByteArray)
        co_return std::nullopt;
    co_return answer->toByteArray();
}

QCoro::Task<bool> confirmDesktopPhoto(QWidget* context, QByteArray bytes, QString confirmLabel) {
    if (!context)
        co_return false;
    // Height 0 lets the content decide; the width is the photo box plus the card's margin on both
    // sides.
    auto* modal = new CameraModal(*context->window(), QStringLiteral("photoReviewDialog"),
                                  QSize(kReviewBox.width() + 2 * theme::spacing::xxl, 0));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    column->addWidget(
        dialogTitle(QStringLiteral("Review photo"), QStringLiteral("photoReviewTitle"), content));
    auto* photo = new QLabel(content);
    photo->setObjectName(QStringLiteral("photoReviewImage"));
    photo->setAccessibleName(QStringLiteral("The photo to review"));
    photo->setAlignment(Qt::AlignCenter);
    // Fixed, so the buttons stay in the same place whatever the photo's shape.
    photo->setFixedHeight(kReviewBox.height());
    photo->setPixmap(reviewPixmap(bytes, context->devicePixelRatioF()));
    column->addWidget(photo);
    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::sm);
    row->addStretch(1);
    auto* retake = new QPushButton(QStringLiteral("Retake"), content);
    retake->setObjectName(QStringLiteral("photoReviewRetake"));
    retake->setAccessibleName(QStringLiteral("Retake"));
    retake->setAutoDefault(false);
    theme::setVariant(*retake, QStringLiteral("text"));
    auto* confirm = new QPushButton(confirmLabel, content);
    confirm->setObjectName(QStringLiteral("photoReviewConfirm"));
    confirm->setAccessibleName(confirmLabel);
    confirm->setAutoDefault(false);
    theme::setVariant(*confirm, QStringLiteral("filled"));
    QObject::connect(retake, &QPushButton::clicked, modal, [modal] { modal->finish(false); });
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal] { modal->finish(true); });
    // Enter confirms, just as the filled button does.
    modal->setEnterAction([modal] { modal->finish(true); });
    row->addWidget(retake);
    row->addWidget(confirm);
    column->addLayout(row);
    modal->build(content, QStringLiteral("Review photo"));

    const SharedFuture<ModalResult> result = modal->result();
    const ModalResult answer = co_await result;
    // A dismissal carries no true, so it counts as a retake.
    co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

} // namespace dadav
