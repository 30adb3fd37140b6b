// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class AdminCreators;
class ProviderContainer;

// "/admin/creators": the channels members start with, in their order, and how members engage with
// the creators' videos.
class AdminCreatorsScreen final : public QWidget {
public:
    explicit AdminCreatorsScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

// The body under the page frame: the change controls, then the channel list and the engagement
// report, each loading on its own.
class AdminCreatorsView final : public QWidget {
public:
    explicit AdminCreatorsView(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();
    void showChannels();
    void showEngagement();
    QWidget* buildChannels(const Json& answer, QWidget* parent);
    QWidget* buildEngagement(const Json& answer, QWidget* parent);
    // A change control, enabled while no change runs (and `allowed`).
    void track(QAbstractButton* button, bool allowed);

    ProviderContainer& m_container;
    AdminCreators* m_creators = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_notice = nullptr;
    QVBoxLayout* m_channelsHost = nullptr;
    QVBoxLayout* m_engagementHost = nullptr;
    QPointer<QWidget> m_channels;
    QPointer<QWidget> m_engagement;
    std::vector<std::pair<QPointer<QAbstractButton>, bool>> m_changeControls;
};

} // namespace dadav
