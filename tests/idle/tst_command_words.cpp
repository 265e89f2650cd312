/*
 * Checks how splitCommandWords() cuts a command line into words and which command lines it
 * refuses. split_data() fills a table with a command, the words expected and a part of the error
 * expected, and QTest runs split() once for each of its rows. Nothing here needs an event loop, so
 * the program runs without an application object.
 */
#include "command_words.h"

#include <QTest>

class tst_CommandWords : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

void tst_CommandWords::split_data()
{
    QTest::addColumn<QString>("command");
    // Empty when the command must be refused.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("one word") << "swaylock" << QStringList {"swaylock"} << QString();
    QTest::newRow("blanks around and between")
            << " \tswaylock  -c\t000000 " << QStringList {"swaylock", "-c", "000000"} << QString();
    QTest::newRow("single quotes keep all")
            << R"(echo 'a  "b" \c $HOME')" << QStringList {"echo", R"(a  "b" \c $HOME)"}
            << QString();
    QTest::newRow("double quotes, escaped quote and backslash")
            << R"(echo "say \"hi\" \\ \n")" << QStringList {"echo", R"(say "hi" \ \n)"}
            << QString();
    QTest::newRow("backslash outside quotes")
            << R"(echo a\ b \' \")" << QStringList {"echo", "a b", "'", "\""} << QString();
    QTest::newRow("quotes inside a word")
            << R"(--image='/home/a b'.png)" << QStringList {"--image=/home/a b.png"} << QString();
    QTest::newRow("empty quotes are a word")
            << "cmd '' \"\"" << QStringList {"cmd", "", ""} << QString();
    QTest::newRow("no shell") << "loginctl lock-session; rm -rf ~ | tee $X > f"
                              << QStringList {"loginctl", "lock-session;", "rm", "-rf", "~",
                                              "|",        "tee",           "$X", ">",   "f"}
                              << QString();
    QTest::newRow("empty") << "" << QStringList() << "names no program";
    QTest::newRow("blanks only") << "  \t " << QStringList() << "names no program";
    QTest::newRow("open single quote") << "echo 'a" << QStringList() << "single quote";
    // The backslash takes the last quote as a plain character, so the quotes opened before a are
    // never closed.
    QTest::newRow("open double quote") << R"(echo "a\")" << QStringList() << "double quote";
    QTest::newRow("trailing backslash") << R"(echo a\)" << QStringList() << "backslash";
}

void tst_CommandWords::split()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, errorPart);
    const CommandWords split = splitCommandWords(command.toStdString());
    QStringList got;
    for (const std::string &word : split.words)
        got.append(QString::fromStdString(word));
    QCOMPARE(got, words);
    // An accepted command must leave the error empty. For a refused one a part of the message is
    // enough, so its wording may change around that part.
    if (errorPart.isEmpty())
        QVERIFY2(split.error.empty(), split.error.c_str());
    else
        QVERIFY2(QString::fromStdString(split.error).contains(errorPart), split.error.c_str());
}

QTEST_APPLESS_MAIN(tst_CommandWords)
#include "tst_command_words.moc"
