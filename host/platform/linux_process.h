// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

namespace dadav::host::platform {

// The per-user runtime folder: $XDG_RUNTIME_DIR, else /tmp/dadav-<uid>, created 0700 and accepted
// only when it is ours and closed to others. Nothing when neither is usable.
[[nodiscard]] std::optional<QString> runtimeDirectory();

// A folder inside the runtime folder, created 0700 and checked like it.
[[nodiscard]] std::optional<QString> privateFolder(const QString& path);

// /proc/self/exe and /proc/<pid>/exe.
class LinuxProcessInfo final : public ProcessInfo {
public:
    [[nodiscard]] std::optional<QString> executablePath() override;
    [[nodiscard]] std::optional<QString> imagePathOf(pid_t pid) override;
    [[nodiscard]] bool isAlive(pid_t pid) override;
    [[nodiscard]] pid_t currentPid() override;
};

// A lock file <runtime>/<name>.lock held with flock, polled every 50 ms. A holder that dies
// releases it, which is the abandoned case and counts as owned.
class FlockStartupLock final : public StartupLock {
public:
    ~FlockStartupLock() override;
    [[nodiscard]] Result acquire(const QString& name, std::chrono::milliseconds timeout) override;
    void release() override;

private:
    int m_fd = -1;
};

} // namespace dadav::host::platform
