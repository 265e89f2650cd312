// velmora_gdm_standin: answers for the display manager on the bus DBUS_SYSTEM_BUS_ADDRESS names,
// as far as GNOME Shell asks before it offers its lock screen and org.gnome.ScreenSaver: the
// manager's Version. Prints "ready" once it owns the name; nothing of a log-in works.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>

#include <cstdio>

class DisplayManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.DisplayManager.Manager")
    Q_PROPERTY(QString Version READ version CONSTANT)

public:
    QString version() const { return QStringLiteral("43.0"); }
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    DisplayManager manager;
    if (!bus.registerObject(QStringLiteral("/org/gnome/DisplayManager/Manager"), &manager,
                            QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.gnome.DisplayManager"))) {
        std::fprintf(stderr, "cannot answer on the system bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

#include "velmora_gdm_standin.moc"
