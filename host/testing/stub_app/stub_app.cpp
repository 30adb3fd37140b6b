// SPDX-License-Identifier: GPL-3.0-or-later
// A small app library for host tests: it exports both entry points, shows a root widget and
// answers channel calls so that tests can see what crossed the engine.
#include "engine/app_entry.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace dadav::engine;

namespace {

// Used in both directions: the app asks for the initial link on it, and the host sends later links
// on it.
const QString kDeepLinkChannel = QStringLiteral("dadav.plugins/deep_link");

// The preparation state is atomic because preparing ahead need not happen on the window's thread,
// while tests read the results from their own.
std::atomic<int> g_preparations{0};
std::atomic<int> g_preparationsAhead{0};
std::atomic<bool> g_preparedOnWindowThread{false};
std::atomic<bool> g_preparedAfterAhead{false};
std::atomic<int> g_steps{0}; // preparations of either kind, in order
std::atomic<int> g_lastAheadStep{0};

QString responseKind(MethodResponse::Kind kind) {
    switch (kind) {
    case MethodResponse::Kind::Success:
        return QStringLiteral("success");
    case MethodResponse::Kind::Error:
        return QStringLiteral("error");
    // Leaves the switch for the shared return below, which also gives a defined text for a value
    // outside the three kinds.
    case MethodResponse::Kind::NotImplemented:
        break;
    }
    return QStringLiteral("notImplemented");
}

// Puts all four entries into the map whatever the kind is, so a test can read any of them without
// first checking that it exists.
EncodableValue describe(const MethodResponse& response) {
    return EncodableMap{
        {QStringLiteral("kind"), EncodableValue(responseKind(response.kind))},
        {QStringLiteral("value"), response.value},
        {QStringLiteral("code"), EncodableValue(response.errorCode)},
        {QStringLiteral("message"), EncodableValue(response.errorMessage)},
    };
}

// The app side of one engine. Its handlers capture `this`, and it holds the engine by reference,
// so the engine must outlive it and the instance must stay at one address once `start` has run.
class StubInstance final : public QObject {
public:
    explicit StubInstance(EngineHandle& engine)
        : m_engine(engine) {}

    void log(const QString& line) {
        m_log.append(line);
        const QString path = qEnvironmentVariable("DADAV_STUB_LOG");
        // The line is already in memory here, so the "log" call of the control channel works
        // without a log file.
        if (path.isEmpty())
            return;
        // Opened for each line and closed when this call ends, so another process can read the
        // line at once. Appending lets several engines share one file; the entry point at the
        // start tells them apart, as in "main: ready success".
        QFile file(path);
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write((m_engine.entryPoint() + QStringLiteral(": ") + line + QLatin1Char('\n')).toUtf8());
    }

