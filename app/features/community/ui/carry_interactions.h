// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/community/carry_feed_records.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class CarryInteractionsController;
class ProviderContainer;

// The block under a shared carry: the like and comments buttons with their counts, the sentence
// after a problem, and the comments panel with its pages, input and delete buttons. Keys:
// "carryInteractions", "carryLike", "carryComments", "carryMessage", "carryCommentsPanel",
// "carryCommentsBusy", "carryRetryComments", "carryNoComments", "carryComment" (each row, with
// "carryCommentName", "carryCommentBody" and "carryDeleteComment"), "carryLoadMore",
// "carryCommentInput", "carryCommentCounter", "carryPostComment".
class CarryInteractions final : public QWidget {
    Q_OBJECT
public:
    CarryInteractions(ProviderContainer& container, CarryFeedEntry entry, QWidget* parent = nullptr);
    ~CarryInteractions() override;

    // The feed was read again (the same carry, or another in this place).
    void setEntry(const CarryFeedEntry& entry);
    [[nodiscard]] CarryInteractionsController& controller() const { return *m_controller; }

private:
    void buildPanel();
    void render();
    void renderComments();
    void inputChanged();

    ProviderContainer& m_container;
    CarryInteractionsController* m_controller = nullptr;
    QPushButton* m_like = nullptr;
    QPushButton* m_comments = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_panel = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsColumn = nullptr;
    QPushButton* m_more = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QLabel* m_counter = nullptr;
    QPushButton* m_post = nullptr;
    int m_shownRevision = -1;
};

} // namespace dadav
