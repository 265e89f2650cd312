/*
 * Checks how the launcher reads its command line, by passing arguments straight to
 * parseIdleOptions() and, for the version, by running the built program. A _data() slot fills the
 * table that Qt Test feeds row by row to the slot of the same name, so the column names and types
 * there have to match the QFETCH lines. The outcome is read from parsed.options, which is set for
 * an accepted line and unset for a refused one, when parsed.error holds the message. A negative
 * number in the expected column marks a refusal.
 */
#include "idle_options.h"

#include <QProcess>
#include <QTest>

class tst_IdleOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void questionsAboutTheProgram_data();
    void questionsAboutTheProgram();
    void parseLocking_data();
    void parseLocking();
    void usageLineNamesTheBounds();
    void versionIsTheProjects();
};

void tst_IdleOptions::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The timeout in seconds, or -1 when the line must be refused.
    QTest::addColumn<int>("timeout");
    // Looked for with contains(), so a row pins the part that matters, often the quoted argument,
    // and leaves the rest of the wording free. Accepted rows leave it empty, as it is not read for
    // them.
    QTest::addColumn<QString>("errorPart");

    // With no arguments the default of 600 seconds has to come out, the same number the usage line
    // promises.
    QTest::newRow("none") << QStringList() << 600 << QString();
    QTest::newRow("--timeout 3") << QStringList {"--timeout", "3"} << 3 << QString();
    QTest::newRow("--timeout=45") << QStringList {"--timeout=45"} << 45 << QString();
    // Giving the option twice is no error: 7 replaces 3.
    QTest::newRow("the last counts")
            << QStringList {"--timeout", "3", "--timeout", "7"} << 7 << QString();
    // This row and the next sit on both sides of the upper bound: 32767 is accepted and 32768
    // refused.
    QTest::newRow("longest") << QStringList {"--timeout", "32767"} << 32767 << QString();
    QTest::newRow("one beyond") << QStringList {"--timeout", "32768"} << -1 << "\"32768\"";
    // More digits than a 64-bit integer holds: the value must be refused, not wrapped round into
    // the range. The message is checked for the bounds here.
    QTest::newRow("huge") << QStringList {"--timeout", "99999999999999999999999"} << -1
                          << "from 1 to 32767";
    QTest::newRow("zero") << QStringList {"--timeout", "0"} << -1 << "\"0\"";
    QTest::newRow("negative") << QStringList {"--timeout", "-5"} << -1 << "\"-5\"";
    QTest::newRow("junk") << QStringList {"--timeout", "ten"} << -1 << "\"ten\"";
    QTest::newRow("trailing junk") << QStringList {"--timeout", "10s"} << -1 << "\"10s\"";
    QTest::newRow("fraction") << QStringList {"--timeout", "2.5"} << -1 << "\"2.5\"";
    // A leading blank is refused, though conversions such as strtol() would skip it and read 5.
    QTest::newRow("blank") << QStringList {"--timeout", " 5"} << -1 << "\" 5\"";
    // The equals sign gives a value, if an empty one, so the message quotes it as "". The next row
    // has no value at all and gets a message of its own.
    QTest::newRow("empty") << QStringList {"--timeout="} << -1 << "\"\"";
    QTest::newRow("missing value") << QStringList {"--timeout"} << -1 << "needs a number";
    // A shortened option name is unknown; it is not completed to --timeout as getopt_long() would
    // do.
    QTest::newRow("unknown option") << QStringList {"--time", "5"} << -1 << "\"--time\"";
    QTest::newRow("glued without =") << QStringList {"--timeout5"} << -1 << "\"--timeout5\"";
    QTest::newRow("saver's switch") << QStringList {"/S"} << -1 << "\"/S\"";
    QTest::newRow("value for a switch that takes none")
            << QStringList {"--version=1"} << -1 << "\"--version=1\"";
    QTest::newRow("stray after a good one") << QStringList {"--timeout", "5", "x"} << -1 << "\"x\"";
    // Quoted shortened, whole characters kept.
    QTest::newRow("a long argument") << QStringList {QString(100000, u'y')} << -1
                                     << QString(40, u'y') + "...\" (100000 bytes)";
    // The quote stops after 40 bytes, while the count in brackets is that of the whole value, 70.
    QTest::newRow("a long value") << QStringList {"--timeout", QString(70, u'7')} << -1
                                  << "not \"" + QString(40, u'7') + "...\" (70 bytes)";
    // In UTF-8 U+00E9 takes two bytes, so the argument has 39 + 30 * 2 = 99. A cut at 40 bytes
    // would split the first of these characters, so the quote ends after the 39 x's.
    QTest::newRow("a long argument cut before a character of two bytes")
            << QStringList {QString(39, u'x') + QString(30, QChar(0xe9))} << -1
            << "\"" + QString(39, u'x') + "...\" (99 bytes)";
}

