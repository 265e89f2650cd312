/*
 * Checks the table that gives out a cookie for each inhibition and takes it back. The tests hold
 * cookies for callers named like D-Bus connections, then release them singly or drop a caller with
 * all it holds, and use empty() to see whether anything still inhibits.
 */
#include "inhibit_table.h"

#include <QTest>

#include <set>

class tst_InhibitTable : public QObject
{
    Q_OBJECT

private slots:
    void release_data();
    void release();
    void aCallerThatLeavesTakesItsCookiesOnly();
    void cookiesAreNeitherReusedNorZero();
};

// Lets Release values pass through the data table, which stores them by Qt meta-type.
Q_DECLARE_METATYPE(InhibitTable::Release)

void tst_InhibitTable::release_data()
{
    QTest::addColumn<QString>("caller");
    // Added to the cookie that ":1.7" was given.
    QTest::addColumn<int>("cookieOffset");
    QTest::addColumn<InhibitTable::Release>("expected");
    QTest::addColumn<bool>("stillHeld");

    QTest::newRow("its own") << ":1.7" << 0 << InhibitTable::Release::Released << false;
    QTest::newRow("another caller's")
            << ":1.8" << 0 << InhibitTable::Release::NotTheCallers << true;
    // The table has given out a single cookie, so the number after it belongs to nobody.
    QTest::newRow("no such cookie") << ":1.7" << 1 << InhibitTable::Release::Unknown << true;
}

void tst_InhibitTable::release()
{
    QFETCH(QString, caller);
    QFETCH(int, cookieOffset);
    QFETCH(InhibitTable::Release, expected);
    QFETCH(bool, stillHeld);
    InhibitTable table;
    const std::uint32_t cookie = table.hold(":1.7");
    QVERIFY(!table.empty());
    // A wrong caller or cookie must be refused without touching the entry that is held.
    QCOMPARE(table.release(cookie + cookieOffset, caller.toStdString()), expected);
    QCOMPARE(!table.empty(), stillHeld);
    // Given back once, it is gone.
    if (expected == InhibitTable::Release::Released)
        QCOMPARE(table.release(cookie, ":1.7"), InhibitTable::Release::Unknown);
}

void tst_InhibitTable::aCallerThatLeavesTakesItsCookiesOnly()
{
    InhibitTable table;
    table.hold(":1.7");
    table.hold(":1.7");
    const std::uint32_t other = table.hold(":1.9");
    QVERIFY(table.dropCaller(":1.7"));
    // True the first time, as both cookies went at once; false now, with nothing left to drop.
    QVERIFY(!table.dropCaller(":1.7"));
    QVERIFY(!table.empty());
    QCOMPARE(table.release(other, ":1.9"), InhibitTable::Release::Released);
    QVERIFY(table.empty());
}

void tst_InhibitTable::cookiesAreNeitherReusedNorZero()
{
    InhibitTable table;
    std::set<std::uint32_t> cookies;
    for (int i = 0; i < 100; ++i) {
        // The callers take turns: i = 4 holds for ":1.1", and as 4 divides by 4, that cookie is
        // given back at once.
        const std::uint32_t cookie = table.hold(":1." + std::to_string(i % 3));
        QVERIFY(cookie != 0);
        // The set keeps released cookies too, so a number given out again after its release makes
        // insert() report false.
        QVERIFY(cookies.insert(cookie).second);
        // A stale UnInhibit must not end a later inhibit, even of the same caller.
        if (i % 4 == 0)
            QCOMPARE(table.release(cookie, ":1." + std::to_string(i % 3)),
                     InhibitTable::Release::Released);
    }
}

QTEST_APPLESS_MAIN(tst_InhibitTable)
#include "tst_inhibit_table.moc"
