#pragma once

// Twips per pixel of the primary monitor, which the saver's drops and the setup dialog's
// places are measured in: 1440 divided by the display's effective DPI, so 15 at 96 DPI
// (100 %) and 10 at 144 DPI (150 %).
double twipsPerPixel();
