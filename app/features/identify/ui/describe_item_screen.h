// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/identify/describe_item_controller.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace dadav {

class SpeechHub;

// A free description, typed or dictated, turned into an item draft for one credit.
// Keys: "describeScreen", "describeClose", "describeText", "describeCounter", "describeFieldError",
// "describeDictate", "describeDictationError", "describeError", "describeCreate".
class DescribeItemScreen final : public QWidget {
    Q_OBJECT
public:
    DescribeItemScreen(DescribeItemController::Services services, std::function<void()> close,
                       SpeechHub* hub = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] DescribeItemController& controller() const { return *m_controller; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void submit();
    void replaceText(const QString& text);

    DescribeItemController* m_controller = nullptr;
    std::function<void()> m_close;
    QPushButton* m_closeButton = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_fieldError = nullptr;
    QPushButton* m_dictate = nullptr;
    QLabel* m_dictationError = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_create = nullptr;
    bool m_focused = false;
    bool m_replacing = false; // the dictation, not the member, is writing the field
};

} // namespace dadav
