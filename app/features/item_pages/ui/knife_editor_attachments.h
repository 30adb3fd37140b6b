// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The item editor's cover section and receipt box: each shows its state, changes it at once
// (the cover on the saved item, the receipt in the form) and takes a file dropped on it.

#include "features/item_pages/editor_attachments.h"
#include "features/item_pages/knife_editor_state.h"
#include "shared/dadav_browser.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace dadav {

class ProviderContainer;

// Shared by the two blocks: the window's services, the item and the opener of web addresses.
struct EditorAttachmentContext {
    EditorAttachmentServices services;
    std::optional<QString> id; // none while creating
    UrlOpener urlOpener;
};

// "COVER IMAGE". Keys: "editorCoverEditor", "editorCoverThumb", "editorCoverChange",
// "editorCoverOffline", "editorCoverDraft", "editorCoverConsent", "editorCoverDrop"; the sheet
// "editorCoverSheet" (rows "editorCoverSource-<source>").
class EditorCoverEditor final : public QWidget {
    Q_OBJECT
public:
    EditorCoverEditor(ProviderContainer& container, KnifeEditorState& state, EditorAttachmentContext context,
                      bool editing, bool online, QWidget* parent = nullptr);

    QCoro::Task<void> changeCover();
    // Checks, converts, uploads and commits; a failure is passed on.
    QCoro::Task<void> uploadCoverData(QString name, QByteArray bytes);
    QCoro::Task<void> commitCover(QString url);
    QCoro::Task<void> pickCoverFromFiles();

Q_SIGNALS:
    void busyChanged();

private:
    void render();
    QCoro::Task<void> pickCover(ImageSource source);
    QCoro::Task<void> pasteCoverUrl();
    QCoro::Task<void> showCoverError(std::exception_ptr error);
    void setBusy(bool busy);

    ProviderContainer& m_container;
    KnifeEditorState& m_state;
    EditorAttachmentContext m_context;
    bool m_editing = false;
    bool m_online = true;
    QPointer<QWidget> m_content;
};

// The receipt box. Keys: "editorReceiptEditor", "editorReceiptAttach", "editorReceiptOffline",
// "editorReceiptView", "editorReceiptRemove", "editorReceiptDrop"; the sheet "editorReceiptSheet"
// (rows "editorReceiptSource-photos", "editorReceiptSource-files").
class EditorReceiptEditor final : public QWidget {
    Q_OBJECT
public:
    EditorReceiptEditor(KnifeEditorState& state, EditorAttachmentContext context, bool online,
                        QWidget* parent = nullptr);

    QCoro::Task<void> attachReceipt();
    // Checks, converts and uploads; a refusal is shown, a storage failure passed on.
    QCoro::Task<void> uploadReceipt(QString name, QByteArray bytes);
    QCoro::Task<void> viewReceipt();
    void removeReceipt();

Q_SIGNALS:
    void busyChanged();

private:
    void render();
    QCoro::Task<void> showReceiptError(QString title, std::exception_ptr error);
    void setBusy(bool busy);

    KnifeEditorState& m_state;
    EditorAttachmentContext m_context;
    bool m_online = true;
    QPointer<QWidget> m_content;
};

} // namespace dadav
