#pragma once

#include <QByteArray>

// The whole settings file as the program writes it, spelled out here rather than taken from the
// program, so that a test compares against what users' files really hold.
inline QByteArray SettingsFileText(const QByteArray &count)
{
    return "[Velmora]\r\n" + count
            + "\r\n"
              "\r\n"
              "I know that this is wasting\r\n"
              "valuable allocation space\r\n"
              "because of the way DOS messed up,\r\n"
              "but I am currently researching a\r\n"
              "way to record the number of drops.\r\n"
              "\r\n"
              "Thank you!\r\n";
}
