// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/home_screen_editor.h"

#include "core/errors/ui_error_log.h"
#include "core/json/json.h"
#include "features/profile/home_preference.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <exception>

namespace dadav {

// Keeps the shown key apart from the stored one while the member picks and saves a home. choose
// changes only the shown key; save sends it through the repository, then either makes it the
// stored key or puts the stored key back. Both emit changed() after updating the state.
HomeScreenEditorController::HomeScreenEditorController(std::shared_ptr<HomePreferenceRepository> repository,
                                                       QString initialKey, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_saved(std::move(initialKey))
    , m_value(m_saved) {}

void HomeScreenEditorController::choose(const QString& key) {
    m_value = preferredHome(Json(key.toStdString()));
    m_error.reset();
    m_savedNote = false;
    Q_EMIT changed();
}

QCoro::Task<void> HomeScreenEditorController::save() {
    if (m_saving)
        co_return;
    m_saving = true;
    m_error.reset();
    m_savedNote = false;
    Q_EMIT changed();
    QPointer<HomeScreenEditorController> self(this);
    // Copied because choose may change m_value during the request; m_saved must record the key
    // that was sent.
    const QString value = m_value;
    std::exception_ptr failure;
    try {
        co_await m_repository->save(value);
    } catch (...) {
        failure = std::current_exception();
    }
    // The editor may have gone while the request ran: nothing is left to show then.
    if (!self)
        co_return;
    if (failure) {
        logUiError(QStringLiteral("Save home screen failed"), failure);
        // Also drops a key chosen while the failed save was running.
        m_value = m_saved;
        m_error = kHomeScreenSaveFailedText;
    } else {
        m_saved = value;
        m_savedNote = true;
    }
    m_saving = false;
    Q_EMIT changed();
}

} // namespace dadav
