// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace dadav {

class BiometricGateController;
class LockOverlay;
class ProviderContainer;

// Wraps the page it protects: with the app lock on and a member signed in, the lock screen covers
// the page (which keeps its state underneath but can be neither seen nor used) until the member
// is confirmed. The app counts as in the background while its window is minimised or the system
// hides or suspends it. Key: "biometric_gate".
class BiometricGate final : public QWidget {
    Q_OBJECT

public:
    // Takes `child` as its page; `container` must outlive the gate.
    BiometricGate(ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~BiometricGate() override;

    // Takes `child` as its page when the gate was made without one. A page built with the gate as
    // its parent is styled once; a page built elsewhere is restyled when it moves in.
    void setChild(QWidget* child);

    [[nodiscard]] QWidget* child() const { return m_child; }
    [[nodiscard]] BiometricGateController& controller() const { return *m_controller; }
    // The lock screen covers the page.
    [[nodiscard]] bool isLocked() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void watchWindow();
    void setInBackground(bool background);

    QPointer<QWidget> m_child;
    BiometricGateController* m_controller;
    LockOverlay* m_overlay = nullptr; // made when the page is first covered
    QPointer<QWidget> m_window;
    std::optional<bool> m_covered;
    bool m_started = false;
    bool m_inBackground = false;
};

} // namespace dadav
