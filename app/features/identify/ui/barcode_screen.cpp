// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/ui/barcode_screen.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the barcode page and joins a camera panel and a typed field to one BarcodeController. A
// code from either source goes to the controller, whose `changed` signal makes render() copy its
// state back into the widgets, so the widgets keep no lookup state of their own. The camera is
// made first, because both the controller's stopCamera service and the panel refer to it.
constexpr int kBarcodeColumnWidth = 760;

// The weak pointer is taken by value, so the coroutine frame has its own copy, and the locked
// pointer lives across the co_await, which keeps the camera alive until it has stopped. With no
// camera the task finishes without doing anything.
QCoro::Task<void> stopOf(std::weak_ptr<DesktopCameraController> weak) {
    if (const auto camera = weak.lock())
        co_await camera->stop();
}

} // namespace

BarcodeScreen::BarcodeScreen(BarcodeController::Services services, std::optional<QString> wishlistId,
                             DesktopCameraControllerFactory makeController, std::function<void()> close,
                             DesktopCameraCodeReader readCode, QWidget* parent)
    : QWidget(parent)
    , m_close(std::move(close)) {
    setObjectName(QStringLiteral("barcodeScreen"));
    // Without a factory `m_camera` stays null, and stopCamera then does nothing.
    if (makeController)
        m_camera = makeController();
    std::weak_ptr<DesktopCameraController> weakCamera = m_camera;
    // Has to be set before `services` is moved into the controller below. The capture is weak, so
    // the service does not prolong the camera's life.
    services.stopCamera = [weakCamera] { return stopOf(weakCamera); };
    m_controller = new BarcodeController(std::move(services), std::move(wishlistId), this);
    // The callbacks below may be called after the screen is gone; this pointer is null by then,
    // and they check it first.
    QPointer<BarcodeScreen> self(this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* closeButton = appBarCloseButton(QStringLiteral("barcodeClose"), this, [self] {
        if (self && self->m_close)
            self->m_close();
    });
    closeButton->setToolTip(QStringLiteral("Close"));
    page->addWidget(new FrostedAppBar(barcode_text::kTitle,
                                      {.automaticallyImplyLeading = false, .leading = closeButton}, this));
    const auto [scroll, column] = centredScrollColumn(
        kBarcodeColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxl), this);
    page->addWidget(scroll, 1);
    // The widget that carries the column's layout. The controls are made as its children so that
    // they scroll with the column.
    QWidget* host = column->parentWidget();

    DesktopCameraPanel::Options panel;
    panel.controller = m_camera;
    panel.makeController = makeController;
    panel.onCode = [self](const DesktopBarcode& code) {
        if (self)
            self->m_controller->scanned(code.text, code.isQr);
    };
    panel.readCode = std::move(readCode);
    m_panel = new DesktopCameraPanel(std::move(panel), host);
    column->addWidget(m_panel);

    m_status = plainLabel(QString(), host, QStringLiteral("barcodeStatus"), QStringLiteral("muted"));
    column->addWidget(m_status);
    m_error = themedLabel(QString(), theme::uiFont(13), theme::Role::SecondAccent, host,
                          QStringLiteral("barcodeError"));
    column->addWidget(m_error);
    m_identifyInstead = vaultPageButton(QStringLiteral("barcodeIdentifyInstead"),
                                        barcode_text::kIdentifyInstead, QStringLiteral("text"), host);
    connect(m_identifyInstead, &QPushButton::clicked, this, [this] { m_controller->identifyInstead(); });
    column->addWidget(m_identifyInstead, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::md);
    m_code = new QLineEdit(host);
    m_code->setObjectName(QStringLiteral("barcodeCode"));
    m_code->setPlaceholderText(barcode_text::kHint);
    m_code->setAccessibleName(barcode_text::kField);
    connect(m_code, &QLineEdit::returnPressed, this, &BarcodeScreen::submitTyped);
    row->addWidget(m_code, 1);
    m_lookUp = vaultPageButton(QStringLiteral("barcodeLookUp"), barcode_text::kLookUp, QString(), host);
    connect(m_lookUp, &QPushButton::clicked, this, &BarcodeScreen::submitTyped);
    row->addWidget(m_lookUp);
    column->addLayout(row);
    column->addStretch(1);

    // Connected once all widgets exist, since render() touches nearly all of them. The direct call
    // after it sets the first state, for which no signal comes.
    connect(m_controller, &BarcodeController::changed, this, &BarcodeScreen::render);
    render();
}

void BarcodeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again. Only the first one moves the focus
    // to the field, so a later one does not take it from where the user left it.
    if (!m_focused) {
        m_focused = true;
        m_code->setFocus();
    }
}

// Serves both the Return key and the button. Only outer spaces are cut here; an empty text is
// passed on too, and the controller decides what to say about it.
void BarcodeScreen::submitTyped() {
    runDetached(m_controller->lookup(m_code->text().trimmed()), QStringLiteral("barcode lookup"));
}

void BarcodeScreen::render() {
    const bool busy = m_controller->busy();
    // The panel, the field and the button follow the same flag, so neither way of entering a code
    // is open while a lookup runs.
    m_panel->setActive(!busy);
    m_status->setText(m_controller->statusLine());
    const auto& error = m_controller->errorText();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_identifyInstead->setVisible(error.has_value());
    m_code->setEnabled(!busy);
    m_lookUp->setEnabled(!busy);
}

} // namespace dadav
