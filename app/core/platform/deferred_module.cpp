// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/deferred_module.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <map>
#include <new>
#include <string>

#include <dlfcn.h>

namespace dadav {

namespace {

// The folder of the library or program that holds this code: data/ for the app library.
QString ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&deferredModuleEntry), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QLibrary* loadModule(const QString& module) {
    static QMutex mutex;
    static std::map<QString, QLibrary*> loaded;
    const QMutexLocker lock(&mutex);
    if (const auto found = loaded.find(module); found != loaded.end())
        return found->second;
    const QString folder = ownFolder();
    const QString file = module + QStringLiteral(".so");
    const QStringList dirs{folder, folder + QStringLiteral("/data")};
    QStringList tried;
    for (const QString& dir : dirs) {
        const QString path = QDir(dir).filePath(file);
        if (!QFileInfo::exists(path)) {
            tried.append(path);
            continue;
        }
        // Never unloaded: objects and code of the module live until the process ends.
        auto* library = new QLibrary(path);
        library->setLoadHints(QLibrary::PreventUnloadHint);
        if (!library->load()) {
            const QString why = library->errorString();
            delete library;
            throw DeferredModuleError("The module " + module.toStdString() +
                                      " did not load: " + why.toStdString());
        }
        loaded.emplace(module, library);
        return library;
    }
    throw DeferredModuleError("The module " + module.toStdString() + " is missing (looked for " +
                              tried.join(QStringLiteral(", ")).toStdString() + ")");
}

} // namespace

QFunctionPointer deferredModuleEntry(const char* module, const char* entry) {
    QLibrary* library = loadModule(QString::fromLatin1(module));
    const QFunctionPointer function = library->resolve(entry);
    if (!function)
        throw DeferredModuleError(std::string("The module ") + module + " has no " + entry);
    return function;
}

void throwModuleFailure(const char* failure) {
    if (!failure)
        return;
    if (kModuleOutOfMemory == failure)
        throw std::bad_alloc();
    throw std::runtime_error(failure);
}

} // namespace dadav
