// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

#include <functional>
#include <memory>

namespace dadav {

class Haptics;

// The floating price-check button: amber, a focus-frame mark, the tooltip "Vazez — instant price
// check". A press plays a selection click and opens the sheet whose one entry opens the price check
// with the capture ("/market/vazez?pick=1"). `small` is the form the vault screen places.
// Keys: "vazezFab"; the sheet's "vazezFabSheet", "vazezFabScan".
class VazezFab final : public QPushButton {
    Q_OBJECT
public:
    explicit VazezFab(bool small, QWidget* parent = nullptr);
    VazezFab(bool small, std::function<void(QString location)> push, std::shared_ptr<Haptics> haptics,
             QWidget* parent = nullptr);
    [[nodiscard]] bool isSmall() const { return m_small; }
    // The shared-transition tag of the form: "vazez-fab-mini" or "vazez-fab".
    [[nodiscard]] QString transitionTag() const;

    inline static const QString kPickLocation = QStringLiteral("/market/vazez?pick=1");

private:
    void openSheet();

    bool m_small = false;
    std::function<void(QString)> m_push;
    std::shared_ptr<Haptics> m_haptics;
};

} // namespace dadav
