// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/ui/desktop_presentation_app.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_store.h"
#include "desktop/presentation/ui/desktop_presentation_stage.h"
#include "features/live/ui/board_presentation.h"
#include "features/live/ui/chat_presentation.h"
#include "features/live/ui/wheel_presentation.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the content of a presentation window from its launch arguments: it parses them, creates a
// client with its session store, picks the view for the kind and puts it on the scaled stage. If
// the arguments or the backend are missing, one centred text takes the place of all that. The
// constructor does all this work, so the arguments, client, view and stage are afterwards either
// all there or all absent.
const QColor kPageColor(0x0A, 0x0B, 0x0F);

QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // QLabel draws plain text in the WindowText role, which would otherwise come from the system
    // palette and could be dark on the dark page.
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

// The last return tests nothing, so a kind newly accepted by the parser would get the wheel view
// until it has a branch of its own here.
std::unique_ptr<QWidget> viewFor(const PresentationArguments& arguments, BackendClient& client) {
    const QString& kind = arguments.kind;
    if (kind == QLatin1String("chat"))
        return std::make_unique<ChatPresentation>(arguments.token);
    if (kind == QLatin1String("tiers"))
        return std::make_unique<TierPresentation>(client, arguments.token, arguments.audienceToken);
    if (kind == QLatin1String("carry"))
        return std::make_unique<CarryPresentation>(client, arguments.token, arguments.audienceToken);
    if (kind == QLatin1String("versus"))
        return std::make_unique<VersusPresentation>(client, arguments.token, arguments.audienceToken);
    // The accepted arguments leave the four kinds of the stream games.
    return std::make_unique<WheelPresentation>(client, arguments.token, kind);
}

} // namespace

DesktopPresentationApp::DesktopPresentationApp(const QStringList& arguments,
                                               std::optional<BackendConfig> backend, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QStringLiteral("DADAV presentation"));
    // What the views format (numbers, dates) reads the same on every streamer's machine.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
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
        // Valid arguments without a backend are dropped as well, so arguments() has a value only
        // when there is a view.
        m_arguments.reset();
        auto* fallback = centredText(kPresentationFallbackText, this);
        fallback->setObjectName(QStringLiteral("presentationFallback"));
        layout->addWidget(fallback);
        return;
    }
    std::unique_ptr<QWidget> view = viewFor(*m_arguments, *m_client);
    // Taken before the move below empties the pointer; m_view only observes, since the view
    // belongs to the stage's canvas.
    m_view = view.get();
    m_stage = new DesktopPresentationStage(std::move(view), this);
    layout->addWidget(m_stage);
}

// Members are destroyed before the QWidget base deletes its children, so a stage left to the base
// would outlive m_client. With the fallback text m_stage is null and the delete does nothing.
DesktopPresentationApp::~DesktopPresentationApp() {
    // The view holds the client by reference: it goes first, while the client is still there.
    delete m_stage;
}

} // namespace dadav
