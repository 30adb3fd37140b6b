// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// "Comparisons" ("/admin/comparisons"): the collection comparisons members started, with their
// state and dates. Read only; the body waits for the admin role.
class AdminComparisonsScreen final : public QWidget {
public:
    explicit AdminComparisonsScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();

    ProviderContainer& m_container;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace dadav
