#include "drop_count_reader.h"
#include "fake_platform.h"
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
    platform.directory = directory.path().toStdString();

    QFile file(QString::fromStdString(settingsFilePath(platform)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    const std::int16_t read = ReadSettings(platform);
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    DropCountReader reader;
    if (reader.take(bytes.substr(0, cut)))
        reader.take(bytes.substr(cut));
    if (reader.dropCount() != read)
        __builtin_trap();
    DropCountReader written;
    written.take(settingsText(read));
    if (written.dropCount() != read)
        __builtin_trap();
    if (!SaveSettings(read, platform))
        __builtin_trap();
    const std::int16_t reread = ReadSettings(platform);
    if (reread != read)
        __builtin_trap();
    return 0;
}
