// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_dialogs.h"
#include "core/state/provider.h"

#include <memory>

class QTemporaryDir;

namespace dadav {

// The system's open and save dialogs through QFileDialog, opened window-modal over the active
// window with open() and awaited through their signals, so no nested event loop runs.
class QtFileDialogs final : public FileDialogs {
public:
    QCoro::Task<QStringList> openFiles(QStringList extensions, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveLocation(std::vector<FileTypeGroup> groups,
                                                     QString suggestedName) override;
};

// The image picker of this edition: the open dialog for one photo, whatever the source (a desktop
// has no camera roll to offer). A photo within the bounds is handed over as it is; a larger one as a
// JPEG scaled to fit, at the asked quality, written to a folder of this picker's own (0700) that
// goes with it.
class QtImagePicker final : public ImagePicker {
public:
    QtImagePicker();
    ~QtImagePicker() override;

    QCoro::Task<std::optional<QString>> pickImage(ImageSource source, double maxWidth,
                                                  std::optional<double> maxHeight, int imageQuality) override;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    int m_picks = 0;
};

// The window's file dialogs and image picker (tests override them with a FakeFileDialogs).
extern const Provider<std::shared_ptr<FileDialogs>> fileDialogsProvider;
extern const Provider<std::shared_ptr<ImagePicker>> imagePickerProvider;

} // namespace dadav
