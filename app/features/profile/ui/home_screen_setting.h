// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class HomeScreenEditorController;
class ProviderContainer;

// The settings control of the start screen: nothing while signed out; the member's stored choice
// loading, failed (with a retry) or in an editor that saves it.
class HomeScreenSetting final : public QWidget {
    Q_OBJECT

public:
    explicit HomeScreenSetting(ProviderContainer& container, QWidget* parent = nullptr);
    ~HomeScreenSetting() override;

private:
    void followMember(const std::optional<QString>& member);
    void showState();
    void showEditor(const QString& key);
    void renderEditor();
    void replaceContent(QWidget* content);

    ProviderContainer& m_container;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QObject> m_preferenceSubscription;
    std::optional<QString> m_member;
    bool m_online = true;
    // The editor, kept while its member stays signed in: a reload does not rebuild it.
    QPointer<HomeScreenEditorController> m_editor;
    std::optional<QString> m_editorMember;
    QComboBox* m_choice = nullptr;
    QLabel* m_offline = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_saved = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace dadav
