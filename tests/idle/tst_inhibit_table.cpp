/*
 * Checks the bookkeeping of an InhibitTable: who holds a cookie, who may give it back, and how
 * much one caller can store. Each test fills a fresh table through hold() and judges it by the
 * results of its calls and by what the table then says it holds. Callers are plain strings shaped
 * like the unique names of D-Bus connections, so no bus has to run.
 */
#include "inhibit_table.h"

#include <QTest>

#include <set>

namespace {

// A refused hold comes back as 0, which can stand for a refusal because the table must never give
// out 0 as a cookie.
std::uint32_t hold(InhibitTable &table, const std::string &caller)
{
    return table.hold(caller, "velmora-test", "a film plays").value_or(0);
}

} // namespace

class tst_InhibitTable : public QObject
{
    Q_OBJECT

private slots:
    void release_data();
    void release();
    void aCallerThatLeavesTakesItsCookiesOnly();
    void cookiesAreNeitherReusedNorZero();
    void eachCallerHoldsUpToTheCap();
    void longTextsAreKeptShortened_data();
    void longTextsAreKeptShortened();
};

// Lets the enum travel through addColumn and QFETCH, which work on metatypes. The macro has to
// stand outside any class or namespace.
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
    // The table holds a single cookie in this test, so the number after it belongs to nobody.
    QTest::newRow("no such cookie") << ":1.7" << 1 << InhibitTable::Release::Unknown << true;
}

void tst_InhibitTable::release()
{
    QFETCH(QString, caller);
    QFETCH(int, cookieOffset);
    QFETCH(InhibitTable::Release, expected);
    QFETCH(bool, stillHeld);
    InhibitTable table;
    const std::uint32_t cookie = hold(table, ":1.7");
    // This also catches a refused hold, which hold() would hide behind a 0.
    QVERIFY(!table.empty());
    QCOMPARE(table.release(cookie + cookieOffset, caller.toStdString()), expected);
    QCOMPARE(!table.empty(), stillHeld);
    QCOMPARE(table.holds(":1.7"), stillHeld);
    // A failed release by ":1.8" must not enter it as a holder.
    QVERIFY(!table.holds(":1.8"));
    // Given back once, it is gone.
    if (expected == InhibitTable::Release::Released)
        QCOMPARE(table.release(cookie, ":1.7"), InhibitTable::Release::Unknown);
}

void tst_InhibitTable::aCallerThatLeavesTakesItsCookiesOnly()
{
    InhibitTable table;
    const std::uint32_t mine = hold(table, ":1.7");
    hold(table, ":1.7");
    const std::uint32_t other = hold(table, ":1.9");
    // The result tells whether anything was dropped: true for the two cookies here, false when
    // asked again.
    QVERIFY(table.dropCaller(":1.7"));
    QVERIFY(!table.dropCaller(":1.7"));
    QVERIFY(!table.holds(":1.7"));
    QCOMPARE(table.release(mine, ":1.7"), InhibitTable::Release::Unknown);
    QCOMPARE(table.inhibits().size(), std::size_t(1));
    QCOMPARE(table.release(other, ":1.9"), InhibitTable::Release::Released);
    QVERIFY(table.empty());
}

void tst_InhibitTable::cookiesAreNeitherReusedNorZero()
{
    InhibitTable table;
    std::set<std::uint32_t> cookies;
    for (int i = 0; i < 100; ++i) {
        // The holds rotate over ":1.0", ":1.1" and ":1.2". Of the 100 cookies 25 are given back,
        // which leaves each caller with 25, so a cap below 25 would make this loop fail.
        const std::uint32_t cookie = hold(table, ":1." + std::to_string(i % 3));
        QVERIFY(cookie != 0);
        // The set keeps released cookies too, so handing one out a second time fails here.
        QVERIFY(cookies.insert(cookie).second);
        // A stale UnInhibit must not end a later inhibit, even of the same caller.
        if (i % 4 == 0)
            QCOMPARE(table.release(cookie, ":1." + std::to_string(i % 3)),
                     InhibitTable::Release::Released);
    }
}

void tst_InhibitTable::eachCallerHoldsUpToTheCap()
{
    InhibitTable table;
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < InhibitTable::MostPerCaller; ++i) {
        const std::uint32_t cookie = hold(table, ":1.7");
        QVERIFY(cookie != 0);
        if (i == 0)
            first = cookie;
    }
    // A copy, so that it keeps the state at the cap whatever the table does next.
    const std::map<std::uint32_t, InhibitTable::Inhibit> before = table.inhibits();
    // Past the cap nothing changes, and the others still may.
    QVERIFY(!table.hold(":1.7", "velmora-test", "one more"));
    QCOMPARE(table.inhibits().size(), before.size());
    QVERIFY(table.hold(":1.8", "velmora-test", "a call"));
    // One given back makes room for one.
    QCOMPARE(table.release(first, ":1.7"), InhibitTable::Release::Released);
    QVERIFY(table.hold(":1.7", "velmora-test", "again"));
    QVERIFY(!table.hold(":1.7", "velmora-test", "past it again"));
}

void tst_InhibitTable::longTextsAreKeptShortened_data()
{
    // Bytes rather than QString, because the limit counts bytes.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("kept");
    const QByteArray longest(InhibitTable::LongestText, 'a');
    QTest::newRow("short") << QByteArray("a film plays") << QByteArray("a film plays");
    QTest::newRow("the longest kept whole") << longest << longest;
    // LongestText + 1 bytes become LongestText - 3 of them and three dots, which is exactly
    // LongestText again.
    QTest::newRow("one byte more") << longest + 'b' << longest.left(longest.size() - 3) + "...";
    // "é" is two bytes: one of them at the cut goes with it.
    const QByteArray accented
            = QByteArray(InhibitTable::LongestText - 4, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9";
    // The text has LongestText + 2 bytes. A cut at LongestText - 3 would keep half of the first
    // "é", so the cut moves back by one byte and the result is LongestText - 1 long.
    QTest::newRow("a character at the cut")
            << accented << QByteArray(InhibitTable::LongestText - 4, 'a') + "...";
}

void tst_InhibitTable::longTextsAreKeptShortened()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, kept);
    InhibitTable table;
    const std::string tooMuch(1 << 20, 'x');
    // Texts over the limit must be shortened, not make the hold fail.
    QVERIFY(table.hold(":1.7", text.toStdString(), tooMuch));
    // The table was empty before, so its first entry is the one just made.
    const InhibitTable::Inhibit &held = table.inhibits().begin()->second;
    QCOMPARE(QByteArray::fromStdString(held.application), kept);
    QVERIFY(held.reason.size() <= InhibitTable::LongestText);
}

QTEST_APPLESS_MAIN(tst_InhibitTable)
#include "tst_inhibit_table.moc"
