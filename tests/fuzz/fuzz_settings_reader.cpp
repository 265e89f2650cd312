#include "drop_count_reader.h"
#include "fake_platform.h"
#include "program_state.h"
#include "settings_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Whatever the file holds, reading it neither crashes nor hangs, the bytes give the same count
// however they are cut into pieces, and what was read survives a save and a second read
// unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir directory;
    FakePlatform platform;
    platform.directory = directory.path();

    QFile file(SettingsFilePath(platform));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    ProgramState read;
    ReadSettings(read, platform);
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    DropCountReader reader;
    if (reader.take(bytes.substr(0, cut)))
        reader.take(bytes.substr(cut));
    if (reader.dropCount() != read.DropCount)
        __builtin_trap();
    if (!SaveSettings(read.DropCount, platform))
        __builtin_trap();
    ProgramState reread;
    ReadSettings(reread, platform);
    if (reread.DropCount != read.DropCount)
        __builtin_trap();
    return 0;
}
