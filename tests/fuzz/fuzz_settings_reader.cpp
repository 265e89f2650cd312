#include "fake_platform.h"
#include "program_state.h"
#include "settings_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Whatever the file holds, reading it neither crashes nor hangs, and what was read survives a
// save and a second read unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir directory;
    FakePlatform platform;
    platform.directory = directory.path().toStdString();

    QFile file(SettingsFilePath(platform));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    ProgramState read;
    ReadSettings(read, platform);
    if (!SaveSettings(read.DropCount, platform))
        __builtin_trap();
    ProgramState reread;
    ReadSettings(reread, platform);
    if (reread.DropCount != read.DropCount)
        __builtin_trap();
    return 0;
}
