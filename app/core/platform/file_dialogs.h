// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace dadav {

// One entry of a dialog's file-type menu: its label and the extensions it shows (lower case,
// without the dot).
struct FileTypeGroup {
    QString label;
    QStringList extensions;
};

// The platform could not show a file dialog.
class FileDialogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's open and save dialogs. Callers go through the desktop file helpers, which allow one
// dialog at a time in the whole process.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The paths of the files chosen in an open dialog showing `extensions` (one file unless
    // `multiple`); empty when cancelled. Throws FileDialogError.
    [[nodiscard]] virtual QCoro::Task<QStringList> openFiles(QStringList extensions, bool multiple) = 0;
    // The path chosen in a save dialog offering `groups` and proposing `suggestedName`; none when
    // cancelled. Throws FileDialogError.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> saveLocation(std::vector<FileTypeGroup> groups,
                                                                           QString suggestedName) = 0;
};

// Where the image picker takes a picture from.
enum class ImageSource { Gallery, Camera };

// The platform's image picker: one picture, within the bounds in pixels (a height of none leaves it
// free), encoded at `imageQuality` (0 to 100) where the picker re-encodes.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;

    // The picked image's path; none when cancelled. Throws FileDialogError.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>>
    pickImage(ImageSource source, double maxWidth, std::optional<double> maxHeight, int imageQuality) = 0;
};

} // namespace dadav
