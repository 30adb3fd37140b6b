// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_dialogs.h"
#include "core/state/provider.h"

#include <memory>

namespace dadav {

// The system's open and save dialogs through QFileDialog, opened window-modal over the active
// window with open() and awaited through their signals, so no nested event loop runs.
class QtFileDialogs final : public FileDialogs {
public:
    QCoro::Task<QStringList> openFiles(QStringList extensions, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveLocation(std::vector<FileTypeGroup> groups,
                                                     QString suggestedName) override;
};

// The image picker of this edition: the open dialog for one photo. The picture is handed over as
// the member chose it; callers re-encode it (transcodeToJpeg) within their own bounds.
class QtImagePicker final : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(ImageSource source, double maxWidth,
                                                  std::optional<double> maxHeight, int imageQuality) override;
};

// The window's file dialogs and image picker (tests override them with a FakeFileDialogs).
extern const Provider<std::shared_ptr<FileDialogs>> fileDialogsProvider;
extern const Provider<std::shared_ptr<ImagePicker>> imagePickerProvider;

} // namespace dadav