    void start() {
        BinaryMessenger& messenger = m_engine.messenger();
        log(QStringLiteral("args ") + m_engine.arguments().join(QLatin1Char('|')));

        // The channel object is a temporary that ends with this statement. The handler has to live
        // on in the messenger, which is why nothing here keeps the channel.
        MethodChannel(messenger, QStringLiteral("dadav.stub/echo"))
            .setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                // Gives the arguments back unchanged, so a test can see whether a value survives
                // the way in and out.
                result->success(call.arguments);
            });
        // invoke {channel, method, arguments}: calls the host and answers with what it said.
        MethodChannel(messenger, QStringLiteral("dadav.stub/control"))
            .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                // Handled before the arguments are looked at, because this call needs none.
                if (call.method == QLatin1String("log")) {
                    EncodableList lines;
                    for (const QString& line : m_log)
                        lines.emplace_back(line);
                    result->success(lines);
                    return;
                }
                // Null when the arguments are not a map; an "invoke" without one is then answered
                // as not implemented.
                const auto* args = call.arguments.get<EncodableMap>();
                if (call.method != QLatin1String("invoke") || !args) {
                    result->notImplemented();
                    return;
                }
                // A missing entry and one that is not text both give an empty string, so a badly
                // formed request still goes out, with an empty channel or method name.
                const auto text = [&](const char* key) {
                    const auto it = args->find(QString::fromLatin1(key));
                    const QString* value = it == args->end() ? nullptr : it->second.get<QString>();
                    return value ? *value : QString();
                };
                const auto argument = args->find(QStringLiteral("arguments"));
                // Shared because the reply comes later through a callback, and a lambda that holds
                // a unique_ptr could not be copied. It also keeps the result alive until the host
                // has answered.
                std::shared_ptr<MethodResult> pending(std::move(result));
                // The caller gets a success in every case the host answers. An error or a missing
                // method on the host's side is found in the "kind" entry of the described
                // response.
                MethodChannel(m_engine.messenger(), text("channel"))
                    .invokeMethod(
                        text("method"), argument == args->end() ? EncodableValue() : argument->second,
                        [pending](const MethodResponse& response) { pending->success(describe(response)); });
            });
        // closeAnswer {answer}: how later requestClose calls are answered: "yes", "no", "text" (the
        // text "true"), "error", or "hold" to keep them until release {index, answer}.
        MethodChannel(messenger, QStringLiteral("dadav.stub/close"))
            .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                const auto* args = call.arguments.get<EncodableMap>();
                // Works without an argument map too, since "held" is called without one.
                const auto text = [args](const char* key) -> QString {
                    if (!args)
                        return {};
                    const auto it = args->find(QString::fromLatin1(key));
                    const QString* value = it == args->end() ? nullptr : it->second.get<QString>();
                    return value ? *value : QString();
                };
                if (call.method == QLatin1String("closeAnswer")) {
                    // Stored unchecked. A text that `answerClose` does not know, including an
                    // empty one, later counts as "yes".
                    m_closeAnswer = text("answer");
                    result->success();
                } else if (call.method == QLatin1String("release")) {
                    // The index travels as text: "1" names the second held request. Text that is
                    // not a number gives 0, the first one.
                    const auto index = text("index").toUInt();
                    // The entry stays in the list after its release, so the indexes of the others
                    // do not shift. The returned count includes it: two held and one released
                    // still gives 2.
                    if (index < m_heldCloses.size() && m_heldCloses[index])
                        answerClose(*m_heldCloses[index], text("answer"));
                    result->success(EncodableValue(static_cast<std::int32_t>(m_heldCloses.size())));
                } else if (call.method == QLatin1String("held")) {
                    result->success(EncodableValue(static_cast<std::int32_t>(m_heldCloses.size())));
                } else {
                    result->notImplemented();
                }
            });
        MethodChannel(messenger, QStringLiteral("app.dadav/desktop_close"))
            .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                // Logged before answering, so a test can see that the request arrived even while
                // it is being held.
                log(QStringLiteral("host called ") + call.method);
                // Holding moves the result away unanswered, so the host goes on waiting and its
                // time limits can be tested.
                if (m_closeAnswer == QLatin1String("hold"))
                    m_heldCloses.push_back(std::move(result));
                else
                    answerClose(*result, m_closeAnswer);
            });
        MethodChannel(messenger, QStringLiteral("app.dadav/desktop_window"))
            .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                log(QStringLiteral("host called ") + call.method);
                result->success();
            });
        // Other entry points stop here. They have the handlers above, but they ask for no link and
        // never say that they are ready.
        if (m_engine.entryPoint() != QLatin1String("main"))
            return;

        // Set before the initial link is asked for, so that a link sent by the host in the
        // meantime finds a receiver.
        MethodChannel(messenger, kDeepLinkChannel)
            .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                if (const auto* link = call.arguments.get<QString>())
                    log(QStringLiteral("link ") + *link);
                result->success();
            });
        // Starts a chain in which each step waits for the reply to the one before: the initial
        // link, then "ready", then the scripted background calls.
        MethodChannel(messenger, kDeepLinkChannel)
            .invokeMethod(QStringLiteral("getInitialLink"), {}, [this](const MethodResponse& response) {
                const auto* link = response.value.get<QString>();
                log(QStringLiteral("initial link ") + (link ? *link : QStringLiteral("none")));
                // DADAV_STUB_NO_READY: never says ready, as an app that cannot start; with
                // DADAV_STUB_READY_WHEN it says so once that file exists, as one still starting.
                if (qEnvironmentVariableIsSet("DADAV_STUB_NO_READY"))
                    return;
                const QString trigger = qEnvironmentVariable("DADAV_STUB_READY_WHEN");
                if (trigger.isEmpty()) {
                    sayReady();
                    return;
                }
                // A child of this instance, so the timer ends with it and cannot fire into a
                // destroyed object.
                auto* poll = new QTimer(this);
                connect(poll, &QTimer::timeout, this, [this, poll, trigger] {
                    if (!QFile::exists(trigger))
                        return;
                    // Stopped before saying ready, so "ready" is sent once even though the file
                    // stays in place.
                    poll->stop();
                    sayReady();
                });
                poll->start(20);
            });
    }

