// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_startup.h"

#include "engine/app_entry.h"
#include "engine/engine_project.h"
#include "host/host_window.h"
#include "host/link_rules.h"
#include "host/update_wiring.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sched.h>

namespace dadav::host {

namespace {

// Takes a launch from its raw arguments to the end of the message loop, and does slow loading
// early on side threads. runHost calls beginStartup, which takes a lock named after the executable
// path, decodes the arguments and offers a single link to a running copy. An exit code from there
// ends the program; otherwise the lock stays held until the main window has been created. The side
// threads are independent of that path, except that AppLibraryAhead's thread waits to be told
// whether the application object exists.
constexpr qsizetype kMaxArgumentUnits = 32767;
const QString kDrawingOption = QStringLiteral("--open-drawing");

bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Accepts the hyphenated 8-4-4-4-12 form of a UUID with a version digit from 1 to 8 at index 14
// and a variant digit of 8, 9, a or b at index 19. In 3F2504E0-4F89-41D3-9A0C-0305E82C3301 these
// are 4 and 9. The all-zero id is refused by its version.
bool isDrawingId(const QString& id) {
    if (id.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != QLatin1Char('-') : !isHex(id[i]))
            return false;
    }
    const char16_t version = id[14].unicode();
    const char16_t variant = id[19].unicode();
    return version >= u'1' && version <= u'8' &&
           (variant == u'8' || variant == u'9' || variant == u'a' || variant == u'b' || variant == u'A' ||
            variant == u'B');
}

void showBox(StartupServices& services, const QString& text) {
    services.boxes.information(QStringLiteral("DADAV"), text);
}

} // namespace

namespace {

// The processor is read here, on the calling thread, because the new thread could only ask for its
// own. With processors 0 to 3 allowed and the caller on 2, the work runs on 0, 1 or 3.
std::jthread startOffThisProcessor(std::function<void()> work) {
    const int mainProcessor = sched_getcpu();
    return std::jthread([mainProcessor, work = std::move(work)] {
        // A new thread starts on its parent's processor and shares it until the scheduler moves it,
        // which can take the whole of its work: Qt's connection to the display then waits behind it.
        cpu_set_t processors;
        CPU_ZERO(&processors);
        // sched_getcpu gives -1 on failure, which must not reach the CPU macros. The count must
        // exceed one because taking away the only allowed processor would leave an empty set. If
        // any test fails, the work still runs, just without the restriction.
        if (mainProcessor >= 0 && sched_getaffinity(0, sizeof processors, &processors) == 0 &&
            CPU_ISSET(mainProcessor, &processors) && CPU_COUNT(&processors) > 1) {
            CPU_CLR(mainProcessor, &processors);
            (void)sched_setaffinity(0, sizeof processors, &processors);
        }
        work();
    });
}

} // namespace

std::jthread readFontConfigurationAhead() {
    return startOffThisProcessor([] { (void)FcInit(); });
}

std::jthread connectSessionBusAhead() {
    return startOffThisProcessor([] { (void)QDBusConnection::sessionBus(); });
}

AppLibraryAhead::AppLibraryAhead(const QString& dataFolder) {
    // Where Qt will say the executable is, before there is an application to ask.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString path = engine::EngineProject::resolve(engine::EngineProject(dataFolder).appLibrary,
                                                        QFileInfo(executable).path());
    // The future is shared because std::function needs a copyable callable and a plain std::future
    // can only be moved. The path is worked out before the thread starts, so the thread touches no
    // member of this object.
    m_thread = startOffThisProcessor([path = QFile::encodeName(path),
                                      application = m_application.get_future().share()] {
        // No QLibrary, nor any other QObject, before the application exists: the first thread to
        // make one is the one Qt takes for the main thread. These are QLibrary's own flags, so that
        // the engine's load later finds this one. The handle is never closed, as no app library is.
        void* library = dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL);
        if (!library)
            return;
        if (auto ahead =
                reinterpret_cast<engine::PrepareAheadFunction>(dlsym(library, engine::kPrepareAheadSymbol)))
            ahead();
        // Blocks until applicationReady() or finish() sets the promise; false means that no
        // application came.
        if (!application.get())
            return;
        if (auto prepare = reinterpret_cast<engine::PrepareFunction>(dlsym(library, engine::kPrepareSymbol)))
            prepare();
    });
}

