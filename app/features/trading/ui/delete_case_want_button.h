// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/trading/case_records.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace dadav {

class DeleteCaseWantControl;
class ProviderContainer;

// "Delete ISO" for the want's author; nothing (no space taken) for anyone else. Compact: an icon
// button with the tooltip "Delete ISO"; full: an outlined button reading "Delete ISO" ("Deleting…"
// while deleting). Key "deleteCaseWant". `afterDeletion` runs once the want is gone.
class DeleteCaseWantButton final : public QWidget {
    Q_OBJECT
public:
    DeleteCaseWantButton(ProviderContainer& container, CaseWant want, bool compact,
                         std::function<void()> afterDeletion = {}, QWidget* parent = nullptr);

    [[nodiscard]] DeleteCaseWantControl& control() const { return *m_control; }
    [[nodiscard]] QAbstractButton* button() const { return m_button; }

private:
    void render();

    DeleteCaseWantControl* m_control = nullptr;
    QAbstractButton* m_button = nullptr;
    bool m_compact = false;
};

// The dialog that asks before a want is deleted: true for "Delete ISO".
[[nodiscard]] QCoro::Task<bool> confirmCaseWantDeletion(QWidget* context);

} // namespace dadav
