// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stands where the collection table goes until it is built: the same name and inputs, a plain list
// of the rows, and the inputs kept so that the screen's callbacks can be driven.

#include "core/json/json.h"
#include "data/knife.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollBar;

namespace dadav {

struct CollectionTableInputs {
    std::vector<std::shared_ptr<const Knife>> items; // in the screen's order
    // The screen's bottom scrollbar: the table sets its range and follows its value.
    QScrollBar* horizontalController = nullptr;
    std::optional<QStringList> selectedIds; // none outside selection mode
    QSet<QString> pendingIds;
    QHash<QString, QString> subVaultNames;
    // The row and the rows in the table's own order.
    std::function<void(const Knife&, const QStringList&)> onOpen;
    std::function<void(const Knife&)> onToggleSelected;
    std::function<QCoro::Task<std::optional<Knife>>(Knife, Json)> onSaveRow;
    std::function<void(bool)> onEditingChanged;
    std::function<void(const Knife&, const QString&)> onManagedField;
};

// Key: "collection-table-" + the member id.
class CollectionTable final : public QWidget {
    Q_OBJECT
public:
    CollectionTable(const QString& memberId, CollectionTableInputs inputs, QWidget* parent = nullptr);
    void setInputs(CollectionTableInputs inputs);
    [[nodiscard]] const CollectionTableInputs& inputs() const { return m_inputs; }

private:
    CollectionTableInputs m_inputs;
    QLabel* m_rows = nullptr;
};

} // namespace dadav
