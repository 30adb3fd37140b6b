// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/backend_config.h"
#include "desktop/presentation/presentation_arguments.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace dadav {

class BackendClient;
class InMemorySessionStore;

inline const QString kPresentationFallbackText =
    QStringLiteral("Open this presentation from On Air in DADAV.");

// The whole app of a presentation window: the view for the kind on a 1280 by 720 stage, on a dark
// page. Accepted arguments give it a
// backend client of its own that never signs in and keeps no session (automatic token refresh off);
// refused ones, or a backend that is not configured, show the fallback text.
class DesktopPresentationApp final : public QWidget {
    Q_OBJECT
public:
    // `backend` is the main window's configuration, or none when the build has no usable backend.
    DesktopPresentationApp(const QStringList& arguments, std::optional<BackendConfig> backend,
                           QWidget* parent = nullptr);
    ~DesktopPresentationApp() override;

    [[nodiscard]] const std::optional<PresentationArguments>& arguments() const { return m_arguments; }
    [[nodiscard]] BackendClient* client() const { return m_client.get(); }
    // The kind's view on the stage, or none with the fallback text.
    [[nodiscard]] QWidget* view() const { return m_view; }

private:
    std::optional<PresentationArguments> m_arguments;
    // The store outlives the client that keeps a reference to it.
    std::unique_ptr<InMemorySessionStore> m_store;
    std::unique_ptr<BackendClient> m_client;
    QWidget* m_stage = nullptr;
    QWidget* m_view = nullptr;
};

} // namespace dadav
