// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/desktop_presentation_app.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_store.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QColor kPageColor(0x0A, 0x0B, 0x0F);

QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

DesktopPresentationApp::DesktopPresentationApp(const QStringList& arguments,
                                               std::optional<BackendConfig> backend, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QStringLiteral("DADAV presentation"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPageColor);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_arguments = parsePresentationArguments(arguments);
    if (m_arguments && backend) {
        BackendConfig config = *backend;
        config.autoRefreshToken = false;
        m_store = std::make_unique<InMemorySessionStore>();
        m_client = std::make_unique<BackendClient>(std::move(config), *m_store);
    }
    if (!m_client) {
        m_arguments.reset();
        auto* fallback = centredText(kPresentationFallbackText, this);
        fallback->setObjectName(QStringLiteral("presentationFallback"));
        layout->addWidget(fallback);
        return;
    }
    // The kinds' own views come with the live-studio features; this stands in for them.
    auto* view = centredText(m_arguments->kind, this);
    view->setObjectName(QStringLiteral("presentationView"));
    layout->addWidget(view);
}

DesktopPresentationApp::~DesktopPresentationApp() = default;

} // namespace dadav
