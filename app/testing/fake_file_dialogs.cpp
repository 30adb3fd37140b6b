// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_file_dialogs.h"

namespace dadav::test {

SharedFuture<QStringList> FakeFileDialogs::open(Request request) {
    m_requests.push_back(std::move(request));
    return m_pending.hold();
}

QCoro::Task<QStringList> FakeFileDialogs::openFiles(QStringList extensions, bool multiple) {
    Request request{.kind = Request::Kind::Open, .extensions = std::move(extensions), .multiple = multiple};
    const SharedFuture<QStringList> answered = open(std::move(request));
    co_return co_await answered;
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveLocation(std::vector<FileTypeGroup> groups,
                                                                  QString suggestedName) {
    Request request{
        .kind = Request::Kind::Save, .groups = std::move(groups), .suggestedName = std::move(suggestedName)};
    const SharedFuture<QStringList> answered = open(std::move(request));
    const QStringList paths = co_await answered;
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::pickImage(ImageSource source, double maxWidth,
                                                               std::optional<double> maxHeight,
                                                               int imageQuality) {
    Request request{.kind = Request::Kind::Image,
                    .source = source,
                    .maxWidth = maxWidth,
                    .maxHeight = maxHeight,
                    .imageQuality = imageQuality};
    const SharedFuture<QStringList> answered = open(std::move(request));
    const QStringList paths = co_await answered;
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

bool FakeFileDialogs::answer(const QStringList& paths) {
    return m_pending.complete(paths);
}

bool FakeFileDialogs::cancel() {
    return answer({});
}

bool FakeFileDialogs::fail() {
    return m_pending.fail(std::make_exception_ptr(FileDialogError("the file dialog could not be shown")));
}

} // namespace dadav::test
