// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace dadav {

class KnifeDetailScreen;

// One item of the detail pager, drawn from the item's provider and the member's queue of offline
// writes: a spinner while loading, the error panel with "Couldn't load this piece." after a
// failure, else the page list (title lines, labels, gallery, selling buttons, value card, sale,
// ratings, journal, provenance, documents, steel, specifications, notes, maintenance). It keeps
// nothing of its own. Keys: "detailPage-<id>", "detailLoading", "detailEyebrow", "detailModel",
// "detailVariant", "detailPending", "detailBestInShow", "detailSell", "detailEbay", "detailValueCard",
// "detailValue", "detailConfidence", "detailConfidenceReasons", "detailPaid", "detailComps",
// "detailCosts", "detailReceipt", "detailMetallurgy", "detailSteelDescription", "detailSteelHardness",
// "detailNotes", "detailMaintenance".
class KnifeDetailPage final : public QWidget {
    Q_OBJECT
public:
    KnifeDetailPage(KnifeDetailScreen& screen, QString id, QWidget* parent = nullptr);

    [[nodiscard]] const QString& id() const { return m_id; }
    [[nodiscard]] QScrollArea& scrollArea() const { return *m_scroll; }

private:
    void render();
    QWidget* buildBody(const Knife& item, bool pending);
    QWidget* buildValueCard(const Knife& item, QWidget* parent);
    QWidget* buildSteel(const Knife& item, QWidget* parent);

    KnifeDetailScreen& m_screen;
    QString m_id;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_content;
    // What the body was built from, so that an equal state keeps the page (and its scroll) as it is.
    std::optional<Knife> m_shownItem;
    bool m_shownPending = false;
    int m_shownState = -1;
};

} // namespace dadav
