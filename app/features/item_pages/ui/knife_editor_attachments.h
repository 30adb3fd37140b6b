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

// What the two blocks share: the form's state, the context, whether the window is online, and the
// content that `render` draws again on every change. Named `key`.
class EditorAttachmentBlock : public QWidget {
    Q_OBJECT
public:
    EditorAttachmentBlock(KnifeEditorState& state, EditorAttachmentContext context, bool online,
                          const QString& key, QWidget* parent);

Q_SIGNALS:
    void busyChanged();

protected:
    virtual void render() = 0;
    void setBusy(bool busy);

    KnifeEditorState& m_state;
    EditorAttachmentContext m_context;
    bool m_online = true;
    QPointer<QWidget> m_content;
};

// "COVER IMAGE". Keys: "editorCoverEditor", "editorCoverThumb", "editorCoverChange",
// "editorCoverOffline", "editorCoverDraft", "editorCoverConsent", "editorCoverDrop"; the sheet
// "editorCoverSheet" (rows "editorCoverSource-<source>").
class EditorCoverEditor final : public EditorAttachmentBlock {
    Q_OBJECT
public:
    EditorCoverEditor(ProviderContainer& container, KnifeEditorState& state, EditorAttachmentContext context,
                      bool editing, bool online, QWidget* parent = nullptr);

    QCoro::Task<void> changeCover();
    // Checks, converts, uploads and commits; a failure is passed on.
    QCoro::Task<void> uploadCoverData(QString name, QByteArray bytes);
    QCoro::Task<void> commitCover(QString url);
    QCoro::Task<void> pickCoverFromFiles();

private:
    void render() override;
    QCoro::Task<void> pickCover(ImageSource source);
    QCoro::Task<void> pasteCoverUrl();
    QCoro::Task<void> showCoverError(std::exception_ptr error);

    ProviderContainer& m_container;
    bool m_editing = false;
};

// The receipt box. Keys: "editorReceiptEditor", "editorReceiptAttach", "editorReceiptOffline",
// "editorReceiptView", "editorReceiptRemove", "editorReceiptDrop"; the sheet "editorReceiptSheet"
// (rows "editorReceiptSource-photos", "editorReceiptSource-files").
class EditorReceiptEditor final : public EditorAttachmentBlock {
    Q_OBJECT
public:
    EditorReceiptEditor(KnifeEditorState& state, EditorAttachmentContext context, bool online,
                        QWidget* parent = nullptr);

    QCoro::Task<void> attachReceipt();
    // Checks, converts and uploads; a refusal is shown, a storage failure passed on.
    QCoro::Task<void> uploadReceipt(QString name, QByteArray bytes);
    QCoro::Task<void> viewReceipt();
    void removeReceipt();

private:
    void render() override;
    QCoro::Task<void> showReceiptError(QString title, std::exception_ptr error);
};

} // namespace dadav
