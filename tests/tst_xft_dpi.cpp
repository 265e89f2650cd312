/*
 * Feeds X resource text to xftDpiIn() and compares the Xft.dpi value it finds, or the lack of one,
 * with the row's. Text that has the name but no plain number after it must give no value rather
 * than a guess.
 */
#include "xft_dpi.h"

#include <QTest>

#include <optional>

// Lets a test table hold the optional and QFETCH take it out again.
Q_DECLARE_METATYPE(std::optional<double>)

class tst_XftDpi : public QObject
{
    Q_OBJECT

private slots:
    void readsTheSettingAsQtDoes_data();
    void readsTheSettingAsQtDoes();
};

void tst_XftDpi::readsTheSettingAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<std::optional<double>>("dpi");
    const std::optional<double> none;
    QTest::newRow("as xrdb writes it") << QByteArray("Xft.dpi:\t192\n") << std::optional(192.0);
    QTest::newRow("among others") << QByteArray(
            "Xcursor.size:\t24\nXft.dpi:\t120\nXft.hinting:\t1\n")
                                  << std::optional(120.0);
    QTest::newRow("blanks around") << QByteArray("  Xft.dpi \t:  144  \n") << std::optional(144.0);
    QTest::newRow("CR LF") << QByteArray("Xft.dpi: 144\r\n") << std::optional(144.0);
    QTest::newRow("no line end") << QByteArray("Xft.dpi: 110") << std::optional(110.0);
    QTest::newRow("a fraction") << QByteArray("Xft.dpi: 96.5\n") << std::optional(96.5);
    // A later line replaces an earlier one.
    QTest::newRow("the last of two")
            << QByteArray("Xft.dpi: 96\nXft.dpi: 192\n") << std::optional(192.0);
    QTest::newRow("no number") << QByteArray("Xft.dpi: large\n") << none;
    // The value must be a number to its end, so 192 is not picked out of it.
    QTest::newRow("a number and more") << QByteArray("Xft.dpi: 192 dpi\n") << none;
    QTest::newRow("no value") << QByteArray("Xft.dpi:\n") << none;
    QTest::newRow("no colon") << QByteArray("Xft.dpi 192\n") << none;
    QTest::newRow("a longer name") << QByteArray("Xft.dpiScale: 2\n") << none;
    // Only the full name counts; wildcard patterns are not matched.
    QTest::newRow("a pattern") << QByteArray("*dpi: 192\nXft*dpi: 192\n") << none;
    QTest::newRow("empty") << QByteArray() << none;
    // Makes about 1.66 million bytes, with the setting behind them all.
    QByteArray large;
    for (int line = 0; line < 60000; ++line)
        large += "program" + QByteArray::number(line) + ".colour:\t#" + QByteArray::number(line)
                + '\n';
    QTest::newRow("after 60 000 other lines") << large + "Xft.dpi:\t192\n" << std::optional(192.0);
}

void tst_XftDpi::readsTheSettingAsQtDoes()
{
    QFETCH(QByteArray, resources);
    QFETCH(std::optional<double>, dpi);
    // The length goes with the pointer and marks the end of the text.
    QCOMPARE(xftDpiIn({resources.constData(), std::size_t(resources.size())}), dpi);
}

QTEST_GUILESS_MAIN(tst_XftDpi)
#include "tst_xft_dpi.moc"
