// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/update_wiring.h"

#include "host/host_window.h"
#include "host/link_rules.h"
#include "host/winsparkle_shim/winsparkle_shim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>

#ifndef DADAV_UPDATE_SITE_URL
#define DADAV_UPDATE_SITE_URL ""
#endif
#ifndef DADAV_UPDATE_PUBLIC_KEY
#define DADAV_UPDATE_PUBLIC_KEY ""
#endif

namespace dadav::host {

namespace {

using platform::RegistryHive;
using platform::RegistryResult;

// Used both for reading the settings directly and for the path given to the framework, so the two
// must go on naming the same place.
const QString kRegistryBase = QStringLiteral("Software\\Dunmarrow, LLC\\DADAV\\WinSparkle");
const QString kFeedPath = QStringLiteral("/desktop/windows/appcast.xml");
const char* const kRehearsalVariable = "DADAV_UPDATE_REHEARSAL_ID";

// A message for the main window, carried to the UI thread; a send waits for `handled`.
struct SendDone {
    // Shared by the sender and the event. Whichever of them finishes last frees it, so a sender
    // that gave up waiting leaves nothing dangling for the UI thread.
    std::mutex mutex;
    std::condition_variable wake;
    bool handled = false;
};

class MailboxEvent final : public QEvent {
public:
    static QEvent::Type eventType() {
        // Registered once, on first use. The initialisation of a local static is thread-safe, so
        // the posting thread and the UI thread agree on the number.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    MailboxEvent(WindowMessageId message, std::uint64_t generation, std::shared_ptr<SendDone> done)
        : QEvent(eventType())
        , message(message)
        , generation(generation)
        , done(std::move(done)) {}
    const WindowMessageId message;
    const std::uint64_t generation;
    const std::shared_ptr<SendDone> done;
};

// Lives on the UI thread from configuration to clean-up, so the framework's thread always posts
// to a live object; it hands each message to the main window while that still exists.
class UpdateMailbox final : public QObject {
public:
    explicit UpdateMailbox(QWidget* window)
        : m_window(window) {}

