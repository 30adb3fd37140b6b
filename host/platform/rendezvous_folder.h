// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QLocalServer>
#include <QObject>

#include <functional>
#include <memory>

namespace dadav::host::platform {

// The folder <runtime>/dadav-instances (0700) where every main window publishes <pid>.json with
// its properties and listens on <pid>.sock for copy-data from other copies of the program.
[[nodiscard]] std::optional<QString> rendezvousFolder();

// The main window's side: its properties in memory and in its record, and the copy-data listener.
// A failed record write counts as a failed property change.
class RendezvousPublisher final : public QObject, public WindowProperties {
    Q_OBJECT
public:
    // Answers one copy-data message on the UI thread; the value is the reply.
    using CopyDataHandler = std::function<std::int64_t(const engine::CopyData& data)>;

    RendezvousPublisher(ProcessInfo& process, std::optional<QString> folder = rendezvousFolder());
    ~RendezvousPublisher() override;

    void setCopyDataHandler(CopyDataHandler handler) { m_handler = std::move(handler); }

    [[nodiscard]] bool set(const QString& name, std::uint64_t value) override;
    [[nodiscard]] std::optional<std::uint64_t> get(const QString& name) const override;
    void remove(const QString& name) override;

private:
    [[nodiscard]] bool writeRecord(const QMap<QString, std::uint64_t>& properties);
    [[nodiscard]] bool listen();
    void accept();

    ProcessInfo& m_process;
    std::optional<QString> m_folder;
    QMap<QString, std::uint64_t> m_properties;
    std::unique_ptr<QLocalServer> m_server;
    CopyDataHandler m_handler;
};

// The starting copy's side: reads the records and sends copy-data over the local socket.
class RendezvousFinder final : public InstanceFinder {
public:
    RendezvousFinder(ProcessInfo& process, std::optional<QString> folder = rendezvousFolder());

    [[nodiscard]] std::vector<InstanceRecord> instances() override;
    [[nodiscard]] std::int64_t sendCopyData(const InstanceRecord& target, std::uint32_t dwData,
                                            const QByteArray& bytes,
                                            std::chrono::milliseconds timeout) override;

private:
    ProcessInfo& m_process;
    std::optional<QString> m_folder;
};

// The largest copy-data payload a listener reads; anything longer is refused unread.
inline constexpr std::uint32_t kMaxCopyDataBytes = 1u << 20;

} // namespace dadav::host::platform
