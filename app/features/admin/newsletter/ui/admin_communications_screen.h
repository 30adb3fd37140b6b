// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/admin/newsletter/communications_history.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// The send history ("/admin/communications"): e-mail and SMS dispatches, paged, with the opened
// dispatch's body as plain text and its recipients. It only reads. Keys:
// "communicationsType", "communicationsRefresh", "communicationsDispatch<i>" with
// "communicationsView<i>", "communicationsSelected" with "communicationsSelectedSubject",
// "communicationsSelectedKinds", "communicationsSelectedBy", "communicationsBody",
// "communicationsClose", "communicationsEmpty"; the pagers "communicationsRecipientPager" and
// "communicationsPager".
class AdminCommunicationsScreen final : public QWidget {
public:
    explicit AdminCommunicationsScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

// The screen's body: the filter row and the report for the current state.
class CommunicationsHistoryView final : public QWidget {
public:
    explicit CommunicationsHistoryView(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] const CommunicationsHistoryState& state() const { return m_state; }

private:
    void change(const std::function<void(CommunicationsHistoryState&)>& step);
    void show();
    QWidget* build(const Json& answer, QWidget* parent);

    ProviderContainer& m_container;
    CommunicationsHistoryState m_state;
    QComboBox* m_type = nullptr;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_report;
};

} // namespace dadav
