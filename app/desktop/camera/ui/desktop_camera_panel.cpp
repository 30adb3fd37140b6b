// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/ui/desktop_camera_panel.h"

#include "core/async/detached.h"
#include "core/platform/deferred_module.h"
#include "core/theme/theme.h"
#include "desktop/camera/ui/desktop_photo_dialogs.h"
#include "shared/page_parts.h"

#include <QComboBox>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows one camera with its preview, messages, chooser and buttons, and turns clicks into detached
// requests to a controller. The controller's `changed` signal and the panel's own changes lead to
// render(), which sets the widgets from the controller, the options and `m_busy`. The requests are
// coroutines that can outlive the panel, so they hold the controller themselves and check after a
// wait that the panel still exists and is active. The camera is stopped when the panel turns
// inactive or goes away, and when the app is hidden.
Q_LOGGING_CATEGORY(lcCamera, "dadav.camera")

const QString kDetachedArea = QStringLiteral("camera panel");

// Qt's video widget, from the module that holds Qt Multimedia Widgets
// (desktop/camera/ui/camera_video_module.cpp). Without the module the picture stays blank.
QWidget* createVideoWidget(QWidget* parent) {
    try {
        // Looked up once and then kept. If the lookup throws, the static stays uninitialised, and
        // the next call tries again.
        static auto* const create =
            deferredModuleFunction<QWidget*(QWidget*)>("dadav_camera_view", "dadavCreateCameraVideo");
        return create(parent);
    } catch (const DeferredModuleError& error) {
        qCWarning(lcCamera).noquote() << "The camera's picture cannot be shown:" << error.what();
        return new QWidget(parent);
    }
}

// The large video-camera symbol shown while no camera is open.
class CameraPlaceholder final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // All measures follow from the shorter side. At 600 × 300 the unit is 50 and the centre
        // (300, 150): the body spans x 220 to 340 and y 100 to 200, and the lens runs from x 347.5
        // to 395, widening from 20 to 80 in height.
        const qreal unit = std::min(width(), height()) / 6.0;
        const QPointF centre = QRectF(rect()).center();
        const QRectF body(centre.x() - 1.6 * unit, centre.y() - unit, 2.4 * unit, 2.0 * unit);
        painter.setBrush(theme::color(theme::Role::MutedText));
        painter.drawRoundedRect(body, unit * 0.3, unit * 0.3);
        QPainterPath lens;
        lens.moveTo(body.right() + 0.15 * unit, centre.y() - 0.2 * unit);
        lens.lineTo(body.right() + 1.1 * unit, centre.y() - 0.8 * unit);
        lens.lineTo(body.right() + 1.1 * unit, centre.y() + 0.8 * unit);
        lens.lineTo(body.right() + 0.15 * unit, centre.y() + 0.2 * unit);
        lens.closeSubpath();
        painter.drawPath(lens);
    }
};

QPushButton* cameraButton(const QString& label, const QString& key, const QString& variant, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setAccessibleName(label);
    // Keeps a surrounding dialog from making one of these its default button, which Enter would
    // press from another field. eventFilter() handles Enter on the focused button instead.
    button->setAutoDefault(false);
    theme::setVariant(*button, variant);
    return button;
}

} // namespace

