#include "command_switch.h"
#include "idle_options.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cctype>

// The manual pages against the programs they describe: each renders without a warning, and holds
// an entry for every switch and every exit status its program knows, and for no other.
class tst_ManualPages : public QObject
{
    Q_OBJECT

private slots:
    void rendersWithoutWarnings_data();
    void rendersWithoutWarnings();
    void describesEverySwitch_data();
    void describesEverySwitch();
    void describesEveryExitStatus_data();
    void describesEveryExitStatus();
};

namespace {

QString pagePath(const QString &program)
{
    return QStringLiteral(VELMORA_MANUAL_DIR "/%1.1").arg(program);
}

struct Rendering
{
    QString text;
    QString warnings;
};

// As a reader sees it: man-db, which formats with groff and warns of what groff warns.
Rendering render(const QString &page)
{
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("MAN_KEEP_FORMATTING"));
    man.setProcessEnvironment(environment);
    man.start(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), page});
    if (!man.waitForFinished(30000))
        return {{}, QStringLiteral("man did not run: ") + man.errorString()};
    QString warnings = QString::fromUtf8(man.readAllStandardError());
    if (man.exitStatus() != QProcess::NormalExit || man.exitCode() != 0)
        warnings += QStringLiteral("man ended with %1").arg(man.exitCode());
    return {QString::fromUtf8(man.readAllStandardOutput()), warnings};
}

int indentOf(const QString &line)
{
    int spaces = 0;
    while (spaces < line.size() && line[spaces] == QLatin1Char(' '))
        ++spaces;
    return spaces;
}

// The tags of a section's list entries (.TP). An entry starts after a blank line, at the
// section's indent, with its text either beside the tag, from the entry's indent on, or on the
// lines below at that indent; a paragraph's lines follow each other at the section's indent.
QStringList entryTags(const QString &text, const QString &heading)
{
    constexpr int SectionIndent = 7;
    constexpr int EntryIndent = 14;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype start = lines.indexOf(heading);
    QStringList tags;
    if (start < 0)
        return tags;
    static const QRegularExpression besideItsText(QStringLiteral("^ {7}(\\S{1,6}) +\\S"));
    for (qsizetype i = start + 1; i + 1 < lines.size(); ++i) {
        const QString &line = lines[i];
        if (!line.isEmpty() && indentOf(line) == 0)
            break;
        const QString &next = lines[i + 1];
        if (line.isEmpty() || indentOf(line) != SectionIndent
            || (i > start + 1 && !lines[i - 1].isEmpty()))
            continue;
        const QRegularExpressionMatch beside = besideItsText.match(line);
        const bool textBeside = beside.hasMatch()
                && beside.capturedEnd(1) + indentOf(line.mid(beside.capturedEnd(1))) == EntryIndent;
        if (!next.isEmpty() && indentOf(next) < EntryIndent)
            continue;
        if (textBeside)
            tags << beside.captured(1);
        else if (!next.isEmpty())
            tags << line.trimmed();
    }
    return tags;
}

// The names an entry's tag gives a switch: "-h, --help" gives two.
QStringList switchNames(const QString &tag)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,|=\\[\\]]+"));
    return tag.split(separators, Qt::SkipEmptyParts);
}

// The values an exit-status enum spells out, as the header holds them.
QList<int> enumValues(const QString &header)
{
    QFile file(header);
    QList<int> values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    static const QRegularExpression enumerator(
            QStringLiteral("^\\s*[A-Za-z_]\\w*\\s*=\\s*(\\d+)\\s*,"),
            QRegularExpression::MultilineOption);
    auto matches = enumerator.globalMatch(QString::fromUtf8(file.readAll()));
    while (matches.hasNext())
        values << matches.next().captured(1).toInt();
    return values;
}

} // namespace

void tst_ManualPages::rendersWithoutWarnings_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("velmora") << QStringLiteral("velmora");
    QTest::newRow("velmora-idle") << QStringLiteral("velmora-idle");
}

