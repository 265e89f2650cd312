#pragma once

#include "geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// frmConfig as every front end builds it: places and sizes in twips, captions, colours, fonts.

struct Colour
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct Font
{
    std::string_view face;
    double points = 0;
    bool bold = false;
};

enum class ControlKind { Label, Slider, Button };

struct Control
{
    // The name the tests find it by.
    std::string_view name;
    ControlKind kind = ControlKind::Label;
    Rect place;
    // An ampersand marks a button's access key; a line feed breaks a label's line.
    std::string_view caption;
    // Labels only: white on the given background, or on the dialog's where there is none.
    std::optional<Colour> background;
    bool border = false;
    bool wordWrap = false;
    // The dialog's own where there is none.
    std::optional<Font> font;
};

// Indices into SetupControls.
enum SetupControl { Label1, Label2, HScroll1, Label3, Label4, Command1Cancel, Command1Save };

namespace SetupTable {

inline constexpr std::string_view Name = "frmConfig";
inline constexpr std::string_view Caption = "Velmora Setup";
// Outer place and size.
inline constexpr Rect Place {1095, 1575, 7365, 3375};
inline constexpr Colour Background {0, 128, 128};
inline constexpr Font DialogFont {"MS Sans Serif", 8.25, true};
inline constexpr Colour LabelText {255, 255, 255};

// The home page goes on the empty third line once the project has one.
inline constexpr std::string_view Credit = "Velmora by:\nThe Velmora developers\n";

// HScroll1: the drop counts the dialog offers and how a click moves it.
inline constexpr int FewestDrops = 3;
inline constexpr int MostDrops = 15;
inline constexpr int SmallStep = 1;
inline constexpr int LargeStep = 2;
inline constexpr int InitialValue = 10;

// name, kind, place, caption, background, border, word wrap, font.
inline constexpr std::array<Control, 7> Controls {{
        {"Label1",
         ControlKind::Label,
         {0, 120, 7335, 1215},
         "",
         std::nullopt,
         true,
         false,
         Font {"MS Sans Serif", 9.75, true}},
        {"Label2",
         ControlKind::Label,
         {240, 1440, 4155, 315},
         "Amount of Raindrops:",
         std::nullopt,
         false,
         false,
         std::nullopt},
        {"HScroll1",
         ControlKind::Slider,
         {120, 1800, 4455, 255},
         "",
         std::nullopt,
         false,
         false,
         std::nullopt},
        {"Label3",
         ControlKind::Label,
         {1320, 2100, 2055, 375},
         "10",
         Colour {128, 0, 0},
         true,
         false,
         Font {"MS Sans Serif", 12, true}},
        {"Label4",
         ControlKind::Label,
         {4620, 1500, 2595, 1875},
         "The amount of raindrops may affect how quickly they fall when it comes to your system. "
         "I recommend at least 8 MB of RAM, and a 66MHz 486DX or a Pentium class processor.",
         std::nullopt,
         false,
         true,
         std::nullopt},
        {"Command1(0)",
         ControlKind::Button,
         {180, 2640, 1935, 675},
         "&Cancel",
         std::nullopt,
         false,
         false,
         std::nullopt},
        {"Command1(1)",
         ControlKind::Button,
         {2580, 2640, 1935, 675},
         "Save and E&xit",
         std::nullopt,
         false,
         false,
         std::nullopt},
}};

// Command1's index for a button of the table.
constexpr int command1Index(int control)
{
    return control - Command1Cancel;
}

} // namespace SetupTable
