// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vault/vault_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

inline const QString kCarrySharingFailed = QStringLiteral("Couldn't save carry sharing");

// The sharing form under today's carry: whether the day shows in the carry feed, and its caption.
// A record from outside reaches the form only while nothing typed is unsaved; the switch saves at
// once and puts itself back when that save fails.
class CarrySharingController final : public QObject {
    Q_OBJECT
public:
    // `onFailure` shows the failure sentence (the caller's snack bar).
    CarrySharingController(ProviderContainer& container, std::function<void(const QString&)> onFailure,
                           QObject* parent = nullptr);

    [[nodiscard]] bool share() const { return m_share; }
    [[nodiscard]] const QString& caption() const { return m_caption; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool dirty() const { return m_dirty; }
    [[nodiscard]] bool editing() const { return m_editing; }
    [[nodiscard]] bool online() const;
    [[nodiscard]] bool profilePublic() const;
    // The collapsed line: "Rizaz Aviv sharing on", "Carry sharing saved · profile private" or
    // "Rizaz Aviv sharing off".
    [[nodiscard]] QString summary() const;

    // Copies a record into the form unless it is dirty or the record is the one copied last.
    void sync(const std::optional<DailyCarry>& record);
    void setEditing(bool editing);
    // Typing marks the form dirty.
    void setCaption(const QString& caption);
    QCoro::Task<void> setShare(bool on);
    // False without effect while saving or offline.
    QCoro::Task<bool> save(bool collapse = true);

Q_SIGNALS:
    void changed();

private:
    ProviderContainer& m_container;
    std::function<void(const QString&)> m_onFailure;
    QString m_caption;
    bool m_share = false;
    bool m_saving = false;
    bool m_dirty = false;
    bool m_editing = false;
    std::optional<QString> m_fingerprint;
};

} // namespace dadav
