// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class AccountEditorController;
class ProviderContainer;
struct AccountSettingsData;

// The account editor of one member: the five panels over `accountSettingsDataProvider`, every
// action through the controller's wrapper. Keys: "account_email_panel", "account_phone_panel",
// "account_merge_panel", "account_support_panel", "account_sessions_panel", "account_status", and
// one per input and button ("account_new_email", "account_send_email", ...).
class AccountEditor final : public QWidget {
    Q_OBJECT

public:
    AccountEditor(ProviderContainer& container, QString member, QWidget* parent = nullptr);

    [[nodiscard]] AccountEditorController& controller() { return *m_controller; }

private:
    void showData();
    void buildPanels(const AccountSettingsData& data, QVBoxLayout& list, QWidget* parent);
    void renderBusy();
    [[nodiscard]] QPushButton* button(const QString& label, const QString& key, QWidget* parent,
                                      std::function<void()> handler, bool enabled = true);
    void ask(const QString& title, const QString& body, std::function<void()> then);

    ProviderContainer& m_container;
    AccountEditorController* m_controller;
    QString m_member;
    QVBoxLayout* m_host;
    QPointer<QWidget> m_content;
    QPointer<QLabel> m_status;
    QPointer<QProgressBar> m_progress;
    QList<QPointer<QWidget>> m_controls;
    QLineEdit* m_newEmail;
    QLineEdit* m_phone;
    QLineEdit* m_phoneCode;
    QLineEdit* m_mergeTarget;
    QLineEdit* m_mergeEmailCode;
    QLineEdit* m_mergePhoneCode;
};

} // namespace dadav
