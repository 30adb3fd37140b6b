// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/testing/host_fakes.h"

#include <stdexcept>

namespace dadav::host::test {

namespace {

QString registryPath(platform::RegistryHive hive, const QString& key, const QString& name) {
    return (hive == platform::RegistryHive::CurrentUser ? QStringLiteral("HKCU\\")
                                                        : QStringLiteral("HKLM\\")) +
           key + QLatin1Char('\\') + name;
}

} // namespace

bool FakePoster::post(QObject* target, WindowMessageId message, WParam wParam, LParam lParam) {
    if (failing.count(message))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(message);
    }
    return m_real.post(target, message, wParam, lParam);
}

platform::RegistryDword InMemoryRegistry::getDword(platform::RegistryHive hive, const QString& key,
                                                   const QString& name) {
    const auto it = values.find(registryPath(hive, key, name));
    if (it == values.end())
        return {platform::RegistryResult::FileNotFound, 0};
    if (const auto* value = std::get_if<std::uint32_t>(&it->second))
        return {platform::RegistryResult::Success, *value};
    return {platform::RegistryResult::WrongType, 0};
}

platform::RegistryResult InMemoryRegistry::setDword(platform::RegistryHive hive, const QString& key,
                                                    const QString& name, std::uint32_t value) {
    if (failWrites)
        return platform::RegistryResult::AccessDenied;
    values[registryPath(hive, key, name)] = value;
    return platform::RegistryResult::Success;
}

void InMemoryRegistry::setText(const QString& key, const QString& name, const QString& value) {
    values[registryPath(platform::RegistryHive::CurrentUser, key, name)] = value;
}

bool FakeProperties::set(const QString& name, std::uint64_t value) {
    if (failing.count(name))
        return false;
    properties.insert(name, value);
    return true;
}

std::optional<std::uint64_t> FakeProperties::get(const QString& name) const {
    const auto it = properties.constFind(name);
    if (it == properties.constEnd())
        return std::nullopt;
    return *it;
}

bool FakeTray::add(QObject*, WindowMessageId, const QString& text) {
    ++adds;
    if (!available)
        return false;
    present = true;
    tip = text;
    return true;
}

int FakeTray::trackMenu(const std::vector<std::pair<int, QString>>& items) {
    menuItems.clear();
    for (const auto& item : items)
        menuItems.append(item.first == 0 ? QStringLiteral("-") : item.second);
    return menuChoice;
}

std::optional<QString> FakeProcessInfo::imagePathOf(pid_t pid) {
    const auto it = images.constFind(pid);
    if (it == images.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

std::int64_t FakeInstanceFinder::sendCopyData(const platform::InstanceRecord& target, std::uint32_t dwData,
                                              const QByteArray& bytes, std::chrono::milliseconds timeout) {
    sent.push_back({target.pid, dwData, bytes, timeout});
    return reply;
}

platform::RunAtLogin::Read FakeRunAtLogin::read() {
    std::lock_guard lock(m_mutex);
    if (m_failReads)
        return {Result::Failed, {}};
    if (!m_command)
        return {Result::NotFound, {}};
    return {Result::Success, *m_command};
}

platform::RunAtLogin::Result FakeRunAtLogin::write(const QString& command) {
    std::lock_guard lock(m_mutex);
    if (m_failWrites)
        return Result::Failed;
    m_command = command;
    return Result::Success;
}

platform::RunAtLogin::Result FakeRunAtLogin::remove() {
    std::lock_guard lock(m_mutex);
    if (m_failWrites)
        return Result::Failed;
    if (!m_command)
        return Result::NotFound;
    m_command.reset();
    return Result::Success;
}

void FakeRunAtLogin::store(std::optional<QString> command) {
    std::lock_guard lock(m_mutex);
    m_command = std::move(command);
}

std::optional<QString> FakeRunAtLogin::stored() const {
    std::lock_guard lock(m_mutex);
    return m_command;
}

void FakeRunAtLogin::failReads(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failReads = fail;
}

void FakeRunAtLogin::failWrites(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

platform::PackageServices::StartupTaskState FakePackages::startupTaskState(const QString&) {
    if (failTask)
        throw std::runtime_error("start-up task");
    return state.load();
}

platform::PackageServices::StartupTaskState FakePackages::requestEnableStartupTask(const QString&) {
    if (failTask)
        throw std::runtime_error("start-up task");
    state = afterEnable.load();
    return state.load();
}

void FakePackages::disableStartupTask(const QString&) {
    if (failTask)
        throw std::runtime_error("start-up task");
    state = StartupTaskState::Disabled;
}

} // namespace dadav::host::test
