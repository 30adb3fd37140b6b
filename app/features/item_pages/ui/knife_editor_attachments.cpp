// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_editor_attachments.h"

#include "core/errors/errors.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "features/identify/identify_repository.h"
#include "features/item_pages/contribution_upload.h"
#include "features/item_pages/ui/paste_cover_dialog.h"
#include "features/vault/vault_errors.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/offline_image.h"
#include "shared/snack_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Draws and runs the two attachment sections of the item editor, one for the cover image and one
// for the receipt. A click, or a file dropped on a section, ends in an upload method that checks
// and converts the bytes, marks the shared form state busy, stores the file and records the
// result. A cover is written to the saved item at once, while a receipt just changes the path held
// in the form. What the user sees is rebuilt from that state by `render`, so the state has to be
// changed before the redraw. The work runs in coroutines that may outlive their widget, so a
// `QPointer` is tested after a wait before members are touched again.
const QColor kAttachMuted(0x8A, 0x90, 0x9C);
const QColor kAttachCyan(0x00, 0xE5, 0xFF);
constexpr int kThumbSize = 96;

// The bordered panel both blocks sit in, inside the holder their drop zone wraps.
struct AttachPanel {
    // The holder is what the drop zone receives, the panel is the parent for the visible widgets,
    // and the column is the panel's layout that new rows are added to.
    QWidget* holder = nullptr;
    QWidget* panel = nullptr;
    QVBoxLayout* column = nullptr;
};

// The holder is created without a parent, so the caller has to hand it on; both `render` methods
// pass it to `addAttachDropZone`.
AttachPanel attachPanel() {
    AttachPanel parts;
    parts.holder = new QWidget;
    auto* panel = new QFrame(parts.holder);
    // The style rule below selects by this object name, which keeps the border and background off
    // child frames and labels. Renaming one without the other loses the panel's look.
    panel->setObjectName(QStringLiteral("editorAttachmentPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#editorAttachmentPanel { background: #12141A; "
                                        "border: 1px solid #272C38; border-radius: 12px; }"));
    parts.panel = panel;
    parts.column = new QVBoxLayout(panel);
    parts.column->setContentsMargins(theme::spacing::md, theme::spacing::md, theme::spacing::md,
                                     theme::spacing::md);
    parts.column->setSpacing(theme::spacing::sm);
    auto* holderLayout = new QVBoxLayout(parts.holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(panel);
    return parts;
}

using SourceRows = std::vector<std::pair<QString, QString>>;

// The sheet of sources (key `sheetKey`, rows "<rowKey>-<answer>") over `editor`, after a selection
// click; answers the chosen source, none when dismissed.
QCoro::Task<ModalResult> chooseAttachSource(QWidget* editor, std::shared_ptr<Haptics> haptics,
                                            QString sheetKey, QString rowKey, QString title,
                                            SourceRows rows) {
    // The haptics service is optional and may be null.
    if (haptics)
        haptics->selectionClick();
    const QString key = rowKey;
    auto* sheet = new QWidget;
    sheet->setObjectName(sheetKey);
    auto* column = new QVBoxLayout(sheet);
    auto* heading = new QLabel(title, sheet);
    heading->setFont(theme::uiFont(18, QFont::DemiBold));
    column->addWidget(heading);
    // Each pair is the answer and its visible label. With row key "editorCoverSource", the pair
    // "camera" and "Camera" gives a button named "editorCoverSource-camera" that answers "camera".
    for (const auto& [answer, label] : rows) {
        auto* button = new QPushButton(label, sheet);
        button->setObjectName(key + QStringLiteral("-") + answer);
        button->setAccessibleName(label);
        button->setCursor(Qt::PointingHandCursor);
        theme::setSeeThrough(*button);
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; "
                           "border: none; color: #E6E9EF; padding: 10px 4px; font-size: 14px; } "
                           "QPushButton:focus, QPushButton:hover { color: #00E5FF; }"));
        const QString value = answer;
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, value] {
            // The overlay is looked up at click time because the sheet is not yet shown when the
            // handler is connected. Finishing it with the answer resumes the coroutine waiting on
            // the sheet.
            if (ModalOverlay* overlay = ModalOverlay::of(sheet))
                overlay->finish(value);
        });
        column->addWidget(button);
    }
    co_return co_await showModalBottomSheet(editor, sheet);
}

