// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testing/private_bus.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace dadav::test {

// One answer of polkit's CheckAuthorization: a result, or a D-Bus error.
struct PolkitResult {
    bool authorized = false;
    bool challenge = false;
    bool dismissed = false;
    QString error;
};

// Without interaction: a prompt would be shown. With it: no agent could show one.
inline const PolkitResult kPolkitChallenge{.challenge = true};
// What polkit answers for an action whose policy is not installed.
inline const PolkitResult kPolkitNotRegistered{.error =
                                                   QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed")};

struct PolkitCall {
    QString subjectKind;
    QString subjectName;
    QString action;
    uint flags = 0;
};

// The polkit authority: CheckAuthorization answers `check` without interaction and `prompt` with
// it, and records each call.
class ScriptedPolkitAuthority final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

    PolkitResult check = kPolkitChallenge;
    PolkitResult prompt;
    std::vector<PolkitCall> calls;
};

inline const QString kScriptedFprintDevice = QStringLiteral("/net/reactivated/Fprint/Device/0");

// fprintd with one reader: its enrolled fingers, what Claim answers, and the VerifyStatus signals
// sent after VerifyStart (none: the reader waits for a finger). Each call is recorded as its
// method and first argument ("VerifyStart any").
class ScriptedFprint final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

    QStringList fingers{QStringLiteral("right-index-finger")};
    QString claimError;
    std::vector<std::pair<QString, bool>> statuses{{QStringLiteral("verify-match"), true}};
    QStringList calls;
};

// A private system bus with the services a test asks for, and the app's connection to it.
class ScriptedSystemBus {
public:
    ScriptedSystemBus();

    [[nodiscard]] bool isUp() const { return bus.isUp(); }
    // Each answers whether the service now has its name on the bus.
    [[nodiscard]] bool serveAuthority();
    [[nodiscard]] bool serveFprint();

    // The services outlive the bus, which takes their registrations with it.
    ScriptedPolkitAuthority authority;
    ScriptedFprint fprint;
    PrivateBus bus;
    QDBusConnection app;
    QDBusConnection services;
};

} // namespace dadav::test
