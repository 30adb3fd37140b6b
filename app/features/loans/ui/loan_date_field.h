// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace dadav {

// The date field of the loan screens: its label, the value (or the empty text), a calendar mark, or a
// clear button ("Clear <label>") once a value is set. A click opens the app's one date picker between
// the first and last dates; the chosen day reaches `onChanged` as "YYYY-MM-DD". Without `onChanged`
// the field and its clear button are disabled. Keys: the field's key and the key + "Clear".
class LoanDateField final : public QWidget {
    Q_OBJECT
public:
    using Picker = std::function<QCoro::Task<std::optional<QDate>>(QWidget* context, QDate first,
                                                                   QDate initial, QDate last)>;
    struct Props {
        QString label;
        std::optional<QString> value;
        std::function<void(std::optional<QString>)> onChanged;
        QString emptyText;
        std::optional<QString> firstDate;
        std::optional<QString> lastDate;
    };

    LoanDateField(const QString& key, Props props, QWidget* parent = nullptr, Picker picker = {});
    void setProps(Props props);
    [[nodiscard]] const Props& props() const { return m_props; }
    QCoro::Task<void> pick();

private:
    void render();

    Props m_props;
    Picker m_picker;
    QLabel* m_caption = nullptr;
    QPushButton* m_field = nullptr;
    QToolButton* m_suffix = nullptr;
};

} // namespace dadav
