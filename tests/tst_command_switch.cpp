#include "command_switch.h"

#include <QTest>

Q_DECLARE_METATYPE(CommandSwitch)

class tst_CommandSwitch : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_CommandSwitch::parse_data()
{
    QTest::addColumn<QString>("argumentText");
    QTest::addColumn<CommandSwitch>("expected");

    QTest::newRow("none") << QString() << CommandSwitch::Invalid;
    QTest::newRow("/s") << "/s" << CommandSwitch::Show;
    QTest::newRow("/S") << "/S" << CommandSwitch::Show;
    QTest::newRow("/S 99") << "/S 99" << CommandSwitch::Show;
    QTest::newRow("/c:512") << "/c:512" << CommandSwitch::Setup;
    QTest::newRow("/C") << "/C" << CommandSwitch::Setup;
    QTest::newRow("/p 512") << "/p 512" << CommandSwitch::Preview;
    QTest::newRow("leading blank") << " /s" << CommandSwitch::Invalid;
    QTest::newRow("minus") << "-s" << CommandSwitch::Invalid;
    QTest::newRow("/x") << "/x" << CommandSwitch::Invalid;
    QTest::newRow("slash alone") << "/" << CommandSwitch::Invalid;
}

void tst_CommandSwitch::parse()
{
    QFETCH(QString, argumentText);
    QFETCH(CommandSwitch, expected);
    QCOMPARE(ParseSwitch(argumentText), expected);
}

QTEST_APPLESS_MAIN(tst_CommandSwitch)
#include "tst_command_switch.moc"
