/*
 * Checks whyNoSharedLibrary(), which takes a path and returns an empty string for a library that
 * can be loaded and a reason otherwise. files() has changedModule() edit the bytes of a real built
 * module in memory, writes them to a temporary folder and asks about that path, then about a link
 * to it. notAFile() puts something other than a regular file at the path, or nothing. The change
 * names in files_data() must match those in changedModule() letter for letter, because an unknown
 * name leaves the module whole.
 */
#include "shared_library_file.h"
#include "special_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <elf.h>
#include <link.h>

namespace {

// An unreadable module gives an empty array. initTestCase() fails on that before any row edits a
// header that is not there.
QByteArray builtModule()
{
    QFile module(QStringLiteral(VELMORA_WIDGETS_MODULE));
    return module.open(QIODevice::ReadOnly) ? module.readAll() : QByteArray();
}

// Not const, because callers write through the pointer and data() first detaches the array from
// any copy that shares its bytes. The pointer holds only until the array is next resized.
ElfW(Ehdr) * headerOf(QByteArray &library)
{
    return reinterpret_cast<ElfW(Ehdr) *>(library.data());
}

// Where its last loaded segment ends in the file.
qsizetype loadedEnd(QByteArray &library)
{
    const ElfW(Ehdr) *header = headerOf(library);
    const auto *segments
            = reinterpret_cast<const ElfW(Phdr) *>(library.constData() + header->e_phoff);
    qsizetype end = 0;
    for (int index = 0; index < header->e_phnum; ++index) {
        // Counts the bytes a segment has in the file, not p_memsz, which may be larger for
        // zero-filled data. An offset of 0x2000 with 0x300 file bytes ends at 0x2300. Taking the
        // maximum makes the order of the segments irrelevant.
        if (segments[index].p_type == PT_LOAD)
            end = std::max(end, qsizetype(segments[index].p_offset + segments[index].p_filesz));
    }
    return end;
}

// The built module, changed as the row says.
QByteArray changedModule(const QString &change)
{
    QByteArray library = builtModule();
    // A name that matches no branch, such as "none", returns the module as built.
    if (change == u"cut to 4096 bytes")
        library.truncate(4096);
    else if (change == u"one byte short")
        library.chop(1);
    else if (change == u"header cut")
        library.truncate(sizeof(ElfW(Ehdr)) - 1);
    else if (change == u"no section headers, a segment cut") {
        // As a stripped library has none, so that only the segments tell.
        headerOf(library)->e_shoff = 0;
        headerOf(library)->e_shnum = 0;
        // loadedEnd() is worked out before the cut, while the program headers are still whole.
        // What follows the last segment goes too, along with exactly one byte of the segment
        // itself.
        library.truncate(loadedEnd(library) - 1);
    } else if (change == u"no section headers, whole") {
        // Nothing is cut here, so the row shows that missing section headers alone are no reason
        // to refuse a library.
        headerOf(library)->e_shoff = 0;
        headerOf(library)->e_shnum = 0;
    } else if (change == u"other class")
        headerOf(library)->e_ident[EI_CLASS] = ELFCLASS32;
    else if (change == u"other byte order")
        headerOf(library)->e_ident[EI_DATA] ^= ELFDATA2LSB ^ ELFDATA2MSB;
    else if (change == u"other machine")
        headerOf(library)->e_machine
                = headerOf(library)->e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    else if (change == u"relocatable object")
        headerOf(library)->e_type = ET_REL;
    else if (change == u"text")
        library = "#!/bin/sh\necho not a library\n";
    else if (change == u"empty")
        library.clear();
    return library;
}

} // namespace

class tst_SharedLibraryFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void files_data();
    void files();
    void notAFile_data();
    void notAFile();
};

void tst_SharedLibraryFile::initTestCase()
{
    // The row that cuts to 4096 bytes shortens only a module that is longer than that. The path is
    // the failure message, so an unreadable module is named.
    QVERIFY2(builtModule().size() > 4096, VELMORA_WIDGETS_MODULE);
}

