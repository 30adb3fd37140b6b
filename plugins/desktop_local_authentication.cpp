// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/desktop_local_authentication.h"

#include "core/platform/dbus_call.h"
#include "plugins/fprint_verify_status.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QMap>
#include <QVariantMap>

#include <climits>
#include <exception>
#include <utility>

namespace dadav {

namespace {

// Confirms the member over the system bus, first through polkit and then through fprintd. Both
// public questions go through checkAuthorization(), which reduces polkit's reply to one of four
// answers; enrolledReader() is asked only when that answer leaves the matter open. A fingerprint
// check claims the reader, subscribes to its status signal, starts the scan, waits for a result or
// the time limit, then stops and releases, in that order. FprintVerifyStatus turns the signal into
// a future that the waiting coroutine can await.
Q_LOGGING_CATEGORY(lcLocalAuth, "dadav.platform.local_auth")

const QString kPolkitService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPolkitPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kPolkitInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
constexpr uint kAllowUserInteraction = 0x1;

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kFprintManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kFprintManager = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kFprintDevice = QStringLiteral("net.reactivated.Fprint.Device");
// fprintd's name for the member who calls.
const QString kCallingUser;

// An invalid message counts as an error too, not just an explicit error reply, so callers may read
// arguments only after this returns false.
bool isError(const QDBusMessage& reply) {
    return reply.type() != QDBusMessage::ReplyMessage;
}

// Some errors carry only a name, so the name stands in when the message text is empty.
QString errorText(const QDBusMessage& reply) {
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

// The parameters are taken by value because a coroutine keeps its own copies across a suspension;
// references to a caller's temporaries could dangle.
QCoro::Task<QDBusMessage> callDevice(QDBusConnection bus, QString device, QString method,
                                     QVariantList arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kFprintService, device, kFprintDevice, method);
    call.setArguments(arguments);
    co_return co_await callDbus(std::move(bus), std::move(call));
}

} // namespace

DesktopLocalAuthentication::DesktopLocalAuthentication(QDBusConnection systemBus, Clock& clock,
                                                       Options options)
    : m_bus(std::move(systemBus))
    , m_clock(clock)
    , m_options(std::move(options)) {}

DesktopLocalAuthentication::DesktopLocalAuthentication(QDBusConnection systemBus, Clock& clock)
    : DesktopLocalAuthentication(std::move(systemBus), clock, Options{}) {}

// m_bus stays empty here and bus() fills it at first use, so constructing the object opens no
// connection.
DesktopLocalAuthentication::DesktopLocalAuthentication(Clock& clock)
    : m_clock(clock) {}

QDBusConnection DesktopLocalAuthentication::bus() {
    if (!m_bus)
        m_bus = QDBusConnection::systemBus();
    return *m_bus;
}

QCoro::Task<bool> DesktopLocalAuthentication::isDeviceSupported() {
    if (!bus().isConnected())
        co_return false;
    // Asked without the interaction flag, so finding out never opens a dialog. NoPrompt here means
    // polkit would have to ask, which counts as available; Refused and Unusable still leave the
    // reader to be tried.
    const PolkitAnswer polkit = co_await checkAuthorization(false);
    if (polkit == PolkitAnswer::Confirmed || polkit == PolkitAnswer::NoPrompt)
        co_return true;
    co_return (co_await enrolledReader()).has_value();
}

QCoro::Task<bool> DesktopLocalAuthentication::authenticate(QString) {
    if (!bus().isConnected())
        throw LocalAuthenticationError(kNoLocalAuthentication.toStdString());
    // Refused ends the attempt without trying the reader, so a dismissed dialog or a wrong
    // password is not followed by a second prompt. Only answers that mean nobody was asked fall
    // through to the fingerprint.
    switch (co_await checkAuthorization(true)) {
    case PolkitAnswer::Confirmed:
        co_return true;
    case PolkitAnswer::Refused:
        co_return false;
    case PolkitAnswer::NoPrompt:
    case PolkitAnswer::Unusable:
        break;
    }
    // No agent in this session, or no policy installed: the reader is the one way left.
    const std::optional<QString> reader = co_await enrolledReader();
    if (!reader)
        throw LocalAuthenticationError(kNoLocalAuthentication.toStdString());
    co_return co_await verifyFingerprint(*reader);
}

QCoro::Task<DesktopLocalAuthentication::PolkitAnswer>
DesktopLocalAuthentication::checkAuthorization(bool interactive) {
    // The caller's own bus name as the subject: polkit resolves it to this process and its session,
    // with none of the races of naming a process id.
    QDBusArgument subject;
    // Built by hand to match polkit's subject type, (sa{sv}): a kind and a map of its properties.
    // The name is this connection's unique bus name, so the call below has to go out on the same
    // connection.
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name")
            << QVariantMap{{QStringLiteral("name"), bus().baseService()}};
    subject.endStructure();
    QDBusArgument details;
    // The map has no entries, so its key and value types must be declared for it to be marshalled
    // as a{ss}.
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();

    QDBusMessage call = QDBusMessage::createMethodCall(kPolkitService, kPolkitPath, kPolkitInterface,
                                                       QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(subject) << m_options.action << QVariant::fromValue(details)
         << uint(interactive ? kAllowUserInteraction : 0) << QString();
    // The agent's dialog stays up until the member answers it.
    const QDBusMessage reply = co_await callDbus(bus(), std::move(call), interactive ? INT_MAX : -1);
    if (isError(reply) || reply.arguments().isEmpty()) {
        qCInfo(lcLocalAuth) << "polkit cannot confirm the member:" << errorText(reply);
        co_return PolkitAnswer::Unusable;
    }
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    // The signature is compared before anything is extracted, because reading a QDBusArgument with
    // the wrong types would leave the values below meaningless. An unexpected shape becomes
    // Unusable, never a grant.
    if (result.currentSignature() != QLatin1String("(bba{ss})")) {
        qCWarning(lcLocalAuth) << "polkit answered" << result.currentSignature();
        co_return PolkitAnswer::Unusable;
    }
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> resultDetails;
    result.beginStructure();
    result >> authorized >> challenge >> resultDetails;
    result.endStructure();
    if (authorized)
        co_return PolkitAnswer::Confirmed;
    // Asked to prompt, a challenge means no agent could: nobody was asked. Without the flag it means
    // a prompt would be shown.
    if (challenge)
        co_return PolkitAnswer::NoPrompt;
    co_return PolkitAnswer::Refused;
}

// Every failure on the way (no fprintd, no reader, no finger enrolled) gives nullopt, since to the
// callers they all mean the same: this way is closed. The reader is not claimed here.
QCoro::Task<std::optional<QString>> DesktopLocalAuthentication::enrolledReader() {
    const QDBusMessage found = co_await callDbus(
        bus(), QDBusMessage::createMethodCall(kFprintService, kFprintManagerPath, kFprintManager,
                                              QStringLiteral("GetDefaultDevice")));
    if (isError(found) || found.arguments().isEmpty())
        co_return std::nullopt;
    const QString device = found.arguments().constFirst().value<QDBusObjectPath>().path();
    if (device.isEmpty())
        co_return std::nullopt;
    // No finger enrolled answers the error NoEnrolledPrints.
    const QDBusMessage fingers =
        co_await callDevice(bus(), device, QStringLiteral("ListEnrolledFingers"), {kCallingUser});
    if (isError(fingers) || fingers.arguments().isEmpty() ||
        fingers.arguments().constFirst().toStringList().isEmpty())
        co_return std::nullopt;
    co_return device;
}

QCoro::Task<bool> DesktopLocalAuthentication::verifyFingerprint(QString device) {
    // A failed claim throws straight away, as there is nothing to release yet. Past this point
    // errors are stored in `failure` instead, so that Release is still reached.
    const QDBusMessage claimed = co_await callDevice(bus(), device, QStringLiteral("Claim"), {kCallingUser});
    if (isError(claimed))
        throw LocalAuthenticationError("The fingerprint reader is busy: " + errorText(claimed).toStdString());

    // Listening before the start, so that a quick finger is not missed.
    FprintVerifyStatus status(bus(), device);
    // Stays empty when the time limit passes, which is read as not confirmed further down.
    QString result;
    std::exception_ptr failure;
    if (!status.isListening()) {
        failure = std::make_exception_ptr(LocalAuthenticationError("The fingerprint reader cannot be heard"));
    } else {
        const QDBusMessage started =
            co_await callDevice(bus(), device, QStringLiteral("VerifyStart"), {QStringLiteral("any")});
        if (isError(started)) {
            failure = std::make_exception_ptr(LocalAuthenticationError(
                "The fingerprint reader did not start: " + errorText(started).toStdString()));
        } else {
            // True when the limit ran out before the reader gave its final status. The result is
            // awaited only in the other case, where it has already settled.
            const bool timedOut =
                co_await m_clock.sleepUnless(m_options.fingerprintLimit, whenSettled(status.result()));
            if (!timedOut)
                result = co_await status.result();
            // Every start is stopped, finished or not, or the reader stays busy for the next one.
            (void)co_await callDevice(bus(), device, QStringLiteral("VerifyStop"));
        }
    }
    (void)co_await callDevice(bus(), device, QStringLiteral("Release"));
    // Rethrown only now that the reader has been released; thrown earlier, it would leave the
    // device claimed.
    if (failure)
        std::rethrow_exception(failure);
    // A match confirms, and a timeout or a finger that does not match is a plain no. Any other
    // final status, such as verify-disconnected, is a fault of the reader and is thrown with its
    // name.
    if (result == QLatin1String("verify-match"))
        co_return true;
    if (result.isEmpty() || result == QLatin1String("verify-no-match"))
        co_return false;
    throw LocalAuthenticationError("The fingerprint reader failed: " + result.toStdString());
}

FprintVerifyStatus::FprintVerifyStatus(QDBusConnection bus, const QString& device)
    : m_bus(std::move(bus))
    , m_device(device) {
    // Whether the subscription succeeded is kept, both for isListening() and so that the
    // destructor undoes only a connection that was made.
    m_listening = m_bus.connect(kFprintService, m_device, kFprintDevice, QStringLiteral("VerifyStatus"), this,
                                SLOT(onVerifyStatus(QString, bool)));
}

FprintVerifyStatus::~FprintVerifyStatus() {
    if (m_listening)
        m_bus.disconnect(kFprintService, m_device, kFprintDevice, QStringLiteral("VerifyStatus"), this,
                         SLOT(onVerifyStatus(QString, bool)));
}

// Only the first final status counts; the isCompleted() check keeps a later signal from completing
// the same future twice.
void FprintVerifyStatus::onVerifyStatus(const QString& result, bool done) {
    // Not done: a scan to try again (too short, off centre); the reader keeps waiting.
    if (done && !m_done.isCompleted())
        m_done.complete(result);
}

const Provider<std::shared_ptr<LocalAuthentication>> localAuthenticationProvider(
    [](Ref&) -> std::shared_ptr<LocalAuthentication> {
        return std::make_shared<DesktopLocalAuthentication>(Clock::system());
    },
    {.name = "localAuthenticationProvider"});

} // namespace dadav
