/*
 * Keeps the drop count in a small text file of otherwise fixed wording. settingsFilePath() gives
 * reading and saving the same place. ReadSettings() passes the file's bytes through a
 * DropCountReader and falls back to a number without telling the user, while SaveSettings() writes
 * the complete text anew and shows a warning when that fails.
 */
#include "settings_file.h"

#include "drop_count_reader.h"
#include "platform.h"

namespace {

constexpr std::string_view FileName = "velmora.ini";

constexpr std::string_view Lines[] = {
        "[Velmora]",
        "", // the count
        "",
        "I know that this is wasting",
        "valuable allocation space",
        "because of the way DOS messed up,",
        "but I am currently researching a",
        "way to record the number of drops.",
        "",
        "Thank you!",
};
// Counted from zero, so this is the second line, the one DropCountReader takes the number from;
// the two must agree.
constexpr int CountLine = 1;

// The wait pointer for as long as it lives.
class WaitPointer
{
public:
    explicit WaitPointer(Platform &platform)
        : m_platform(platform)
    {
        m_platform.setWaitPointer(true);
    }
    ~WaitPointer() { m_platform.setWaitPointer(false); }
    // A copy would switch the wait pointer off at its own end, while the first object still lives.
    WaitPointer(const WaitPointer &) = delete;
    WaitPointer &operator=(const WaitPointer &) = delete;

private:
    Platform &m_platform;
};

} // namespace

std::string settingsText(std::int16_t count)
{
    std::string text;
    for (int line = 0; line < int(std::size(Lines)); ++line) {
        text += line == CountLine ? std::to_string(count) : std::string(Lines[line]);
        text += "\r\n";
    }
    return text;
}

std::string settingsFilePath(const Platform &platform)
{
    std::string path = platform.programDirectory();
    // Never a file in the current or the root folder instead.
    if (path.empty())
        return path;
    // A folder that already ends in a separator, as a root does, must not get a second one.
    if (path.back() != platform.pathSeparator())
        path += platform.pathSeparator();
    return path += FileName;
}

std::int16_t ReadSettings(const Platform &platform)
{
    const std::string path = settingsFilePath(platform);
    if (path.empty())
        return DropCountReader::DefaultDropCount;
    DropCountReader reader;
    switch (platform.readFile(path,
                              [&reader](std::string_view piece) { return reader.take(piece); })) {
    case FileRead::NoFile:
        return DropCountReader::DefaultDropCount;
    case FileRead::Failed:
        // A file that cannot be opened or read leaves the line being read unreadable.
        reader.fail();
        break;
    case FileRead::Read:
        break;
    }
    return reader.dropCount();
}

bool SaveSettings(std::int16_t count, Platform &platform)
{
    const std::string path = settingsFilePath(platform);
    if (path.empty()) {
        platform.showMessage(std::string(ProgramTitle),
                             "The settings could not be saved: the program's folder is unknown.",
                             MessageIcon::Warning);
        return false;
    }
    std::string failure;
    {
        // The inner block ends the wait pointer before a warning can come up.
        WaitPointer wait(platform);
        failure = platform.replaceFile(path, settingsText(count));
    }
    // An empty string means success; otherwise it is the reason put into the message.
    if (failure.empty())
        return true;
    platform.showMessage(std::string(ProgramTitle),
                         "The settings could not be saved to " + path + ": " + failure + ".",
                         MessageIcon::Warning);
    return false;
}