// Takes the controller from the options or makes one; `makeController` must be set when
// `controller` is not.
DesktopCameraPanel::DesktopCameraPanel(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("desktopCameraPanel"));
    m_camera = m_options.controller;
    if (!m_camera) {
        m_camera = m_options.makeController();
        // Decides what the destructor does: a controller of its own is disposed, a borrowed one is
        // only stopped and stays usable for its owner.
        m_ownsCamera = true;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    m_preview = new QStackedWidget(this);
    m_preview->setObjectName(QStringLiteral("cameraPreview"));
    m_preview->setAccessibleName(QStringLiteral("Camera preview"));
    m_preview->setMaximumHeight(kPreviewMaxHeight);
    m_preview->setMinimumHeight(kPreviewMaxHeight * 2 / 3);
    // The card's frame marks where the live picture goes, also before its first frame arrives.
    theme::setVariant(*m_preview, QStringLiteral("card"));
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_placeholder = new CameraPlaceholder(m_preview);
    m_placeholder->setObjectName(QStringLiteral("cameraPlaceholder"));
    m_placeholder->setAccessibleName(QStringLiteral("No camera open"));
    m_preview->addWidget(m_placeholder);
    column->addWidget(m_preview, 1);

    m_messageLine = new QLabel(this);
    m_messageLine->setObjectName(QStringLiteral("cameraMessage"));
    m_messageLine->setAlignment(Qt::AlignCenter);
    m_messageLine->setWordWrap(true);
    theme::setVariant(*m_messageLine, QStringLiteral("error"));
    column->addWidget(m_messageLine);

    auto* notice = new QLabel(camera_text::kNotice, this);
    notice->setObjectName(QStringLiteral("cameraNotice"));
    notice->setWordWrap(true);
    theme::setVariant(*notice, QStringLiteral("caption"));
    column->addWidget(notice);

    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("cameraChooser"));
    m_chooser->setAccessibleName(QStringLiteral("Camera"));
    // `activated` comes only from the user's choice, so the index that render() sets does not
    // restart the camera. Choosing the current entry again does.
    connect(m_chooser, &QComboBox::activated, this, &DesktopCameraPanel::chooseCamera);
    column->addWidget(m_chooser);

    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::sm);
    m_start = cameraButton(QStringLiteral("Start camera"), QStringLiteral("cameraStart"),
                           QStringLiteral("filled"), this);
    m_stop = cameraButton(QStringLiteral("Stop camera"), QStringLiteral("cameraStop"),
                          QStringLiteral("outlined"), this);
    m_scan = cameraButton(QStringLiteral("Scan now"), QStringLiteral("cameraScan"), QStringLiteral("filled"),
                          this);
    m_photo = cameraButton(QStringLiteral("Take photo"), QStringLiteral("cameraTakePhoto"),
                           QStringLiteral("filled"), this);
    for (QPushButton* button : {m_start, m_stop, m_scan, m_photo})
        row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);

    m_progress = busyBar(this, QStringLiteral("cameraProgress"), QStringLiteral("Working"));
    m_progress->setMaximumHeight(theme::spacing::xs);
    column->addWidget(m_progress);

    for (QWidget* control : std::initializer_list<QWidget*>{m_chooser, m_start, m_stop, m_scan, m_photo})
        control->installEventFilter(this);

    // Reads the choice at the time of the click, so a camera picked earlier is opened again after
    // a stop. Before any choice the controller takes the first camera.
    connect(m_start, &QPushButton::clicked, this,
            [this] { runDetached(m_camera->start(m_selectedCamera), kDetachedArea); });
    connect(m_stop, &QPushButton::clicked, this, [this] { stopCamera(); });
    connect(m_scan, &QPushButton::clicked, this,
            [this] { runDetached(captureFor(CaptureFor::Scan), kDetachedArea); });
    connect(m_photo, &QPushButton::clicked, this,
            [this] { runDetached(captureFor(CaptureFor::Photo), kDetachedArea); });
    connect(m_camera.get(), &DesktopCameraController::changed, this, &DesktopCameraPanel::render);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &DesktopCameraPanel::applicationStateChanged);
    // Nothing has signalled yet, and a borrowed controller may already be open.
    render();
}

DesktopCameraPanel::~DesktopCameraPanel() {
    // Comes first, because stopping the controller can raise `changed`, which would call render()
    // on a panel that is being destroyed.
    disconnect(m_camera.get(), nullptr, this, nullptr);
    if (m_ownsCamera)
        m_camera->dispose();
    else
        runDetached(m_camera->stop(), kDetachedArea);
}

