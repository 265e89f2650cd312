#include "qt_platform.h"

#include "standard_streams.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>

#include <xcb/xcb.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char PlatformVariable[] = "QT_QPA_PLATFORM";
constexpr char PluginPathVariable[] = "QT_QPA_PLATFORM_PLUGIN_PATH";
// What Qt's platform plugins declare, whatever the version after it.
constexpr char PlatformInterface[] = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

// Qt takes "-platform" and "--platform" alike, the last one given.
int argumentIndex(int argc, char **argv, const char *option)
{
    int found = 0;
    for (int index = 1; index + 1 < argc; ++index) {
        const char *argument = argv[index];
        if (std::strncmp(argument, "--", 2) == 0)
            ++argument;
        if (std::strcmp(argument, option) == 0)
            found = ++index;
    }
    return found;
}

struct Request
{
    QStringList platforms;
    // As given, a plugin's arguments included, to be handed on as they were.
    QStringList entries;
    // Where the names came from, so that a choice can be handed back there.
    int argument = 0;
    QString pluginPath;
};

Request readRequest(int argc, char **argv)
{
    Request request;
    request.argument = argumentIndex(argc, argv, "-platform");
    const QString names = request.argument ? QString::fromLocal8Bit(argv[request.argument])
                                           : qEnvironmentVariable(PlatformVariable);
    for (const QString &entry : names.split(u';', Qt::SkipEmptyParts)) {
        // A name may carry the plugin's arguments after a colon.
        if (const QString name = entry.section(u':', 0, 0).toLower(); !name.isEmpty()) {
            request.platforms.append(name);
            request.entries.append(entry);
        }
    }
    const int pathArgument = argumentIndex(argc, argv, "-platformpluginpath");
    request.pluginPath = pathArgument ? QString::fromLocal8Bit(argv[pathArgument])
                                      : qEnvironmentVariable(PluginPathVariable);
    return request;
}

bool x11Answers()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return answers;
}

// As libwayland finds the compositor: a socket handed down, or one named by WAYLAND_DISPLAY
// (wayland-0 when unset), in the runtime folder unless the name is a path.
bool waylandAnswers()
{
    if (std::getenv("WAYLAND_SOCKET"))
        return true;
    const char *display = std::getenv("WAYLAND_DISPLAY");
    std::string path = display && *display ? display : "wayland-0";
    if (path.front() != '/') {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime)
            return false;
        path = std::string(runtime) + '/' + path;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers = socket >= 0
            && ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (socket >= 0)
        ::close(socket);
    return answers;
}

bool isWayland(const QString &platform)
{
    return platform.startsWith(u"wayland");
}

// Where Qt looks for platform plugins: the folder asked for first, then those of its library
// paths.
QStringList pluginFolders(const Request &request)
{
    QStringList folders;
    if (!request.pluginPath.isEmpty())
        folders.append(request.pluginPath);
    for (const QString &path : QCoreApplication::libraryPaths())
        folders.append(path + QStringLiteral("/platforms"));
    return folders;
}

bool declares(const QJsonObject &metaData, const QString &platform)
{
    if (!metaData.value(u"IID").toString().startsWith(QLatin1String(PlatformInterface)))
        return false;
    const QJsonArray keys = metaData.value(u"MetaData").toObject().value(u"Keys").toArray();
    return std::any_of(keys.begin(), keys.end(), [&](const QJsonValue &key) {
        return key.toString().compare(platform, Qt::CaseInsensitive) == 0;
    });
}

// Empty when the platform will do, else why not.
QString whyNot(const QString &platform, const QStringList &folders)
{
    QString failedLoad;
    bool found = false;
    for (const QString &folder : folders) {
        for (const QString &file : QDir(folder).entryList(QDir::Files)) {
            QPluginLoader plugin(QDir(folder).filePath(file));
            if (!declares(plugin.metaData(), platform))
                continue;
            // Loaded here as Qt will load it, so that a library it needs and lacks shows now.
            if (!plugin.load()) {
                failedLoad = plugin.errorString();
                continue;
            }
            found = true;
            break;
        }
        if (found)
            break;
    }
    if (!found)
        return failedLoad.isEmpty() ? QStringLiteral("no plugin for it") : failedLoad;
    if (platform == u"xcb" && !x11Answers())
        return QStringLiteral("no X display answers");
    if (isWayland(platform) && !waylandAnswers())
        return QStringLiteral("no Wayland compositor answers");
    return {};
}

} // namespace

std::string chooseQtPlatform(int argc, char **argv)
{
    const Request request = readRequest(argc, argv);
    QStringList candidates = request.platforms;
    // What serves when the platform asked for does not, and what the X11 front end has Qt take
    // unasked (the Wayland one asks for Wayland).
    for (const QString &fallback : {QStringLiteral("xcb"), QStringLiteral("wayland")}) {
        if (!candidates.contains(fallback))
            candidates.append(fallback);
    }
    const QStringList folders = pluginFolders(request);
    QStringList reasons;
    for (const QString &platform : candidates) {
        const QString why = whyNot(platform, folders);
        if (!why.isEmpty()) {
            reasons.append(QStringLiteral("\"%1\": %2").arg(platform, why));
            continue;
        }
        if (!request.platforms.isEmpty() && platform != request.platforms.first())
            printErrorLine("the Qt platform that was asked for cannot show the widgets ("
                           + reasons.join(QStringLiteral("; ")).toStdString() + "); they show on \""
                           + platform.toStdString() + "\" instead");
        // Qt reads the command line over the variable.
        static QByteArray chosen;
        const qsizetype asked = request.platforms.indexOf(platform);
        chosen = (asked < 0 ? platform : request.entries[asked]).toLocal8Bit();
        if (request.argument)
            argv[request.argument] = chosen.data();
        qputenv(PlatformVariable, chosen);
        return {};
    }
    return "no Qt platform can show the widgets: "
            + reasons.join(QStringLiteral("; ")).toStdString();
}
