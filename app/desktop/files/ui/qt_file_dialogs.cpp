// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/files/ui/qt_file_dialogs.h"

#include "core/async/future.h"
#include "core/media/scaled_read.h"
#include "core/theme/theme.h"
#include "desktop/files/desktop_file.h"
#include "shared/icons.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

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

// The size a picture of `shown` size is scaled to so that it fits the bounds (a bound of 0 or none
// leaves that side free); empty when it fits already.
QSize fittedSize(QSize shown, double maxWidth, std::optional<double> maxHeight) {
    double scale = 1.0;
    if (maxWidth > 0)
        scale = std::min(scale, maxWidth / shown.width());
    if (maxHeight && *maxHeight > 0)
        scale = std::min(scale, *maxHeight / shown.height());
    if (scale >= 1.0)
        return {};
    const auto side = [scale](int length) {
        return std::max(1, static_cast<int>(std::lround(length * scale)));
    };
    return {side(shown.width()), side(shown.height())};
}

// `path` itself when the picture fits the bounds or cannot be decoded here (the caller's own checks
// then refuse it); otherwise the path of a JPEG of it scaled to fit, written into `folder`.
QString fittedPicture(const QString& path, double maxWidth, std::optional<double> maxHeight, int quality,
                      const QString& folder) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize scaled =
        prepareScaledRead(reader, [&](QSize shown) { return fittedSize(shown, maxWidth, maxHeight); });
    if (scaled.isEmpty())
        return path;
    const QImage picture = reader.read();
    if (picture.isNull())
        return path;
    const QString fitted = QDir(folder).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".jpg"));
    QImageWriter writer(fitted, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB888)))
        return path;
    return fitted;
}

QFileDialog* makeDialog(QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(mode);
    dialog->setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("desktopOpenDialog")
                                                          : QStringLiteral("desktopSaveDialog"));
    // Qt's own words carry mnemonic marks ("&Open") that this theme's buttons show as they are.
    dialog->setLabelText(QFileDialog::Accept,
                         mode == QFileDialog::AcceptOpen ? QStringLiteral("Open") : QStringLiteral("Save"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Cancel"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Look in"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("File name"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Files of type"));
    // The platform theme's coloured arrows give way to the app's own, in its text colour.
    const struct {
        const char* key;
        int turn;
    } arrows[] = {{"backButton", 0}, {"forwardButton", 180}, {"toParentButton", 90}};
    for (const auto& arrow : arrows) {
        if (auto* button = dialog->findChild<QToolButton*>(QString::fromLatin1(arrow.key))) {
            const QPixmap shape =
                iconPixmap(Icon::ArrowBack, theme::color(theme::Role::Text), 18, dialog->devicePixelRatioF())
                    .transformed(QTransform().rotate(arrow.turn));
            button->setIcon(QIcon(shape));
        }
    }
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

QtImagePicker::QtImagePicker() = default;
QtImagePicker::~QtImagePicker() = default;

QCoro::Task<std::optional<QString>>
QtImagePicker::pickImage(ImageSource, double maxWidth, std::optional<double> maxHeight, int imageQuality) {
    QtFileDialogs dialogs;
    const QStringList photos = kDesktopPhotoExtensions;
    const bool multiple = false;
    const QStringList paths = co_await dialogs.openFiles(photos, multiple);
    if (paths.isEmpty())
        co_return std::nullopt;
    if (!m_folder)
        m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid())
        co_return paths.first();
    // One folder per pick, so the picture keeps the member's name without overwriting an earlier one.
    const QString folder = m_folder->filePath(QString::number(++m_picks));
    if (!QDir().mkpath(folder))
        co_return paths.first();
    auto work = [path = paths.first(), maxWidth, maxHeight, imageQuality, folder] {
        return fittedPicture(path, maxWidth, maxHeight, imageQuality, folder);
    };
    // The future is named first (GCC 12 destroys a lambda temporary inside co_await twice).
    QFuture<QString> fitting = QtConcurrent::run(std::move(work));
    co_return co_await fitting;
}

const Provider<std::shared_ptr<FileDialogs>> fileDialogsProvider(
    [](Ref&) -> std::shared_ptr<FileDialogs> { return std::make_shared<QtFileDialogs>(); },
    {.name = "fileDialogsProvider"});

const Provider<std::shared_ptr<ImagePicker>> imagePickerProvider(
    [](Ref&) -> std::shared_ptr<ImagePicker> { return std::make_shared<QtImagePicker>(); },
    {.name = "imagePickerProvider"});

} // namespace dadav
