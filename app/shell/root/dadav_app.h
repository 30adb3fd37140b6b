// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/root/root_wiring.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace dadav {

class ProviderContainer;
class RouterView;

// The root view of a main window: the router's pages, behind the app lock, over a solid near-black
// backdrop, and the wiring of links, taps and per-account services (RootWiring), started once its
// first frame is drawn. Keys: "dadavApp", "rootBackdrop".
class DadavApp final : public QWidget {
    Q_OBJECT
public:
    // Without `services` they come from `container` (rootViewServices), read at the start.
    explicit DadavApp(ProviderContainer& container, std::optional<RootViewServices> services = std::nullopt,
                      QWidget* parent = nullptr);
    ~DadavApp() override;

    // None until the start.
    [[nodiscard]] RootWiring* wiring() const { return m_wiring; }
    [[nodiscard]] RouterView& routerView() const { return *m_routerView; }
    [[nodiscard]] bool started() const { return m_started; }

    // The backdrop behind every page; the theme's page backgrounds are transparent.
    static constexpr QRgb kBackdrop = 0xFF0A0B0F;

private:
    void startAfterFirstFrame();

    ProviderContainer& m_container;
    std::optional<RootViewServices> m_services;
    RootWiring* m_wiring = nullptr;
    RouterView* m_routerView = nullptr;
    bool m_started = false;
};

} // namespace dadav