AppLibraryAhead::~AppLibraryAhead() {
    finish();
}

// A promise can be set only once and throws the second time, so m_told makes repeated calls, and a
// call after finish(), do nothing. The flag is not synchronized: call both methods from the same
// thread.
void AppLibraryAhead::applicationReady() {
    if (m_told)
        return;
    m_told = true;
    m_application.set_value(true);
}

void AppLibraryAhead::finish() {
    // The answer must come before the join, or the thread would wait for it in get() while this
    // one waits for the thread.
    if (!m_told) {
        m_told = true;
        m_application.set_value(false);
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::uint64_t startupPathHash(const QString& executablePath) {
    std::uint64_t hash = 14695981039346656037ull;
    const QString lower = executablePath.toLower();
    for (QChar unit : lower) {
        hash ^= unit.unicode();
        // Unsigned overflow is intended: the product is taken modulo 2^64. An empty path gives the
        // starting value unchanged.
        hash *= 1099511628211ull;
    }
    return hash;
}

// The hash keeps the name short and free of the path's slashes, and the lower-casing makes
// spellings of one path that differ only in case share a lock.
QString startupMutexName(const QString& executablePath) {
    return QStringLiteral("Local\\DADAV.Startup.") + QLatin1String(kLinkScheme) + QLatin1Char('.') +
           QString::number(startupPathHash(executablePath));
}

QString wideToUtf8(QStringView argument) {
    QStringView cut = argument.first(std::min(argument.size(), kMaxArgumentUnits));
    // Stateless makes an unfinished surrogate pair at the end an error instead of something kept
    // for a next call.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(cut);
    // A cut through a surrogate pair, or a lone surrogate, is not valid text.
    if (encoder.hasError())
        return QString();
    return QString::fromUtf8(bytes);
}

// An invalid argument becomes "" but keeps its place, so the checks on the number of arguments
// still see the true count.
QStringList collectLaunchArguments(const QList<QByteArray>& rawArguments) {
    QStringList arguments;
    for (const QByteArray& raw : rawArguments) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        arguments.append(decoder.hasError() ? QString() : wideToUtf8(text));
    }
    return arguments;
}

QString openDrawingArgumentsToLink(const QStringList& arguments, const QString& scheme) {
    QString id;
    const QString prefix = kDrawingOption + QLatin1Char('=');
    // The prefix is 15 bytes long, so a bare "--open-drawing=" falls through to the empty result.
    if (arguments.size() == 1 && arguments[0].toUtf8().size() > 15 && arguments[0].startsWith(prefix))
        id = arguments[0].mid(prefix.size());
    else if (arguments.size() == 2 && arguments[0] == kDrawingOption)
        id = arguments[1];
    else
        return QString();
    if (!isDrawingId(id))
        return QString();
    return scheme + QStringLiteral("://desktop/cad/drawings/") + id.toLower();
}

// Looks for the first instance that has the deep-link property and runs from this same executable
// path, ignoring case. An instance whose path cannot be read is passed over.
int forwardLinkToRunningInstance(const QByteArray& link, platform::ProcessInfo& process,
                                 platform::InstanceFinder& finder) {
    const auto self = process.executablePath();
    if (!self)
        return -1;
    std::optional<platform::InstanceRecord> found;
    for (const auto& record : finder.instances()) {
        if (!record.properties.contains(deepLinkPropertyName()))
            continue;
        const auto image = process.imagePathOf(record.pid);
        if (!image || image->compare(*self, Qt::CaseInsensitive) != 0)
            continue;
        found = record;
        break;
    }
    if (!found)
        return 0;

    // The running copy answers at once whether or not its app listens yet (it keeps the link until
    // then), so the send's own limit is the only wait.
    QByteArray bytes = link;
    // The terminating zero is part of the message and counts in its length.
    bytes.append('\0');
    return finder.sendCopyData(*found, kLinkCopyDataId, bytes, std::chrono::milliseconds(3000)) == 1 ? 1 : -1;
}

StartupDecision beginStartup(const QList<QByteArray>& rawArguments, StartupServices& services) {
    const auto path = services.process.executablePath();
    // Without a path there is no name for the lock, so none is asked for and the launch ends as if
    // the lock could not be made.
    const auto locked = path ? services.lock.acquire(startupMutexName(*path), std::chrono::seconds(10))
                             : platform::StartupLock::Result::CannotCreate;
    if (locked != platform::StartupLock::Result::Owned) {
        showBox(services, kStartupBusyText);
        return {1, {}};
    }

    QStringList arguments = collectLaunchArguments(rawArguments);
    const QString drawing = openDrawingArgumentsToLink(arguments, QLatin1String(kLinkScheme));
    // From here a drawing request is treated like any other link, forwarding included.
    if (!drawing.isEmpty())
        arguments = QStringList{drawing};

    if (arguments.size() == 1) {
        const QByteArray argument = arguments[0].toUtf8();
        if (isSchemeLink(argument)) {
            const int forwarded = forwardLinkToRunningInstance(argument, services.process, services.finder);
            if (forwarded == 1) {
                services.lock.release();
                return {0, {}};
            }
            // The lock goes before the box is shown, so that other launches do not wait on it
            // meanwhile.
            if (forwarded == -1) {
                services.lock.release();
                showBox(services, kLinkBusyText);
                return {1, {}};
            }
        } else if (isKnownLinkScheme(argument)) {
            // A known scheme with a malformed link ends without a box and is not passed to the
            // app.
            services.lock.release();
            return {1, {}};
        }
    }
    // Also reached with a valid link when no copy runs: this copy then opens it itself.
    return {std::nullopt, arguments};
}

int runHost(const QList<QByteArray>& rawArguments, HostProgram& program) {
    StartupDecision decision = beginStartup(rawArguments, program.startup);
    if (decision.exitCode)
        return *decision.exitCode;
    platform::StartupLock& lock = program.startup.lock;

    const std::int32_t package = program.identity.currentPackageFullNameResult();
    // 15700 needs the explicit app id to be set, 122 goes on without it, and any other result ends
    // the start.
    if (package == 15700) {
        if (!program.identity.setExplicitAppUserModelId(kAppUserModelId)) {
            program.window.debug->write(
                QStringLiteral("DADAV could not initialize its Windows app identity.\n"));
            lock.release();
            return 1;
        }
    } else if (package != 122) {
        program.window.debug->write(QStringLiteral("DADAV could not determine its package identity.\n"));
        lock.release();
        return 1;
    }

    engine::EngineProject project(program.dataFolder);
    project.arguments = std::move(decision.arguments);
    project.uiThreadPolicy = 2;

    auto window = std::make_unique<HostWindow>(program.window, project);
    program.connectCopyData([&window](const engine::CopyData& data) -> std::int64_t {
        return window ? window->dispatch(kWmCopyData, 0, reinterpret_cast<LParam>(&data)) : 0;
    });
    if (!window->createNativeWindow(QStringLiteral("DADAV"), QPoint(10, 10), QSize(1280, 720), false)) {
        window.reset();
        lock.release();
        return 1;
    }
    window->setQuitWhenDestroyed(true);
    // A second launch waits for this lock for up to ten seconds, so its search for a running copy
    // comes after this window was created.
    lock.release();
    configureUpdates(window->nativeHandle(), package == 122,
                     UpdateServices{program.window.registry, program.window.debug, &program.startup.process,
                                    &program.startup.finder});

    program.runMessageLoop();

    // Updates were given the window's native handle, so they stop before the window is destroyed.
    shutdownUpdates();

    // The handle is already null when the window was destroyed during the loop.
    if (window->nativeHandle())
        window->destroyNativeWindow();
    // The listener refers to the local window pointer, so it is replaced before that pointer is
    // reset and goes out of scope.
    program.connectCopyData({});
    window.reset();
    return 0;
}

} // namespace dadav::host
