// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife_label.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;

struct LabelSettingsState {
    QString newColor = QStringLiteral("slate");
    QString editColor = QStringLiteral("slate");
    std::optional<QString> editingId;
    std::optional<QString> error;
    bool busy = false;
};

// The label page's actions, callable without a window: one write at a time, the duplicate checks
// against the loaded catalogue, and the caches read again after each write.
class LabelSettingsController final : public QObject {
    Q_OBJECT

public:
    explicit LabelSettingsController(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] const LabelSettingsState& state() const { return m_state; }

    void setNewColor(const QString& key);
    void setEditColor(const QString& key);
    // Starts editing `label`; the caller puts its name in the edit input.
    void beginEdit(const KnifeLabel& label);
    void cancelEdit();
    // Answers whether the label was created (the caller then clears its input).
    [[nodiscard]] QCoro::Task<bool> create(QString name, std::vector<KnifeLabel> current);
    [[nodiscard]] QCoro::Task<void> save(KnifeLabel label, QString name, std::vector<KnifeLabel> current);
    // Asks with `confirm` first.
    [[nodiscard]] QCoro::Task<void> deleteLabel(KnifeLabel label, std::function<QCoro::Task<bool>()> confirm);

Q_SIGNALS:
    void changed();

private:
    void fail(const QString& message);
    void invalidateLabelCaches();

    ProviderContainer& m_container;
    LabelSettingsState m_state;
};

} // namespace dadav