// Wraps `holder` in the editor's drop zone (key `key`, one file at most), which hands the dropped
// file to `upload` while the editor lives; answers the zone, already in the editor's layout.
template <typename Editor>
QWidget* addAttachDropZone(Editor* editor, QWidget* holder, DesktopDropZoneOptions drop, const QString& key,
                           QCoro::Task<void> (Editor::*upload)(QString, QByteArray)) {
    // Set here for both blocks, whatever the caller filled in, because the handler below reads
    // just the first file.
    drop.maxFiles = 1;
    QPointer<Editor> self(editor);
    // A lambda coroutine reads its captures from the closure, not from its own frame. The upload
    // redraws the editor and so deletes the zone this callback was given to, which is why `self`
    // and `upload` are read before the wait and must not be used after it.
    drop.onFiles = [self, upload](std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
        if (self && !files.empty())
            co_await (self.data()->*upload)(files.front().name, files.front().bytes);
    };
    auto* zone = new DesktopDropZone(holder, std::move(drop), editor);
    zone->setObjectName(key);
    // Needs the layout that the `EditorAttachmentBlock` constructor installs, so it cannot run
    // before the base class is built.
    editor->layout()->addWidget(zone);
    return zone;
}

// The sentence of a failure: a refusal of the desktop reader or of the one-dialog guard says
// "Please try again."; anything else its own sentence.
QString attachmentSentence(const std::exception_ptr& error) {
    // An `exception_ptr` cannot be inspected directly, so the error is thrown again to let the
    // catch clauses sort it by type. Types not named here leave the block through the empty
    // handler and reach `identifyErrorMessage`, with the general sentence as its fallback.
    try {
        std::rethrow_exception(error);
    } catch (const VaultEditConflictException&) {
        return editor_attachment_text::kConflict;
    } catch (const FormatError&) {
        return editor_attachment_text::kTryAgain;
    } catch (const DesktopFileReadError&) {
        return editor_attachment_text::kTryAgain;
    } catch (...) {
    }
    return identifyErrorMessage(error, editor_attachment_text::kTryAgain);
}

QString joined(const QString& a, const QString& b) {
    // Building the `QString` here means callers get a finished string even where Qt's string
    // builder makes `+` return an expression that refers to its operands.
    return QString(a + b);
}

QString titled(const QString& title, const QString& sentence) {
    return QString(title + QStringLiteral(": ") + sentence);
}

// A sentence the editor itself refuses with, carried as a failure.
class AttachmentRefusal final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Picks one file of `extensions` in the desktop's dialog, reads it under `cap` and hands it to
// `upload` while the editor lives; nothing when the pick is cancelled, a failure is passed on.
template <typename Editor>
QCoro::Task<void> pickAndUpload(QPointer<Editor> self, std::shared_ptr<FileDialogs> dialogs,
                                QStringList extensions, std::int64_t cap,
                                QCoro::Task<void> (Editor::*upload)(QString, QByteArray)) {
    // An empty list means the pick was cancelled, which ends the task without an error. Errors
    // from the dialog, the reader or the upload are not caught here, so the caller has to show
    // them.
    const std::vector<DesktopFile> files =
        co_await pickDesktopFiles(std::move(dialogs), std::move(extensions));
    if (files.empty())
        co_return;
    const QString name = desktopFileName(files.front().path);
    QByteArray bytes = co_await readDesktopBytes(files.front(), cap);
    // The editor may have been closed while the file was being read, so the pointer is tested
    // again before the member function is called through it.
    if (!self)
        co_return;
    co_await (self.data()->*upload)(name, std::move(bytes));
}

} // namespace

