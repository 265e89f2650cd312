#include "gnome_user.h"
#include "headless_gnome.h"
#include "saver_cases.h"

#include <QTest>

// The shell places the windows, as the program cannot choose where a Wayland window goes.
class tst_GnomeSetup : public QObject
{
    Q_OBJECT

private slots:
    void setupDialogSaves();
    void invalidSwitchShowsTheBox();
};

void tst_GnomeSetup::setupDialogSaves()
{
    HeadlessGnome gnome;
    GnomeUser user(gnome);
    VERIFY_CASE(::setupDialogSaves(gnome, user));
}

void tst_GnomeSetup::invalidSwitchShowsTheBox()
{
    HeadlessGnome gnome;
    GnomeUser user(gnome);
    VERIFY_CASE(::invalidSwitchShowsTheBox(gnome, user));
}

QTEST_GUILESS_MAIN(tst_GnomeSetup)
#include "tst_gnome_setup.moc"
