// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/files/ui/qt_file_dialogs.h"

#include "core/async/future.h"
#include "desktop/files/desktop_file.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>

namespace dadav {

namespace {

// "Label (*.a *.b)", the filter text QFileDialog reads.
QString nameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return label + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

// Opens `dialog` with open() and waits for its end: the chosen paths, empty when it was rejected or
// went away with its window.
QCoro::Task<QStringList> runDialog(QFileDialog* dialog) {
    Completer<QStringList> done;
    QPointer<QFileDialog> guarded(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [done, guarded](int result) mutable {
        done.complete(result == QDialog::Accepted && guarded ? guarded->selectedFiles() : QStringList());
        if (guarded)
            guarded->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(QStringList()); });
    dialog->open();
    const SharedFuture<QStringList> answered = done.future();
    co_return co_await answered;
}

QFileDialog* makeDialog(QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(mode);
    dialog->setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("desktopOpenDialog")
                                                          : QStringLiteral("desktopSaveDialog"));
    return dialog;
}

} // namespace

QCoro::Task<QStringList> QtFileDialogs::openFiles(QStringList extensions, bool multiple) {
    QFileDialog* dialog = makeDialog(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(QStringLiteral("Supported files"), extensions));
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveLocation(std::vector<FileTypeGroup> groups,
                                                                QString suggestedName) {
    QFileDialog* dialog = makeDialog(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FileTypeGroup& group : groups)
        filters << nameFilter(group.label, group.extensions);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    if (!groups.empty() && !groups.front().extensions.isEmpty())
        dialog->setDefaultSuffix(groups.front().extensions.front());
    dialog->selectFile(suggestedName);
    const QStringList paths = co_await runDialog(dialog);
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

QCoro::Task<std::optional<QString>> QtImagePicker::pickImage(ImageSource, double, std::optional<double>,
                                                             int) {
    QtFileDialogs dialogs;
    const QStringList photos = kDesktopPhotoExtensions;
    const bool multiple = false;
    const QStringList paths = co_await dialogs.openFiles(photos, multiple);
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

const Provider<std::shared_ptr<FileDialogs>> fileDialogsProvider(
    [](Ref&) -> std::shared_ptr<FileDialogs> { return std::make_shared<QtFileDialogs>(); },
    {.name = "fileDialogsProvider"});

const Provider<std::shared_ptr<ImagePicker>> imagePickerProvider(
    [](Ref&) -> std::shared_ptr<ImagePicker> { return std::make_shared<QtImagePicker>(); },
    {.name = "imagePickerProvider"});

} // namespace dadav