// Keeps a reference to the form state, so that state must outlive the block. It does not draw:
// `render` is pure virtual at this point, and each derived constructor calls it once its own
// members are set.
EditorAttachmentBlock::EditorAttachmentBlock(KnifeEditorState& state, EditorAttachmentContext context,
                                             bool online, const QString& key, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_context(std::move(context))
    , m_online(online) {
    setObjectName(key);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, theme::spacing::md);
}

// The flag is stored before the redraw because `render` reads it to enable or disable the
// controls. Just this block is redrawn, and the signal lets others that depend on the same state
// follow.
void EditorAttachmentBlock::setBusy(bool busy) {
    m_state.busy = busy;
    render();
    Q_EMIT busyChanged();
}

// --- cover -----------------------------------------------------------------------------------------

EditorCoverEditor::EditorCoverEditor(ProviderContainer& container, KnifeEditorState& state,
                                     EditorAttachmentContext context, bool editing, bool online,
                                     QWidget* parent)
    : EditorAttachmentBlock(state, std::move(context), online, QStringLiteral("editorCoverEditor"), parent)
    , m_container(container)
    , m_editing(editing) {
    render();
}

// Rebuilds the whole section instead of updating single widgets. Pointers to widgets from an
// earlier drawing are therefore invalid after any call that renders, including `setBusy` and
// `commitCover`.
void EditorCoverEditor::render() {
    // Removes the former drop zone so that the layout does not collect a second one. On the first
    // call the pointer is null and the delete does nothing.
    delete m_content.data();
    const bool busy = m_state.busy;
    const QString cover = m_state.coverUrl.value_or(QString());
    const auto [holder, panel, column] = attachPanel();

    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::md);
    QWidget* thumb = nullptr;
    if (!cover.isEmpty()) {
        OfflineImageOptions image;
        image.url = cover;
        image.width = kThumbSize;
        image.height = kThumbSize;
        image.fit = BoxFit::Cover;
        image.mediaWidth = MediaWidth::Thumb;
        thumb = new OfflineImage(m_container, std::move(image), panel);
    } else {
        thumb = vaultPageText(QString(), QStringLiteral("\U0001F5BC\nNo cover"), theme::uiFont(12),
                              kAttachMuted, panel);
        // The cast relies on `vaultPageText` having made a label, which holds for this branch but
        // not for the `OfflineImage` one.
        static_cast<QLabel*>(thumb)->setAlignment(Qt::AlignCenter);
        thumb->setStyleSheet(QStringLiteral("background: #1E222D; border-radius: 9px;"));
    }
    thumb->setObjectName(QStringLiteral("editorCoverThumb"));
    thumb->setFixedSize(kThumbSize, kThumbSize);
    row->addWidget(thumb, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(vaultPageText(QString(), QStringLiteral("Main item image"),
                                   theme::uiFont(14, QFont::DemiBold), QColor(0xE6, 0xE9, 0xEF), panel));
    texts->addWidget(vaultPageText(QString(), QStringLiteral("Shown in your vault and item details."),
                                   theme::uiFont(12), kAttachMuted, panel));
    // A cover is committed to an item that already exists, so the button is offered while editing.
    // A new draft gets a note in its place.
    if (m_editing) {
        auto* change = vaultPageButton(QStringLiteral("editorCoverChange"), QStringLiteral("\u21C4  Change"),
                                       QStringLiteral("outlined"), panel);
        change->setAccessibleName(QStringLiteral("Change cover"));
        change->setEnabled(!busy && m_online);
        // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
        // without its task object.
        connect(change, &QPushButton::clicked, this, [this] { (void)changeCover(); });
        texts->addWidget(change, 0, Qt::AlignLeft);
        if (!m_online)
            texts->addWidget(
                vaultPageText(QStringLiteral("editorCoverOffline"),
                              QStringLiteral("Connect to change photos. Field edits still save offline."),
                              theme::uiFont(12), kAttachCyan, panel));
    } else {
        texts->addWidget(vaultPageText(QStringLiteral("editorCoverDraft"),
                                       QStringLiteral("Captured with this draft"), theme::uiFont(12),
                                       kAttachCyan, panel));
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addLayout(row);
    // The service is optional; without it an empty address is compared.
    const QUrl base = m_context.services.backendBase ? m_context.services.backendBase() : QUrl();
    // The consent box depends on where the current cover address points, so it can appear or
    // vanish on the redraw that follows a cover change.
    if (isContributionUpload(m_state.coverUrl, base)) {
        auto* consent = new QCheckBox(
            QStringLiteral("Let DADAV use this photo as the product image for this model across the site."),
            panel);
        consent->setObjectName(QStringLiteral("editorCoverConsent"));
        consent->setChecked(m_state.coverConsent);
        consent->setEnabled(!busy);
        // Connected after `setChecked`, so restoring the stored choice does not fire the handler.
        // The handler changes just the state, and no redraw is needed since the box already shows
        // the new value.
        connect(consent, &QCheckBox::toggled, this, [this](bool on) { m_state.coverConsent = on; });
        column->addWidget(consent);
        column->addWidget(
            vaultPageText(QString(),
                          QStringLiteral("You keep ownership; you grant us a license to display it as a "
                                         "catalog image. Only check this for photos you took or have "
                                         "rights to."),
                          theme::uiFont(11), kAttachMuted, panel));
    }

    DesktopDropZoneOptions drop;
    // The first matching reason wins: an offline editor that is also busy says "Connect to change
    // the cover". The three refusing hints cover exactly the cases in which `drop.enabled` below
    // is false, so both have to change together.
    drop.hint = !m_online   ? QStringLiteral("Connect to change the cover")
                : busy      ? QStringLiteral("Upload in progress")
                : m_editing ? QStringLiteral("Drop a photo here to change the cover")
                            : QStringLiteral("Save this item before changing its cover");
    drop.confirmMessage = QStringLiteral("This replaces the saved item\u2019s cover image.");
    drop.confirmLabel = QStringLiteral("Use as cover");
    drop.extensions = kGalleryExtensions;
    drop.enabled = m_editing && m_online && !busy;
    // The same limit that the camera, library and file routes read under.
    drop.maxBytes = kGalleryReadCap;
    // The zone is remembered so that the next `render` can delete it.
    m_content = addAttachDropZone(this, holder, std::move(drop), QStringLiteral("editorCoverDrop"),
                                  &EditorCoverEditor::uploadCoverData);
}

// Asks for a source and runs the matching route. The busy test stops a second change from starting
// during an upload, also when this is called from code and not from the button.
QCoro::Task<void> EditorCoverEditor::changeCover() {
    if (m_state.busy)
        co_return;
    QPointer<EditorCoverEditor> self(this);
    SourceRows rows{{QStringLiteral("camera"), QStringLiteral("Camera")},
                    {QStringLiteral("library"), QStringLiteral("Photo library")},
                    {QStringLiteral("files"), QStringLiteral("Choose from Files")},
                    {QStringLiteral("url"), QStringLiteral("Paste URL")}};
    const ModalResult chosen = co_await chooseAttachSource(
        this, m_context.services.haptics, QStringLiteral("editorCoverSheet"),
        QStringLiteral("editorCoverSource"), QStringLiteral("Change cover image"), std::move(rows));
    // Either the sheet was dismissed or the editor was closed behind it; in both cases nothing has
    // been changed yet.
    if (!chosen || !self)
        co_return;
    const QString answer = chosen->toString();
    // These strings have to match the first halves of the rows above, because an answer that
    // matches none is ignored. Choosing "Photo library" answers "library" and leads to `pickCover`
    // with the gallery source.
    if (answer == u"camera")
        co_await pickCover(ImageSource::Camera);
    else if (answer == u"library")
        co_await pickCover(ImageSource::Gallery);
    else if (answer == u"files")
        co_await pickCoverFromFiles();
    else if (answer == u"url")
        co_await pasteCoverUrl();
}

QCoro::Task<void> EditorCoverEditor::pickCover(ImageSource source) {
    QPointer<EditorCoverEditor> self(this);
    // C++ does not allow `co_await` inside a catch handler, so the error is kept here and shown
    // after the try block. The other methods that show a failure use the same pattern.
    std::exception_ptr failure;
    try {
        const std::optional<DesktopFile> file = co_await pickImageWithDesktopGuard(
            m_context.services.picker, source, kEditorCaptureWidth, std::nullopt);
        if (!file || !self)
            co_return;
        // Read under the same cap as every other path.
        QByteArray bytes = co_await readDesktopBytes(*file, kGalleryReadCap);
        if (!self)
            co_return;
        // Awaited inside the try block, so an upload or save error that `uploadCoverData` passes
        // on is shown here as well.
        co_await uploadCoverData(desktopFileName(file->path), std::move(bytes));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await showCoverError(failure);
}

QCoro::Task<void> EditorCoverEditor::pickCoverFromFiles() {
    QPointer<EditorCoverEditor> self(this);
    std::exception_ptr failure;
    try {
        co_await pickAndUpload(self, m_context.services.dialogs, kGalleryExtensions, kGalleryReadCap,
                               &EditorCoverEditor::uploadCoverData);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await showCoverError(failure);
}

QCoro::Task<void> EditorCoverEditor::uploadCoverData(QString name, QByteArray bytes) {
    QPointer<EditorCoverEditor> self(this);
    // Copied into a local so that the conversion callback does not reach through `this`, which may
    // be gone by the time it runs.
    const auto transcode = m_context.services.transcode;
    auto prepared = co_await prepareEditorCover(
        name, std::move(bytes), [transcode](QByteArray b) { return transcode(std::move(b), 1600); });
    if (!self)
        co_return;
    // The result holds either a sentence of refusal or the prepared photo. A refusal is shown here
    // and not thrown, so callers do not report it again, and it returns before the busy flag is
    // set.
    if (const QString* sentence = std::get_if<QString>(&prepared)) {
        co_await buzzAndShow(this, m_context.services.haptics, *sentence);
        co_return;
    }
    const PreparedPhoto photo = std::get<PreparedPhoto>(std::move(prepared));
    setBusy(true);
    std::exception_ptr failure;
    try {
        // The arguments are taken from the context before the wait, and `photo` lives in the
        // coroutine frame, so the bytes last for the whole upload.
        const QString url =
            co_await m_context.services.uploadCoverBytes(m_context.id.value_or(QString()), photo.bytes,
                                                         editorContentType(photo.extension), photo.extension);
        // If the editor was closed during the upload, the new address is not written to the item.
        if (self)
            co_await commitCover(url);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success and failure both pass here, so the flag cannot stay set after an error. It is
    // cleared before the error goes on, which means the controls are usable again when the message
    // appears.
    if (self)
        setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
}

// Saves the address on the item first and touches the form afterwards, so a failed update leaves
// the shown cover, the consent and the base row as they were. It neither sets nor clears the busy
// flag; its callers here do that.
QCoro::Task<void> EditorCoverEditor::commitCover(QString url) {
    QPointer<EditorCoverEditor> self(this);
    // The old address and the base version are read before the first wait, so the patch and the
    // version sent with it describe the same moment.
    const std::optional<QString> current = m_state.coverUrl;
    const bool changed = current.value_or(QString()) != url;
    const QString id = m_context.id.value_or(QString());
    const std::optional<QString> version = m_state.base ? m_state.base->updatedAt : std::nullopt;
    // A copy in the coroutine frame keeps the service functions alive even if the editor is
    // destroyed during one of the calls.
    EditorAttachmentServices services = m_context.services;
    const std::optional<Knife> returned = co_await services.update(id, coverPatch(url, current), version);
    if (!self)
        co_return;
    // Stays false when there is no base, when no row came back or when the queue check fails. The
    // base row is then kept, and its `updatedAt` is what the next cover save sends as its version.
    bool adopt = false;
    if (m_state.base && returned) {
        try {
            const bool queued = co_await services.queued(id);
            adopt = adoptsCoverRow(m_state.base, returned, queued);
        } catch (...) {
            // The update has already succeeded, so a failing check is logged and not reported as a
            // failed save.
            logUiError(QStringLiteral("Check cover save version failed"), std::current_exception());
        }
        if (!self)
            co_return;
    }
    m_state.coverUrl = url;
    // Consent belongs to one photo. Going from address A to B clears it, while committing A again
    // keeps the user's choice; a missing address counts as empty.
    if (changed)
        m_state.coverConsent = false;
    if (adopt)
        m_state.base = returned;
    if (services.invalidate)
        services.invalidate(id);
    if (services.haptics)
        services.haptics->mediumImpact();
    // Runs last, so the thumbnail, the consent box and its tick are drawn from the new values.
    render();
}

QCoro::Task<void> EditorCoverEditor::pasteCoverUrl() {
    QPointer<EditorCoverEditor> self(this);
    QString text;
    QString error;
    std::optional<QString> accepted;
    // A refused address shows its error under the field and the dialog stays with the text.
    while (!accepted) {
        QLineEdit* field = nullptr;
        DialogContent content = pasteCoverDialog(text, error, &field);
        // The typed text is shared with the handler so it can be read without the field once the
        // dialog has answered. It starts as the prefilled text because `textChanged` does not fire
        // when the user confirms without editing.
        auto typed = std::make_shared<QString>(text);
        connect(field, &QLineEdit::textChanged, field, [typed](const QString& now) { *typed = now; });
        const ModalResult result = co_await showDadavDialog(this, std::move(content));
        // Cancelling, dismissing the dialog or losing the editor ends the task before anything is
        // saved.
        if (!self || !result || !result->toBool())
            co_return;
        text = *typed;
        accepted = acceptedCoverUrl(text);
        error = photos_text::kInvalidUrl;
    }
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await commitCover(*accepted);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await showCoverError(failure);
    // Tested anew, because showing the error is itself a wait during which the editor may be
    // closed.
    if (self)
        setBusy(false);
}

// Logs the original error, then shows the fixed cover text followed by the sentence chosen for the
// error.
QCoro::Task<void> EditorCoverEditor::showCoverError(std::exception_ptr error) {
    logUiError(QStringLiteral("Cover update failed"), error);
    co_await buzzAndShow(this, m_context.services.haptics,
                         joined(editor_attachment_text::kCoverFailed, attachmentSentence(error)));
}

// --- receipt ---------------------------------------------------------------------------------------

EditorReceiptEditor::EditorReceiptEditor(KnifeEditorState& state, EditorAttachmentContext context,
                                         bool online, QWidget* parent)
    : EditorAttachmentBlock(state, std::move(context), online, QStringLiteral("editorReceiptEditor"),
                            parent) {
    // A caller may supply its own opener; otherwise the system one is used, so `viewReceipt` can
    // call it without a test.
    if (!m_context.urlOpener)
        m_context.urlOpener = systemUrlOpener();
    render();
}

void EditorReceiptEditor::render() {
    delete m_content.data();
    const bool busy = m_state.busy;
    const auto [holder, panel, column] = attachPanel();
    // Whether a path is present, not whether it is empty, decides between the attach row and the
    // row with View and Remove.
    if (!m_state.receiptPath) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(vaultPageText(QString(), QStringLiteral("Receipt"),
                                       theme::uiFont(14, QFont::DemiBold), QColor(0xE6, 0xE9, 0xEF), panel));
        texts->addWidget(vaultPageText(QString(), QStringLiteral("Private image or PDF \u00B7 15 MB max"),
                                       theme::uiFont(12), kAttachMuted, panel));
        row->addLayout(texts, 1);
        auto* attach =
            vaultPageButton(QStringLiteral("editorReceiptAttach"),
                            QStringLiteral("\U0001F4CE  Attach receipt"), QStringLiteral("outlined"), panel);
        attach->setAccessibleName(QStringLiteral("Attach receipt"));
        attach->setEnabled(m_online && !busy);
        connect(attach, &QPushButton::clicked, this, [this] { (void)attachReceipt(); });
        row->addWidget(attach, 0, Qt::AlignVCenter);
        column->addLayout(row);
        if (!m_online)
            column->addWidget(
                vaultPageText(QStringLiteral("editorReceiptOffline"),
                              QStringLiteral("Connect to attach a receipt. Field edits still save offline."),
                              theme::uiFont(12), kAttachCyan, panel));
    } else {
        column->addWidget(vaultPageText(QStringLiteral("editorReceiptAttached"),
                                        QStringLiteral("\U0001F9FE  Receipt attached privately"),
                                        theme::uiFont(14, QFont::DemiBold), kAttachCyan, panel));
        auto* row = new QHBoxLayout;
        auto* view =
            vaultPageButton(QStringLiteral("editorReceiptView"), QStringLiteral("\u2197  View receipt"),
                            QStringLiteral("outlined"), panel);
        view->setAccessibleName(QStringLiteral("View receipt"));
        auto* remove = vaultPageButton(QStringLiteral("editorReceiptRemove"),
                                       QStringLiteral("\u2715  Remove"), QStringLiteral("text"), panel);
        remove->setAccessibleName(QStringLiteral("Remove receipt"));
        remove->setStyleSheet(QStringLiteral("color: #FF5252;"));
        view->setEnabled(!busy);
        // Unlike attaching, these two buttons do not depend on being online. Removing needs no
        // connection because it just changes the form.
        remove->setEnabled(!busy);
        connect(view, &QPushButton::clicked, this, [this] { (void)viewReceipt(); });
        connect(remove, &QPushButton::clicked, this, &EditorReceiptEditor::removeReceipt);
        row->addWidget(view);
        row->addWidget(remove);
        row->addStretch(1);
        column->addLayout(row);
    }

    DesktopDropZoneOptions drop;
    // Offline comes before busy here too, and both cases match a disabled zone. The zone is also
    // offered when a receipt is attached, and the confirmation then speaks of replacing it.
    drop.hint = !m_online ? QStringLiteral("Connect to attach a receipt")
                : busy    ? QStringLiteral("Upload in progress")
                          : QStringLiteral("Drop a receipt image or PDF here \u00B7 15 MB max");
    drop.confirmMessage =
        joined(m_state.receiptPath ? QStringLiteral("Replace the current receipt privately.")
                                   : QStringLiteral("Attach this receipt privately."),
               QStringLiteral(" Save the item to keep this change."));
    drop.confirmLabel = QStringLiteral("Attach receipt");
    drop.extensions = kReceiptExtensions;
    drop.enabled = m_online && !busy;
    drop.maxBytes = kReceiptCap;
    m_content = addAttachDropZone(this, holder, std::move(drop), QStringLiteral("editorReceiptDrop"),
                                  &EditorReceiptEditor::uploadReceipt);
}

QCoro::Task<void> EditorReceiptEditor::attachReceipt() {
    if (m_state.busy)
        co_return;
    QPointer<EditorReceiptEditor> self(this);
    SourceRows rows{{QStringLiteral("photos"), QStringLiteral("Photo library")},
                    {QStringLiteral("files"), QStringLiteral("Files")}};
    const ModalResult chosen = co_await chooseAttachSource(
        this, m_context.services.haptics, QStringLiteral("editorReceiptSheet"),
        QStringLiteral("editorReceiptSource"), QStringLiteral("Attach receipt"), std::move(rows));
    if (!chosen || !self)
        co_return;
    // Both choices open the desktop file dialog and differ just in the file types offered:
    // "photos" gives the gallery types, "files" the receipt types. The size cap is the same for
    // both.
    const QStringList extensions = chosen->toString() == u"files" ? kReceiptExtensions : kGalleryExtensions;
    std::exception_ptr failure;
    try {
        co_await pickAndUpload(self, m_context.services.dialogs, extensions, kReceiptCap,
                               &EditorReceiptEditor::uploadReceipt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await showReceiptError(editor_attachment_text::kReceiptFailed, failure);
}

QCoro::Task<void> EditorReceiptEditor::uploadReceipt(QString name, QByteArray bytes) {
    QPointer<EditorReceiptEditor> self(this);
    const auto transcode = m_context.services.transcode;
    auto prepared = co_await prepareEditorReceipt(name, std::move(bytes), [transcode](QByteArray b) {
        return transcode(std::move(b), kReceiptMaxEdge);
    });
    if (!self)
        co_return;
    if (const QString* sentence = std::get_if<QString>(&prepared)) {
        // The refusal is wrapped as an exception so it takes the same path as other failures and
        // `showReceiptError` can show its sentence unchanged. Returning normally afterwards keeps
        // `attachReceipt` from showing it a second time.
        co_await showReceiptError(editor_attachment_text::kReceiptFailed,
                                  std::make_exception_ptr(AttachmentRefusal(sentence->toStdString())));
        co_return;
    }
    const std::optional<QString> member =
        m_context.services.member ? m_context.services.member() : std::nullopt;
    // The object path is built from the member, so without one the upload stops before anything is
    // stored. A missing service counts as no member.
    if (!member) {
        co_await showReceiptError(editor_attachment_text::kReceiptFailed,
                                  std::make_exception_ptr(AttachmentRefusal(
                                      editor_attachment_text::kReceiptSignedOut.toStdString())));
        co_return;
    }
    const PreparedPhoto file = std::get<PreparedPhoto>(std::move(prepared));
    const QString path = receiptObjectPath(*member, m_context.id, receiptObjectName(), file.extension);
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await m_context.services.uploadReceipt(path, file.bytes, editorContentType(file.extension));
        if (self) {
            // Set after the upload has succeeded, so a failure keeps the earlier receipt. It also
            // comes before `setBusy(false)`, whose redraw then shows the attached state.
            m_state.receiptPath = path;
            if (m_context.services.haptics)
                m_context.services.haptics->mediumImpact();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setBusy(false);
    // Passed on for the caller to show; `attachReceipt` does so with its own title.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> EditorReceiptEditor::viewReceipt() {
    if (!m_state.receiptPath || m_state.busy)
        co_return;
    QPointer<EditorReceiptEditor> self(this);
    std::exception_ptr failure;
    try {
        const QUrl url = co_await m_context.services.signedReceiptUrl(*m_state.receiptPath);
        const bool web = url.scheme() == u"https" || url.scheme() == u"http";
        // Evaluated left to right: the editor is tested after the wait for the address and before
        // its context is read. An address with another scheme, such as "file", is never handed to
        // the opener and ends as a failure.
        const bool opened = web && self && co_await m_context.urlOpener(url);
        // Also thrown when the editor has been closed, but the `self` test below then keeps the
        // message from being shown.
        if (!opened)
            throw AttachmentRefusal(editor_attachment_text::kTryAgain.toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await showReceiptError(editor_attachment_text::kReceiptOpenFailed, failure);
}

void EditorReceiptEditor::removeReceipt() {
    if (m_context.services.haptics)
        m_context.services.haptics->selectionClick();
    // Clears the path in the form alone; the stored file is not deleted here.
    m_state.receiptPath.reset();
    render();
}

QCoro::Task<void> EditorReceiptEditor::showReceiptError(QString title, std::exception_ptr error) {
    QString sentence;
    try {
        // Thrown again to tell the editor's own refusals from other errors. A refusal's text goes
        // to the user as it is, while the rest goes through `attachmentSentence`.
        std::rethrow_exception(error);
    } catch (const AttachmentRefusal& refusal) {
        // The text was stored with `toStdString`, which writes UTF-8, so it has to be read back as
        // UTF-8 to keep characters outside ASCII.
        sentence = QString::fromUtf8(refusal.what());
    } catch (...) {
        sentence = attachmentSentence(error);
    }
    // The title serves as the log label and as the start of the message, which reads as the title,
    // a colon and the sentence.
    logUiError(title, error);
    co_await buzzAndShow(this, m_context.services.haptics, titled(title, sentence));
}

} // namespace dadav