    bool event(QEvent* event) override {
        if (event->type() != MailboxEvent::eventType())
            return QObject::event(event);
        const auto* mail = static_cast<MailboxEvent*>(event);
        if (m_window) {
            // The generation travels in the WParam, so the window can ask with it whether this
            // round is still the current one.
            HostMessageEvent message(mail->message, static_cast<WParam>(mail->generation), 0);
            // Delivered directly, so the window has finished with the message before `handled` is
            // set below.
            QCoreApplication::sendEvent(m_window, &message);
        }
        // Done even when the window is gone; otherwise the sender would wait for its whole time
        // limit.
        if (mail->done) {
            std::lock_guard lock(mail->done->mutex);
            mail->done->handled = true;
            mail->done->wake.notify_all();
        }
        return true;
    }

private:
    QPointer<QWidget> m_window;
};

// `lock` guards `state` and `generation`, and `wake` reports changes to either. `window` and
// `active` are atomic. The feed, path and services are written during configuration before
// `window` is published, so the callbacks can read the services without the lock.
struct HandOver {
    std::mutex lock;
    std::condition_variable wake;
    UpdateState state = UpdateState::Idle;
    std::uint64_t generation = 0;
    std::atomic<UpdateMailbox*> window{nullptr};
    std::atomic<bool> active{false};
    QString feed;
    QString registryPath;
    UpdateServices services;
};

HandOver& handOver() {
    static HandOver instance;
    return instance;
}

bool postToWindow(WindowMessageId message, std::uint64_t generation) {
    // Null before configuration and after clean-up, in which case the message is dropped and the
    // caller is told so.
    UpdateMailbox* mailbox = handOver().window.load();
    if (!mailbox)
        return false;
    QCoreApplication::postEvent(mailbox, new MailboxEvent(message, generation, nullptr));
    return true;
}

// Waits for the window's handling at most `limit`; a message not handled by then stays queued,
// which is the post that follows a failed send.
void sendToWindow(WindowMessageId message, std::uint64_t generation, std::chrono::milliseconds limit) {
    UpdateMailbox* mailbox = handOver().window.load();
    if (!mailbox)
        return;
    auto done = std::make_shared<SendDone>();
    QCoreApplication::postEvent(mailbox, new MailboxEvent(message, generation, done));
    std::unique_lock lock(done->mutex);
    // The condition covers a message handled before the wait began as well as a wake-up without
    // cause. The caller is not told whether the time ran out.
    done->wake.wait_for(lock, limit, [&done] { return done->handled; });
}

// Accepts exactly 32 characters of 0-9 and a-f. The id becomes part of a web address and of a
// registry path, so this also keeps out slashes, backslashes and dots; capital letters are
// refused.
bool isRehearsalId(const QString& id) {
    if (id.size() != 32)
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// The "=" used for padding is not a letter here, because the caller checks it by its position.
bool isBase64Letter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+' ||
           u == u'/';
}

// `Undetermined` is kept apart from `Absent`, so that a failed read is not taken as leave to write
// a default.
enum class SettingPresence { Absent, Present, Undetermined };

SettingPresence readCheckForUpdatesSetting(platform::Registry& registry, RegistryHive hive) {
    switch (registry.getDword(hive, kRegistryBase, QStringLiteral("CheckForUpdates")).result) {
    case RegistryResult::FileNotFound:
    case RegistryResult::PathNotFound:
        return SettingPresence::Absent;
    case RegistryResult::Success:
    // The value exists but is larger than asked for, which is enough to know that a setting is
    // there.
    case RegistryResult::MoreData:
    case RegistryResult::WrongType: // a value of any type is the framework's setting
        return SettingPresence::Present;
    case RegistryResult::AccessDenied:
        break;
    }
    return SettingPresence::Undetermined;
}

// Another copy of this executable with a main window, or one that cannot be examined.
bool anotherInstanceRunning() {
    // Answers true whenever it cannot find out. `canShutdownCallback` then refuses, so doubt stops
    // the update and not a running copy.
    const UpdateServices& services = handOver().services;
    if (!services.process || !services.finder)
        return true;
    const auto self = services.process->executablePath();
    if (!self)
        return true;
    const pid_t own = services.process->currentPid();
    for (const auto& record : services.finder->instances()) {
        if (record.pid == own)
            continue;
        // Any of three property names marks a main window: the one this build uses and two fixed
        // ones. Records without a mark are skipped before their process is examined.
        const bool marked = record.properties.contains(deepLinkPropertyName()) ||
                            record.properties.contains(QStringLiteral("DADAV.DeepLink.dadav-preview")) ||
                            record.properties.contains(QStringLiteral("DADAV.DeepLink.dadav-staging"));
        if (!marked)
            continue;
        const auto image = services.process->imagePathOf(record.pid);
        // A marked process whose path cannot be read counts as a copy of this one. Paths that
        // differ just in upper and lower case count as equal.
        if (!image || image->compare(*self, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

UpdateConfig builtInUpdateConfig() {
    return {QStringLiteral(DADAV_UPDATE_SITE_URL), QStringLiteral(DADAV_UPDATE_PUBLIC_KEY)};
}

bool isUsableFeedUrl(const QString& address) {
    const QString scheme = QStringLiteral("https://");
    if (!address.startsWith(scheme))
        return false;
    // These characters are refused anywhere in the address, so an accepted one has no query,
    // fragment, blank or backslash that could shift where the host ends.
    for (QChar c : address) {
        if (c == u'?' || c == u'#' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'"' ||
            c == u'\\')
            return false;
    }
    const qsizetype slash = address.indexOf(QLatin1Char('/'), scheme.size());
    if (slash < 0)
        return false;
    const QString authority = address.mid(scheme.size(), slash - scheme.size());
    if (authority.isEmpty() || authority.contains(QLatin1Char('@')))
        return false;
    // Cuts off a port: "a.example:8443" gives "a.example". A host without a dot, such as
    // "localhost", fails the next check, and so does a bracketed IPv6 address, which is cut at its
    // first colon.
    const QString hostName = authority.section(QLatin1Char(':'), 0, 0);
    if (!hostName.contains(QLatin1Char('.')) || hostName.startsWith(QLatin1Char('.')) ||
        hostName.endsWith(QLatin1Char('.')))
        return false;
    // The ending .invalid is reserved and never names a real host. The ending has 8 characters, so
    // "a.invalid" with 9 is caught here.
    if (hostName.size() > 8 && hostName.endsWith(QLatin1String(".invalid")))
        return false;
    return slash + 1 < address.size();
}

bool isUsableUpdateConfig(const UpdateConfig& config) {
    // Checked together with the path, which begins with a slash, so the site is given without one
    // at its end.
    if (!isUsableFeedUrl(config.site + kFeedPath))
        return false;
    const QString& key = config.publicKey;
    // The Base64 form of a 32-byte key: 256 bits at 6 bits a letter need 43 letters, and one "="
    // fills up to 44.
    if (key.size() != 44 || !key.endsWith(QLatin1Char('=')))
        return false;
    for (qsizetype i = 0; i < 43; ++i) {
        if (!isBase64Letter(key[i]))
            return false;
    }
    return key != QString(43, QLatin1Char('A')) + QLatin1Char('=');
}

std::optional<QString> selectAppcastUrl(const UpdateConfig& config,
                                        const std::optional<QString>& rehearsalId) {
    QString feed = config.site + kFeedPath;
    if (rehearsalId) {
        // A bad id gives no address at all. Falling back to the regular feed would turn a mistyped
        // rehearsal into a real update.
        if (!isRehearsalId(*rehearsalId))
            return std::nullopt;
        feed = config.site + QStringLiteral("/desktop/windows/rehearsals/") + *rehearsalId +
               QStringLiteral("/appcast.xml");
    }
    // Checked again because a rehearsal address differs from the one tested with the
    // configuration, and because callers may come here without that test.
    if (!isUsableFeedUrl(feed))
        return std::nullopt;
    return feed;
}

QString updateRegistryPath(const std::optional<QString>& rehearsalId) {
    // A rehearsal gets its own subkey, so its settings stay apart from the regular ones. The id is
    // not checked here; `configureUpdates` has already passed it through `selectAppcastUrl`.
    return rehearsalId ? kRegistryBase + QStringLiteral("\\Rehearsal\\") + *rehearsalId : kRegistryBase;
}

void configureUpdates(QWidget* window, bool packaged, const UpdateServices& services,
                      const UpdateConfig& config) {
    // Call this on the UI thread. The mailbox belongs to the thread that creates it, and that is
    // where the window's messages are delivered.
    HandOver& h = handOver();
    // Does nothing when updates are already active, so a second call cannot replace the mailbox or
    // the services in use.
    if (h.active.load() || packaged || !window)
        return;
    // The framework's own verdict on the key counts too: a result of 0 ends the set-up before a
    // feed is chosen.
    if (!isUsableUpdateConfig(config) ||
        win_sparkle_set_eddsa_public_key(config.publicKey.toLatin1().constData()) == 0)
        return;

    // A variable that is set but empty also asks for a rehearsal, and then fails the selection.
    std::optional<QString> rehearsal;
    if (qEnvironmentVariableIsSet(kRehearsalVariable))
        rehearsal = qEnvironmentVariable(kRehearsalVariable);
    const auto feed = selectAppcastUrl(config, rehearsal);
    if (!feed) {
        if (services.debug)
            services.debug->write(
                QStringLiteral("DADAV update rehearsal selection is invalid; updates are disabled.\n"));
        return;
    }

    win_sparkle_set_appcast_url(feed->toUtf8().constData());
    win_sparkle_set_app_details(u"Dunmarrow, LLC", u"DADAV", u"1.0.172");
    win_sparkle_set_app_build_version(u"222");
    // In seconds: 86400 is 24 * 60 * 60, one day.
    win_sparkle_set_update_check_interval(86400);
    {
        std::lock_guard lock(h.lock);
        // Starting a new generation makes numbers handed out before a restart of the updates
        // stale.
        ++h.generation;
        h.state = UpdateState::Idle;
        h.wake.notify_all();
    }
    win_sparkle_set_can_shutdown_callback(&canShutdownCallback);
    win_sparkle_set_shutdown_request_callback(&shutdownRequestCallback);
    const QString registryPath = updateRegistryPath(rehearsal);
    // Set before the automatic check is touched below, so that call already works with the right
    // path.
    win_sparkle_set_registry_path(registryPath.toUtf8().constData());
    // The default is set just when both hives are known to hold no setting. An existing choice of
    // any type, or a hive that cannot be read, is left alone, and rehearsals skip this step.
    if (!rehearsal && services.registry &&
        readCheckForUpdatesSetting(*services.registry, RegistryHive::LocalMachine) ==
            SettingPresence::Absent &&
        readCheckForUpdatesSetting(*services.registry, RegistryHive::CurrentUser) == SettingPresence::Absent)
        win_sparkle_set_automatic_check_for_updates(1);
    // Cancelling and dismissing end a round in the same way, so they share one callback.
    win_sparkle_set_update_cancelled_callback(&updateClosedCallback);
    win_sparkle_set_update_dismissed_callback(&updateClosedCallback);

    h.feed = *feed;
    h.registryPath = registryPath;
    h.services = services;
    // Published after the services are stored, because `canShutdownCallback` takes a mailbox that
    // is not null as the sign that it may read them.
    h.window.store(new UpdateMailbox(window));
    h.active.store(true);
    // Comes last: from here on the framework may call back from its own thread, so everything the
    // callbacks use has to be in place.
    win_sparkle_init();
}

void shutdownUpdates() {
    HandOver& h = handOver();
    // The exchange lets one call through; a second one, or one without configured updates, does
    // nothing.
    if (!h.active.exchange(false))
        return;
    {
        // Done before the clean-up, so that a `canShutdownCallback` still waiting for an answer
        // wakes and returns 0 instead of sitting out its time limit.
        std::lock_guard lock(h.lock);
        ++h.generation;
        h.state = UpdateState::Stopped;
        h.wake.notify_all();
    }
    // Must come before the mailbox is deleted, since the framework's thread may post to it until
    // then. Messages still queued for the mailbox are dropped with it.
    win_sparkle_cleanup();
    delete h.window.exchange(nullptr);
}

bool updatesActive() {
    return handOver().active.load();
}

void checkForUpdatesWithUi() {
    if (updatesActive())
        win_sparkle_check_update_with_ui();
}

bool isUpdateShutdownAsked(std::uint64_t generation) {
    HandOver& h = handOver();
    std::lock_guard lock(h.lock);
    // Number and state are compared under one lock, so a late message from an earlier round gets
    // false even while a newer round is asking.
    return h.generation == generation && h.state == UpdateState::Asking;
}

bool isUpdateClosing(std::uint64_t generation) {
    HandOver& h = handOver();
    std::lock_guard lock(h.lock);
    return h.generation == generation && h.state == UpdateState::Closing;
}

bool answerUpdateShutdown(std::uint64_t generation, bool allow) {
    HandOver& h = handOver();
    std::lock_guard lock(h.lock);
    // The first answer moves the state away from `Asking`, so a second one for the same generation
    // is refused, as is one that comes after the time limit.
    if (h.generation != generation || h.state != UpdateState::Asking)
        return false;
    // The generation stays the same. The waiting callback needs it unchanged to accept `MayClose`,
    // and the shutdown request that follows uses the same number.
    h.state = allow ? UpdateState::MayClose : UpdateState::Idle;
    h.wake.notify_all();
    return true;
}

void markUpdatesStopped() {
    HandOver& h = handOver();
    std::lock_guard lock(h.lock);
    // Like `shutdownUpdates`, this ends the current round and wakes its waiter, but the framework
    // and the mailbox stay as they are, so `shutdownUpdates` still has its work to do.
    ++h.generation;
    h.state = UpdateState::Stopped;
    h.wake.notify_all();
}

int canShutdownCallback() {
    HandOver& h = handOver();
    UpdateMailbox* mailbox = h.window.load();
    // Refuses on the UI thread, because the wait below would block the very thread that has to
    // answer.
    if (!mailbox || QThread::currentThread() == mailbox->thread() || anotherInstanceRunning())
        return 0;
    std::uint64_t g = 0;
    {
        std::lock_guard lock(h.lock);
        // One round at a time: a second request is refused while one is asking, allowed or
        // closing, and after updates have stopped.
        if (h.state != UpdateState::Idle)
            return 0;
        h.state = UpdateState::Asking;
        g = ++h.generation;
    }
    // The framework's own windows would be hidden here while the app is asked; on this platform it
    // shows none on its thread.
    if (!postToWindow(HostWindow::kUpdateCloseAskMessage, g)) {
        // The mailbox has gone since the check above. The lock was released for the post, so the
        // state may have changed, and `Closing` or `Stopped` must not be turned back into `Idle`.
        std::lock_guard lock(h.lock);
        if (h.state != UpdateState::Closing && h.state != UpdateState::Stopped) {
            h.state = UpdateState::Idle;
            ++h.generation;
            h.wake.notify_all();
        }
        return 0;
    }
    int result = 0;
    {
        std::unique_lock lock(h.lock);
        // Wakes on an answer, which changes the state, and on an ended round, which changes the
        // generation. The lock is free during the wait, so the UI thread can take it to answer.
        const bool changed = h.wake.wait_for(lock, h.services.answerWait, [&h, g] {
            return h.generation != g || h.state != UpdateState::Asking;
        });
        // Out of time. With g at 5 the generation becomes 6, so a late `answerUpdateShutdown(5,
        // true)` returns false and cannot allow a shutdown the framework was already refused.
        if (!changed) {
            h.state = UpdateState::Idle;
            ++h.generation;
            h.wake.notify_all();
        }
        // Both parts are needed: a changed generation means that the round was ended by something
        // else, whatever the state says now.
        result = h.generation == g && h.state == UpdateState::MayClose ? 1 : 0;
    }
    // Tells the window that round g is over, so a question still open for it can be dropped. After
    // a yes nothing is posted, as the shutdown request is to follow.
    if (result == 0)
        (void)postToWindow(HostWindow::kUpdateEndedMessage, g);
    return result;
}

void shutdownRequestCallback() {
    HandOver& h = handOver();
    std::uint64_t g = 0;
    {
        std::lock_guard lock(h.lock);
        // A request without a granted ask before it is ignored, so the app closes just when the
        // window has agreed.
        if (h.state != UpdateState::MayClose)
            return;
        h.state = UpdateState::Closing;
        // The number of the granted ask is kept and not raised, so `isUpdateClosing` recognises
        // the round the window agreed to.
        g = h.generation;
    }
    // Sent without the lock: the window's handling reads the hand-over under it.
    sendToWindow(HostWindow::kUpdateShutdownMessage, g, h.services.shutdownSendWait);
}

void updateClosedCallback() {
    HandOver& h = handOver();
    std::uint64_t g = 0;
    {
        std::lock_guard lock(h.lock);
        // Neither state may be undone here: the framework closing its own window must not call off
        // a shutdown under way or restart stopped updates.
        if (h.state == UpdateState::Closing || h.state == UpdateState::Stopped)
            return;
        // Read before it is raised, because the window knows the round by its old number. A
        // `canShutdownCallback` waiting in that round wakes, returns 0 and posts the same number
        // too, so the window can hear of one ending twice.
        g = h.generation;
        h.state = UpdateState::Idle;
        ++h.generation;
        h.wake.notify_all();
    }
    (void)postToWindow(HostWindow::kUpdateEndedMessage, g);
}

UpdateState updateState() {
    HandOver& h = handOver();
    std::lock_guard lock(h.lock);
    return h.state;
}

std::uint64_t updateGeneration() {
    HandOver& h = handOver();
    // Locks separately from `updateState`, so the results of the two calls may belong to different
    // moments. Code that needs both at once should use `isUpdateShutdownAsked` or
    // `isUpdateClosing`.
    std::lock_guard lock(h.lock);
    return h.generation;
}

} // namespace dadav::host
