/*
 * Checks which switch parseSwitch reads from an argument text, one table row per text. A slash and
 * a letter in either case choose Show, Setup or Preview, and what follows the letter in these rows
 * does not change the choice. No text, a leading blank, a minus or another letter such as x gives
 * Invalid.
 */
#include "command_switch.h"

#include <QTest>

// The test data columns are created by metatype, so the enum must be declared as one.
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
    QTest::addColumn<QByteArray>("argumentText");
    QTest::addColumn<CommandSwitch>("expected");

    QTest::newRow("none") << QByteArray() << CommandSwitch::Invalid;
    QTest::newRow("/s") << QByteArray("/s") << CommandSwitch::Show;
    QTest::newRow("/S") << QByteArray("/S") << CommandSwitch::Show;
    QTest::newRow("/S 99") << QByteArray("/S 99") << CommandSwitch::Show;
    QTest::newRow("/c:512") << QByteArray("/c:512") << CommandSwitch::Setup;
    QTest::newRow("/C") << QByteArray("/C") << CommandSwitch::Setup;
    QTest::newRow("/p 512") << QByteArray("/p 512") << CommandSwitch::Preview;
    QTest::newRow("leading blank") << QByteArray(" /s") << CommandSwitch::Invalid;
    QTest::newRow("minus") << QByteArray("-s") << CommandSwitch::Invalid;
    QTest::newRow("/x") << QByteArray("/x") << CommandSwitch::Invalid;
    QTest::newRow("slash alone") << QByteArray("/") << CommandSwitch::Invalid;
    // Upper-casing through Unicode would make the long s an S.
    QTest::newRow("/ and a long s") << QByteArray("/\xc5\xbf") << CommandSwitch::Invalid;
    QTest::newRow("/, a long s, 99") << QByteArray("/\xc5\xbf 99") << CommandSwitch::Invalid;
}

void tst_CommandSwitch::parse()
{
    QFETCH(QByteArray, argumentText);
    QFETCH(CommandSwitch, expected);
    // The view takes its length from the byte array, so no argument is an empty view.
    QCOMPARE(parseSwitch(std::string_view(argumentText.constData(), argumentText.size())),
             expected);
}

QTEST_APPLESS_MAIN(tst_CommandSwitch)
#include "tst_command_switch.moc"
