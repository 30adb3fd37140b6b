// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/platform/file_dialogs.h"
#include "testing/held_answers.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace dadav::test {

// The system's file dialogs and image picker as the test drives them. Every dialog stays open
// until the test answers it (files or a path, cancel, or a failure of the platform), oldest first;
// what each dialog was asked is recorded.
class FakeFileDialogs final : public FileDialogs, public ImagePicker {
public:
    // What one dialog was opened with.
    struct Request {
        enum class Kind { Open, Save, Image };
        Kind kind = Kind::Open;
        QStringList extensions;
        bool multiple = false;
        std::vector<FileTypeGroup> groups;
        QString suggestedName;
        ImageSource source = ImageSource::Gallery;
        double maxWidth = 0;
        std::optional<double> maxHeight;
        int imageQuality = 0;
    };

    QCoro::Task<QStringList> openFiles(QStringList extensions, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveLocation(std::vector<FileTypeGroup> groups,
                                                     QString suggestedName) override;
    QCoro::Task<std::optional<QString>> pickImage(ImageSource source, double maxWidth,
                                                  std::optional<double> maxHeight, int imageQuality) override;

    // Answers the oldest open dialog with these paths (a save or image dialog takes the first);
    // false when none is open.
    bool answer(const QStringList& paths);
    bool cancel();
    // The platform's failure (FileDialogError).
    bool fail();

    [[nodiscard]] int openDialogs() const { return m_pending.size(); }
    [[nodiscard]] const std::vector<Request>& requests() const { return m_requests; }

private:
    // Every dialog waits for a list of paths; cancel is the empty list.
    SharedFuture<QStringList> open(Request request);

    std::vector<Request> m_requests;
    HeldAnswers<QStringList> m_pending;
};

} // namespace dadav::test