void tst_SharedLibraryFile::files_data()
{
    QTest::addColumn<QString>("change");
    // Empty when the file must be accepted, otherwise a part of the expected message.
    QTest::addColumn<QString>("reason");
    QTest::newRow("as built") << "none"
                              << "";
    QTest::newRow("without section headers") << "no section headers, whole"
                                             << "";
    // The loader would map the missing part and die on touching it.
    QTest::newRow("cut to 4096 bytes") << "cut to 4096 bytes"
                                       << "cut short";
    QTest::newRow("one byte short") << "one byte short"
                                    << "cut short";
    // One byte less than the header still leaves the ELF magic at the front, so the answer is "cut
    // short" and not "not in the ELF format".
    QTest::newRow("header cut") << "header cut"
                                << "cut short";
    QTest::newRow("a segment cut") << "no section headers, a segment cut"
                                   << "cut short";
    QTest::newRow("other class") << "other class"
                                 << "another kind of machine";
    // The two byte orders have the values 1 and 2, and changedModule() flips with their XOR, 3: 1
    // becomes 2 and 2 becomes 1, so the row differs from any build.
    QTest::newRow("other byte order") << "other byte order"
                                      << "another kind of machine";
    // The change picks AArch64, or x86-64 when the module is already AArch64, so it is never the
    // module's own machine.
    QTest::newRow("other machine") << "other machine"
                                   << "another kind of machine";
    QTest::newRow("relocatable object") << "relocatable object"
                                        << "no shared library";
    QTest::newRow("text") << "text"
                          << "not in the ELF format";
    // With no magic to look at, an empty file counts as a wrong format rather than as a short
    // library.
    QTest::newRow("empty") << "empty"
                           << "not in the ELF format";
}

void tst_SharedLibraryFile::files()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("velmora-widgets.so"));
    QFile file(path);
    const QByteArray contents = changedModule(change);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
    // Closing flushes the buffered bytes, which whyNoSharedLibrary() then reads by path.
    file.close();

    const QString why
            = QString::fromStdString(whyNoSharedLibrary(QFile::encodeName(path).toStdString()));
    if (reason.isEmpty())
        QCOMPARE(why, QString());
    else
        QVERIFY2(why.contains(reason), qPrintable(why));

    // Through a link, as a packaged library often is, the file it leads to counts.
    const QString link = folder.filePath(QStringLiteral("link.so"));
    // The two answers must be equal in full, so a message that repeated the path it was given
    // would fail here.
    QVERIFY(QFile::link(path, link));
    QCOMPARE(QString::fromStdString(whyNoSharedLibrary(QFile::encodeName(link).toStdString())),
             why);
}

void tst_SharedLibraryFile::notAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << "nothing"
                             << "No such file";
    QTest::newRow("link that leads nowhere") << "link that leads nowhere"
                                             << "No such file";
    QTest::newRow("directory") << "directory"
                               << "a folder";
    // Opened as the loader opens it, a pipe would wait for a writer for good.
    QTest::newRow("pipe") << "pipe"
                          << "a pipe";
    QTest::newRow("character device") << "character device"
                                      << "a device";
}

void tst_SharedLibraryFile::notAFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QByteArray path
            = QFile::encodeName(folder.filePath(QStringLiteral("velmora-widgets.so")));
    // The target is relative, so it is looked up in the new temporary folder, where nothing has
    // that name.
    if (kind == u"link that leads nowhere")
        QCOMPARE(symlink("nowhere", path.constData()), 0);
    else if (kind != u"nothing")
        QVERIFY(makeSpecialFile(path, kind));

    const QString why = QString::fromStdString(whyNoSharedLibrary(path.toStdString()));
    QVERIFY2(why.contains(reason), qPrintable(why));
}

QTEST_GUILESS_MAIN(tst_SharedLibraryFile)
#include "tst_shared_library_file.moc"