void tst_IdleOptions::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, timeout);
    QFETCH(QString, errorPart);
    std::vector<std::string> given;
    // toStdString() encodes as UTF-8, which is why the messages count bytes and not characters.
    for (const QString &argument : arguments)
        given.push_back(argument.toStdString());
    const ParsedIdleOptions parsed = parseIdleOptions(given);
    if (timeout < 0) {
        QVERIFY(!parsed.options);
        QVERIFY2(QString::fromStdString(parsed.error).contains(errorPart), parsed.error.c_str());
        // Holds for the row of 100000 characters too: a message may not grow with the argument it
        // quotes.
        QVERIFY2(parsed.error.size() < 200, parsed.error.substr(0, 200).c_str());
    } else {
        // A failed check returns from the slot, so the lines below do not read an options value
        // that is unset.
        QVERIFY2(parsed.options, parsed.error.c_str());
        QCOMPARE(parsed.options->timeout.count(), timeout);
        QVERIFY(!parsed.options->helpAsked);
        QVERIFY(!parsed.options->versionAsked);
    }
}

void tst_IdleOptions::questionsAboutTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<bool>("status");

    QTest::newRow("--help") << QStringList {"--help"} << true << false << false;
    QTest::newRow("-h") << QStringList {"-h"} << true << false << false;
    QTest::newRow("--version") << QStringList {"--version"} << false << true << false;
    // A question is noted beside other options; the valid timeout before it does not hide it.
    QTest::newRow("beside a timeout")
            << QStringList {"--timeout", "5", "--version"} << false << true << false;
    QTest::newRow("--status") << QStringList {"--status"} << false << false << true;
}

// Compares the three flags on every row, so an option that set its own flag and a second one would
// fail.
void tst_IdleOptions::questionsAboutTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(bool, status);
    std::vector<std::string> given;
    for (const QString &argument : arguments)
        given.push_back(argument.toStdString());
    const ParsedIdleOptions parsed = parseIdleOptions(given);
    QVERIFY2(parsed.options, parsed.error.c_str());
    QCOMPARE(parsed.options->helpAsked, help);
    QCOMPARE(parsed.options->versionAsked, version);
    QCOMPARE(parsed.options->statusAsked, status);
}

