// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/dadav_browser.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace dadav {

class ConversationController;
class FrostedAppBar;
class OfflineImage;
class ProviderContainer;
class ThreadDelegate;
class ThreadModel;
class ThreadPictures;
class ThreadView;

// "/messages/:id": one conversation, oldest first, the member's own messages on the right, with the
// composer (text, an optional photo) below. Keys: "conversationScreen", "conversationMenu" (its
// menu "conversationMenuList" with "conversationReportUser", "conversationBlockUser",
// "conversationUnblockUser"), "conversationLoading", "conversationError", "conversationThread",
// "conversationRecipients", "conversationPendingPhoto", "conversationPendingPreview",
// "conversationDropPhoto", "conversationSlowUpload", "conversationAttachPhoto",
// "conversationComposer", "conversationSend".
class ConversationScreen final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Where a link card's address is opened (the system's browser in the app).
        UrlOpener opener = systemUrlOpener();
    };

    ConversationScreen(ProviderContainer& container, QString conversationId, QWidget* parent = nullptr);
    ConversationScreen(ProviderContainer& container, QString conversationId, Options options,
                       QWidget* parent);
    ~ConversationScreen() override;

    [[nodiscard]] ConversationController& controller() const { return *m_controller; }
    [[nodiscard]] ThreadModel& model() const { return *m_model; }
    [[nodiscard]] ThreadView& view() const { return *m_view; }
    [[nodiscard]] ThreadDelegate& delegate() const { return *m_delegate; }
    // What a long press on the row does: delete one's own message, report another's.
    void longPress(int row);

    // A hardware keyboard counts as likely on desktop systems, elsewhere on a window whose shorter
    // side is at least 600.
    [[nodiscard]] bool hardwareKeyboardLikely() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderThread();
    void renderHeader();
    void renderMenu();
    void renderComposer();
    void tap(int row, QPoint at);
    void go(const QString& location, bool push);
    QCoro::Task<void> sendNow();
    QCoro::Task<void> attachPhoto();
    QCoro::Task<void> deleteFlow(QString messageId);
    QCoro::Task<void> reportFlow(QString targetId, QString targetType, QString title);
    QCoro::Task<void> blockFlow(QString peer);
    QCoro::Task<void> unblockFlow(QString peer);
    QCoro::Task<void> openPhoto(QString url);
    QCoro::Task<void> openLink(QString url);

    ProviderContainer& m_container;
    QString m_id;
    Options m_options;
    ConversationController* m_controller = nullptr;
    FrostedAppBar* m_bar = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QPointer<QWidget> m_error;
    QWidget* m_errorHost = nullptr;
    ThreadView* m_view = nullptr;
    ThreadModel* m_model = nullptr;
    ThreadDelegate* m_delegate = nullptr;
    ThreadPictures* m_pictures = nullptr;
    QLabel* m_recipients = nullptr;
    QWidget* m_pending = nullptr;
    OfflineImage* m_pendingPreview = nullptr;
    QLabel* m_slow = nullptr;
    QToolButton* m_attach = nullptr;
    QPlainTextEdit* m_composer = nullptr;
    QToolButton* m_send = nullptr;
    bool m_composing = false;
    std::optional<QString> m_peer;
};

} // namespace dadav