// Stops the camera only on the step from active to inactive. Turning active merely enables the
// buttons again; the user starts the camera.
void DesktopCameraPanel::setActive(bool active) {
    const bool wasActive = std::exchange(m_options.active, active);
    if (wasActive && !active)
        stopCamera();
    render();
}

void DesktopCameraPanel::stopCamera() {
    runDetached(m_camera->stop(), kDetachedArea);
}

// A hidden or suspended app stops the camera in whatever state it is, also while it opens. An app
// that only loses the focus stops an open camera but lets an opening go on. Coming back does not
// restart it.
void DesktopCameraPanel::applicationStateChanged(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        stopCamera();
        break;
    case Qt::ApplicationInactive:
        if (m_camera->isReady())
            stopCamera();
        break;
    case Qt::ApplicationActive:
        break;
    }
}

void DesktopCameraPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A main window hidden to the tray counts as a hidden app.
    if (window() && !window()->isVisible() && (m_camera->isReady() || m_camera->isStarting()))
        stopCamera();
}

// Sees the keys of the chooser and the buttons before they do. Space is left to Qt except for its
// repeats, while Enter is handled here, because a push button that is neither default nor
// autoDefault ignores it.
bool DesktopCameraPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool activating =
            key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // A held key repeats its events: one press is one action.
        if (activating && key->isAutoRepeat())
            return true;
        if (event->type() == QEvent::KeyPress &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                // Enter is consumed for a disabled button too, so it does not travel on to a
                // parent widget.
                if (button->isEnabled())
                    button->click();
                return true;
            }
            if (watched == m_chooser) {
                m_chooser->showPopup();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopCameraPanel::chooseCamera(int index) {
    if (index < 0 || index >= m_chooser->count())
        return;
    runDetached(switchCamera(m_chooser->itemData(index).toString()), kDetachedArea);
}

// Stops before it starts, because a start does nothing while the controller is ready. The choice
// is stored before the first wait, so that a render() during the stop already shows the new
// camera. If the panel is gone or inactive after the stop, the camera stays closed.
QCoro::Task<void> DesktopCameraPanel::switchCamera(QString camera) {
    const QPointer<DesktopCameraPanel> self(this);
    const std::shared_ptr<DesktopCameraController> controller = m_camera;
    m_selectedCamera = camera;
    co_await controller->stop();
    if (!self || !self->m_options.active)
        co_return;
    co_await controller->start(camera);
}

// Runs one capture from the click to the callback. `m_busy` is set before the first wait, so a
// second click returns at once. When capture() gives no bytes, nothing is set here: render() then
// shows the controller's error, if there is one.
QCoro::Task<void> DesktopCameraPanel::captureFor(CaptureFor purpose) {
    if (m_busy || !m_options.active)
        co_return;
    const QPointer<DesktopCameraPanel> self(this);
    const std::shared_ptr<DesktopCameraController> controller = m_camera;
    m_busy = true;
    m_message.reset();
    render();
    try {
        const std::optional<QByteArray> bytes = co_await controller->capture();
        if (bytes && self && self->m_options.active) {
            if (purpose == CaptureFor::Scan) {
                // A copy in this coroutine's frame, so the function lives through the wait even if
                // the panel and its options do not.
                const DesktopCameraCodeReader reader =
                    m_options.readCode ? m_options.readCode : DesktopCameraCodeReader([](QByteArray photo) {
                        return decodeDesktopBarcode(std::move(photo));
                    });
                const std::optional<DesktopBarcode> code = co_await reader(*bytes);
                // Reading the code is another wait, so the panel has to be checked again before
                // its members are used.
                if (self && self->m_options.active) {
                    if (!code)
                        m_message = camera_text::kNoCode;
                    else if (const auto onCode = m_options.onCode)
                        onCode(*code);
                }
            } else {
                const QString label = m_options.confirmLabel;
                // A photo that is not confirmed is dropped, without a message and without calling
                // `onPhoto`.
                const bool confirmed = co_await confirmDesktopPhoto(this, *bytes, label);
                if (confirmed && self && self->m_options.active) {
                    if (const auto onPhoto = m_options.onPhoto)
                        onPhoto(*bytes);
                }
            }
        }
    } catch (...) {
        if (self)
            self->m_message = camera_text::kImageUnreadable;
    }
    // Reached after a failure as well, so the panel does not stay busy. The callback may have
    // destroyed the panel, hence one more check.
    if (self) {
        self->m_busy = false;
        self->render();
    }
}

// May run any number of times for the same state: the video widget, the preview connection and the
// chooser's entries are touched only when something about them has to change.
void DesktopCameraPanel::render() {
    const DesktopCameraController& camera = *m_camera;
    const bool ready = camera.isReady();
    const bool starting = camera.isStarting();

    if (ready) {
        // Made when a camera is first ready, so the widgets module is not loaded before, and
        // reused for later sessions.
        if (!m_video) {
            auto* video = createVideoWidget(m_preview);
            video->setObjectName(QStringLiteral("cameraVideo"));
            video->setAccessibleName(QStringLiteral("Live camera picture"));
            m_preview->addWidget(video);
            m_video = video;
        }
        // Connects once per session; if no connection came about, the next render() tries again.
        if (!m_previewConnected)
            m_previewConnected = m_camera->connectPreview(m_video);
        m_preview->setCurrentWidget(m_video);
    } else {
        // The next session is a new one and needs the output set again.
        m_previewConnected = false;
        m_preview->setCurrentWidget(m_placeholder);
    }

    // The panel's own message goes before the controller's error.
    const std::optional<QString> message = m_message ? m_message : camera.error();
    m_messageLine->setText(message.value_or(QString()));
    m_messageLine->setVisible(message.has_value());

    const std::vector<DesktopCameraChoice> choices = camera.choices();
    QStringList ids;
    for (const DesktopCameraChoice& choice : choices)
        ids.append(choice.id);
    QStringList shown;
    for (int i = 0; i < m_chooser->count(); ++i)
        shown.append(m_chooser->itemData(i).toString());
    // Rebuilt only when the ids differ, so an ordinary render() leaves the list alone.
    if (shown != ids) {
        const QSignalBlocker quiet(m_chooser);
        m_chooser->clear();
        for (const DesktopCameraChoice& choice : choices)
            m_chooser->addItem(choice.label, choice.id);
    }
    const qsizetype selected = m_selectedCamera ? ids.indexOf(*m_selectedCamera) : -1;
    {
        const QSignalBlocker quiet(m_chooser);
        // With "Front" and "Desk" listed and "Desk" chosen, the index is 1. A chosen camera that
        // is not listed gives -1, raised to 0, which matches the controller's fallback to the
        // first camera. An empty list has no current entry.
        m_chooser->setCurrentIndex(choices.empty() ? -1 : int(std::max<qsizetype>(selected, 0)));
    }
    m_chooser->setVisible(choices.size() >= 2);
    m_chooser->setEnabled(!m_busy && !starting);

    const QString startLabel = starting ? QStringLiteral("Starting camera…") : QStringLiteral("Start camera");
    m_start->setText(startLabel);
    m_start->setAccessibleName(startLabel);
    m_start->setVisible(!ready);
    m_start->setEnabled(m_options.active && !starting);
    m_stop->setVisible(ready);
    // Only the button waits for a capture to end; hiding the app or turning the panel inactive
    // stops the camera even then.
    m_stop->setEnabled(!m_busy);
    const bool canCapture = ready && !m_busy && m_options.active;
    // The callbacks decide which buttons exist for the user: without `onCode` there is no scan,
    // without `onPhoto` no photo.
    m_scan->setVisible(bool(m_options.onCode));
    m_scan->setEnabled(canCapture);
    m_photo->setVisible(bool(m_options.onPhoto));
    m_photo->setEnabled(canCapture);
    m_progress->setVisible(m_busy);
}

} // namespace dadav
