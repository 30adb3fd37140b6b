// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace dadav {

class HomePreferenceRepository;

inline const QString kHomeScreenSaveFailedText =
    QStringLiteral("We couldn't save your home screen. Please try again.");
inline const QString kHomeScreenSavedText =
    QStringLiteral("Home screen saved. It takes effect the next time you open DADAV.");

// The settings control's editor of the start screen, for one member: the stored key, the key shown,
// and one save at a time. A failed save shows the stored key again.
class HomeScreenEditorController final : public QObject {
    Q_OBJECT

public:
    HomeScreenEditorController(std::shared_ptr<HomePreferenceRepository> repository, QString initialKey,
                               QObject* parent = nullptr);

    [[nodiscard]] const QString& saved() const { return m_saved; }
    [[nodiscard]] const QString& value() const { return m_value; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool savedNote() const { return m_savedNote; }

    // Whether the member may pick another home now, and save what is shown.
    [[nodiscard]] bool canChoose(bool online) const { return online && !m_saving; }
    [[nodiscard]] bool canSave(bool online) const { return online && !m_saving && m_value != m_saved; }

    // Shows `key` (normalised to one of the homes); clears the error and the saved note.
    void choose(const QString& key);
    // Stores the shown key; nothing while a save runs.
    [[nodiscard]] QCoro::Task<void> save();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<HomePreferenceRepository> m_repository;
    QString m_saved;
    QString m_value;
    bool m_saving = false;
    std::optional<QString> m_error;
    bool m_savedNote = false;
};

} // namespace dadav
