/*
 * Runs TickLog on the file that VELMORA_TICK_LOG names: 64-bit words, the first a count of ticks
 * and the rest a ring of tick values. Each test sets the variable before it constructs a TickLog,
 * and words() reads the file back. cleanup() unsets the variable after each test.
 */
#include "tick_log.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <vector>

namespace {

std::vector<std::uint64_t> words(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division drops a trailing part of a word: 12 bytes give one word.
    std::vector<std::uint64_t> result(bytes.size() / sizeof(std::uint64_t));
    std::memcpy(result.data(), bytes.constData(), result.size() * sizeof(std::uint64_t));
    return result;
}

// Makes a file of zero bytes; an empty path means it could not be written.
QString makeLog(const QTemporaryDir &dir, int bytes)
{
    const QString path = dir.filePath(QStringLiteral("ticks"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, '\0')) != bytes)
        return {};
    return path;
}

} // namespace

class tst_TickLog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("VELMORA_TICK_LOG"); }
    void ringKeepsTheLatestTicksInOrder();
    void unusableFileIsReportedAndIgnored_data();
    void unusableFileIsReportedAndIgnored();
};

void tst_TickLog::ringKeepsTheLatestTicksInOrder()
{
    QTemporaryDir dir;
    const QString path = makeLog(dir, 4 * sizeof(std::uint64_t));
    QVERIFY(!path.isEmpty());
    qputenv("VELMORA_TICK_LOG", path.toLocal8Bit());
    {
        // The inner scope ends the log before the file is read back.
        TickLog log;
        QCOMPARE(log.problem(), std::string());
        for (int i = 0; i < 5; ++i)
            log.record();
    }
    // Three slots, five ticks: ticks 4 and 5 have overwritten ticks 1 and 2.
    const std::vector<std::uint64_t> w = words(path);
    QCOMPARE(w.size(), 4u);
    QCOMPARE(w[0], 5u);
    // Tick n lies in word 1 + (n - 1) % 3, so tick 4 is back in word 1.
    const std::uint64_t tick3 = w[3], tick4 = w[1], tick5 = w[2];
    QVERIFY(tick3 > 0);
    QVERIFY(tick3 <= tick4);
    QVERIFY(tick4 <= tick5);
}

void tst_TickLog::unusableFileIsReportedAndIgnored_data()
{
    QTest::addColumn<int>("bytes");
    // A negative size stands for no file at all.
    QTest::newRow("missing") << -1;
    // Eight bytes hold the count but no slot.
    QTest::newRow("too small for one tick") << 8;
}

void tst_TickLog::unusableFileIsReportedAndIgnored()
{
    QFETCH(int, bytes);
    QTemporaryDir dir;
    const QString path = bytes < 0 ? dir.filePath(QStringLiteral("none")) : makeLog(dir, bytes);
    qputenv("VELMORA_TICK_LOG", path.toLocal8Bit());
    TickLog log;
    QVERIFY2(QByteArray::fromStdString(log.problem()).contains("cannot map"),
             log.problem().c_str());
    // Must neither create the missing file nor change the small one.
    log.record();
    QCOMPARE(QFile::exists(path), bytes >= 0);
    if (bytes >= 0)
        QCOMPARE(words(path), std::vector<std::uint64_t>(1, 0));
}

QTEST_APPLESS_MAIN(tst_TickLog)
#include "tst_tick_log.moc"