private:
    void sayReady() {
        MethodChannel(m_engine.messenger(), QStringLiteral("app.dadav/deep_links"))
            .invokeMethod(QStringLiteral("ready"), {}, [this](const MethodResponse& ready) {
                // Logs just the kind of the reply. The background calls follow whatever it was, so
                // they can also be tried against a host that refused "ready".
                log(QStringLiteral("ready ") + responseKind(ready.kind));
                // DADAV_STUB_CALLS: "method[:true|false];..." on the background channel, in turn.
                callBackground(
                    qEnvironmentVariable("DADAV_STUB_CALLS").split(QLatin1Char(';'), Qt::SkipEmptyParts));
            });
    }

    // Takes the first call off its own copy of the list and passes the rest to the reply's
    // callback. Calls therefore never overlap, and one that is not answered holds back those after
    // it.
    void callBackground(QStringList calls) {
        if (calls.isEmpty())
            return;
        const QStringList parts = calls.takeFirst().split(QLatin1Char(':'));
        const QString method = parts.value(0);
        EncodableValue argument;
        // "name:true" sends true, "name:" with any other text sends false, and "name" alone sends
        // an empty value. With "a:true;b", a gets true and, after its reply, b gets no argument.
        if (parts.size() > 1)
            argument = EncodableValue(parts[1] == QLatin1String("true"));
        MethodChannel(m_engine.messenger(), QStringLiteral("app.dadav/desktop_background"))
            .invokeMethod(method, argument, [this, method, calls](const MethodResponse& response) {
                // A reply without text is logged by its error code, which shows the reason for a
                // refused call.
                const QString* text = response.value.get<QString>();
                log(QStringLiteral("background ") + method + QLatin1Char(' ') +
                    (text ? *text : response.errorCode));
                callBackground(calls);
            });
    }

    // "text" sends the string "true" and not a boolean, so tests can check that the host looks at
    // the type. Anything not listed means yes.
    static void answerClose(MethodResult& result, const QString& answer) {
        if (answer == QLatin1String("no"))
            result.success(EncodableValue(false));
        else if (answer == QLatin1String("text"))
            result.success(EncodableValue(QStringLiteral("true")));
        else if (answer == QLatin1String("error"))
            result.error(QStringLiteral("busy"), QStringLiteral("Not now."));
        else
            result.success(EncodableValue(true));
    }

    EngineHandle& m_engine;
    QStringList m_log;
    QString m_closeAnswer = QStringLiteral("yes");
    std::vector<std::unique_ptr<MethodResult>> m_heldCloses;
};

// Shared by both entry points. Returns 0 on success; a return of 1 leaves the engine without a
// root widget or an instance.
int startStub(EngineHandle* engine) {
    if (qEnvironmentVariable("DADAV_STUB_FAIL_ENTRY") == engine->entryPoint())
        return 1;
    auto root = std::make_unique<QLabel>(engine->entryPoint() + QLatin1Char(' ') +
                                         engine->arguments().join(QLatin1Char(' ')));
    // A fixed name by which a test can find the widget in the window, whichever entry point made
    // it.
    root->setObjectName(QStringLiteral("stub-root"));
    engine->setRootWidget(std::move(root));
    auto instance = std::make_unique<StubInstance>(*engine);
    // Runs before the engine takes ownership. Moving the unique_ptr does not move the object, so
    // the `this` captured by the handlers stays valid.
    instance->start();
    engine->adoptInstance(std::move(instance));
    return 0;
}

} // namespace

DADAV_ENTRY_EXPORT void dadav_entry_prepareAhead() {
    ++g_preparationsAhead;
    // Both kinds of preparation take their number from the same counter, which makes their order
    // comparable.
    g_lastAheadStep = ++g_steps;
}

DADAV_ENTRY_EXPORT void dadav_entry_prepare() {
    // Needs an application object, since its thread is taken as the window's thread.
    g_preparedOnWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    // A preparation ahead that takes step 1, followed by this one with step 2, matches because 2 -
    // 1 is 1. A further call takes step 3 and does not match, because 3 - 1 is 2.
    g_preparedAfterAhead = g_lastAheadStep == ++g_steps - 1;
    ++g_preparations;
}

// For the tests of the host's loading ahead: how often the library was prepared, how often ahead,
// and whether the last preparation was on the window's thread and came right after one ahead.
DADAV_ENTRY_EXPORT int dadav_stub_preparations(bool* onWindowThread, bool* afterAhead, int* ahead) {
    *onWindowThread = g_preparedOnWindowThread;
    *afterAhead = g_preparedAfterAhead;
    *ahead = g_preparationsAhead;
    return g_preparations;
}

DADAV_ENTRY_EXPORT int dadav_entry_main(EngineHandle* engine) {
    return startStub(engine);
}

// Runs the same code as the main entry. The difference comes from the engine's entry point name,
// which `StubInstance::start` checks.
DADAV_ENTRY_EXPORT int dadav_entry_desktopPresentationMain(EngineHandle* engine) {
    return startStub(engine);
}
