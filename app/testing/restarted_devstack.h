// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/backend_config.h"
#include "testing/temp_dir.h"

#include <QProcess>
#include <QString>

namespace dadav::test {

// The local backend as a member meets it after a restart under a new signing secret: a second
// server over the same database (DADAV_DEVSTACK_PG), with a secret, an anonymous key and sessions of
// its own, so that no token or refresh token of the running one is good here. Needs
// DADAV_DEVSTACK_BIN, which the test's build sets; stopped when the object goes.
class RestartedDevstack final {
public:
    RestartedDevstack();
    ~RestartedDevstack();
    RestartedDevstack(const RestartedDevstack&) = delete;
    RestartedDevstack& operator=(const RestartedDevstack&) = delete;

    // Empty once it answers; otherwise why it does not.
    [[nodiscard]] const QString& failure() const { return m_failure; }
    // Its address and anonymous key.
    [[nodiscard]] const BackendConfig& config() const { return m_config; }

private:
    TempDir m_state;
    QProcess m_server;
    BackendConfig m_config;
    QString m_failure;
};

} // namespace dadav::test