void tst_ManualPages::rendersWithoutWarnings()
{
    QFETCH(QString, program);
    const Rendering rendering = render(pagePath(program));
    QVERIFY2(rendering.warnings.isEmpty(), qPrintable(rendering.warnings));
    QVERIFY2(rendering.text.contains(QStringLiteral("NAME\n       ") + program + " - "),
             qPrintable(rendering.text.left(400)));

    // groff itself, with every warning it has, for what man-db leaves out.
    QProcess groff;
    groff.start(QStringLiteral("groff"),
                {QStringLiteral("-ww"), QStringLiteral("-z"), QStringLiteral("-man"),
                 pagePath(program)});
    QVERIFY2(groff.waitForFinished(30000), qPrintable(groff.errorString()));
    const QByteArray warnings = groff.readAllStandardError();
    QVERIFY2(warnings.isEmpty() && groff.exitCode() == 0, warnings.constData());
}

void tst_ManualPages::describesEverySwitch_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("switches");
    // Whatever names a switch in an entry's tag; the saver's "anything else" names none.
    QTest::addColumn<QString>("switchPattern");

    // The saver takes a slash and one character: asked for each, its parser tells which count.
    QStringList saverSwitches;
    for (int c = 0x21; c < 0x7f; ++c) {
        if (parseSwitch(std::string {'/', char(c)}) == CommandSwitch::Invalid)
            continue;
        const QString name = QStringLiteral("/") + QChar(std::toupper(c));
        if (!saverSwitches.contains(name))
            saverSwitches << name;
    }
    QTest::newRow("velmora") << QStringLiteral("velmora") << saverSwitches
                             << QStringLiteral("^/\\w");

    QStringList idleSwitches;
    for (const IdleSwitch &known : IdleSwitches)
        idleSwitches << QString::fromUtf8(known.name.data(), known.name.size());
    QTest::newRow("velmora-idle") << QStringLiteral("velmora-idle") << idleSwitches
                                  << QStringLiteral("^-");
}

void tst_ManualPages::describesEverySwitch()
{
    QFETCH(QString, program);
    QFETCH(QStringList, switches);
    QFETCH(QString, switchPattern);
    QVERIFY2(!switches.isEmpty(), "the program's own table gave no switch");
    const Rendering rendering = render(pagePath(program));
    const QStringList tags = entryTags(rendering.text, QStringLiteral("OPTIONS"));
    QStringList documented;
    for (const QString &tag : tags) {
        for (const QString &name : switchNames(tag)) {
            if (name.contains(QRegularExpression(switchPattern)))
                documented << (name.startsWith(QLatin1Char('/')) ? name.left(2) : name);
        }
    }
    for (const QString &name : switches)
        QVERIFY2(documented.contains(name),
                 qPrintable(name + " has no entry under OPTIONS, whose entries are: "
                            + tags.join(QStringLiteral(" | "))));
    for (const QString &name : documented)
        QVERIFY2(switches.contains(name),
                 qPrintable(name
                            + " has an entry under OPTIONS but the program knows no such "
                              "switch"));
}

void tst_ManualPages::describesEveryExitStatus_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("header");
    QTest::newRow("velmora") << QStringLiteral("velmora") << QStringLiteral(VELMORA_EXIT_STATUS);
    QTest::newRow("velmora-idle") << QStringLiteral("velmora-idle")
                                  << QStringLiteral(VELMORA_IDLE_EXIT_STATUS);
}

void tst_ManualPages::describesEveryExitStatus()
{
    QFETCH(QString, program);
    QFETCH(QString, header);
    const QList<int> statuses = enumValues(header);
    QVERIFY2(!statuses.isEmpty(), qPrintable(header + " spells out no exit status"));
    const QStringList tags
            = entryTags(render(pagePath(program)).text, QStringLiteral("EXIT STATUS"));
    for (const int status : statuses)
        QVERIFY2(tags.contains(QString::number(status)),
                 qPrintable(QStringLiteral("status %1 has no entry under EXIT STATUS, whose "
                                           "entries are: %2")
                                    .arg(status)
                                    .arg(tags.join(QStringLiteral(" | ")))));
    for (const QString &tag : tags)
        QVERIFY2(statuses.contains(tag.toInt()) && tag == QString::number(tag.toInt()),
                 qPrintable(tag + " has an entry under EXIT STATUS but is no status of " + header));
}

QTEST_APPLESS_MAIN(tst_ManualPages)
#include "tst_manual_pages.moc"