void tst_IdleOptions::parseLocking_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Seconds before the lock, 0 for never, or -1 when the line must be refused.
    QTest::addColumn<int>("lockAfter");
    QTest::addColumn<QStringList>("lockCommand");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("off by default") << QStringList() << 0 << QStringList() << QString();
    QTest::newRow("--lock-after 30")
            << QStringList {"--lock-after", "30"} << 30 << QStringList() << QString();
    QTest::newRow("--lock-after=5 with a timeout")
            << QStringList {"--timeout", "60", "--lock-after=5"} << 5 << QStringList() << QString();
    // The command is split into words with its quotes taken off: swaylock -c '0 0' gives three
    // words, the last being 0 0 with its blank kept.
    QTest::newRow("a command") << QStringList {"--lock-after", "5", "--lock-command",
                                               "swaylock -c '0 0'"}
                               << 5 << QStringList {"swaylock", "-c", "0 0"} << QString();
    // A command without --lock-after is accepted: it is stored while the delay stays unset.
    QTest::newRow("--lock-command=, alone, for the D-Bus Lock")
            << QStringList {"--lock-command=xsecurelock"} << 0 << QStringList {"xsecurelock"}
            << QString();
    // In the expected column 0 stands for an option that was not given. Typed by the user, 0 is
    // out of range and refused, so it is no way to write "never".
    QTest::newRow("lock-after zero")
            << QStringList {"--lock-after", "0"} << -1 << QStringList()
            << "--lock-after takes whole seconds from 1 to 32767, not \"0\"";
    QTest::newRow("lock-after beyond")
            << QStringList {"--lock-after", "32768"} << -1 << QStringList() << "\"32768\"";
    QTest::newRow("lock-after junk")
            << QStringList {"--lock-after=soon"} << -1 << QStringList() << "\"soon\"";
    QTest::newRow("lock-after missing") << QStringList {"--lock-after"} << -1 << QStringList()
                                        << "--lock-after needs a number of seconds";
    QTest::newRow("lock-command missing") << QStringList {"--lock-command"} << -1 << QStringList()
                                          << "--lock-command needs a command";
    // A single blank is a value, so this is not the missing command of the row above, but
    // splitting it yields no word to run.
    QTest::newRow("lock-command empty")
            << QStringList {"--lock-command", " "} << -1 << QStringList() << "names no program";
    QTest::newRow("lock-command open quote") << QStringList {"--lock-command=lock 'x"} << -1
                                             << QStringList() << "single quote is not closed";
}

// Refused rows end at the early return, since there are no options to look at. For the others, the
// delay and the command are compared separately, as either can be given without the other.
void tst_IdleOptions::parseLocking()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, lockAfter);
    QFETCH(QStringList, lockCommand);
    QFETCH(QString, errorPart);
    std::vector<std::string> given;
    for (const QString &argument : arguments)
        given.push_back(argument.toStdString());
    const ParsedIdleOptions parsed = parseIdleOptions(given);
    if (lockAfter < 0) {
        QVERIFY(!parsed.options);
        QVERIFY2(QString::fromStdString(parsed.error).contains(errorPart), parsed.error.c_str());
        return;
    }
    QVERIFY2(parsed.options, parsed.error.c_str());
    // The delay is an optional: rows that expect 0 need it unset, not set to zero. Its count is
    // read only when a positive value is expected, after this line has shown that there is one.
    QCOMPARE(parsed.options->lockAfter.has_value(), lockAfter > 0);
    if (lockAfter > 0)
        QCOMPARE(parsed.options->lockAfter->count(), lockAfter);
    QStringList command;
    for (const std::string &word : parsed.options->lockCommand)
        command.append(QString::fromStdString(word));
    QCOMPARE(command, lockCommand);
}

// Ties the help text to the parser: the bounds and the default looked for here are those that the
// rows of parse_data() exercise. Only pieces are searched for, so the rest of the line may change.
void tst_IdleOptions::usageLineNamesTheBounds()
{
    const ParsedIdleOptions help = parseIdleOptions({"--help"});
    QVERIFY(help.options && help.options->helpAsked);
    const std::string usage = idleUsageLine();
    QVERIFY2(usage.find("--timeout SECONDS") != std::string::npos, usage.c_str());
    QVERIFY2(usage.find("1 to 32767, default 600") != std::string::npos, usage.c_str());
    QVERIFY2(usage.find("[--lock-after SECONDS]") != std::string::npos, usage.c_str());
    QVERIFY2(usage.find("[--lock-command COMMAND]") != std::string::npos, usage.c_str());
}

// Runs the real program, since what it prints and its exit code cannot be seen through the parser.
// The output is compared whole: one line with the version, and nothing on standard error.
void tst_IdleOptions::versionIsTheProjects()
{
    QProcess launcher;
    launcher.start(QStringLiteral(VELMORA_IDLE_BINARY), {QStringLiteral("--version")});
    // Also false when the program could not be started at all, and errorString() then tells why.
    QVERIFY2(launcher.waitForFinished(10000), qPrintable(launcher.errorString()));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    QCOMPARE(launcher.readAllStandardOutput(), QByteArray("velmora-idle " VELMORA_VERSION "\n"));
    QCOMPARE(launcher.readAllStandardError(), QByteArray());
}

QTEST_APPLESS_MAIN(tst_IdleOptions)
#include "tst_idle_options.moc"
