/*
 * Weighs the environment variable against the globals that are already bound, so the answer holds
 * only once the compositor's announcements are in.
 */
#include "sprite_path.h"

#include "standard_streams.h"
#include "wayland_globals.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char *Variable = "VELMORA_WAYLAND_SPRITES";
constexpr std::string_view SubsurfacesName = "subsurfaces";
constexpr std::string_view PaintedName = "painted";

} // namespace

SpritePath chooseSpritePath(const WaylandGlobals &globals)
{
    const bool offered = globals.subcompositor && globals.viewporter;
    const char *value = std::getenv(Variable);
    const std::string_view forced = value ? value : "";
    if (forced == PaintedName)
        return SpritePath::Painted;
    // Named outright, subsurfaces are taken on phoc too: the phocLayerShell test at the end bears
    // only on the choice made without a usable value.
    if (forced == SubsurfacesName && offered)
        return SpritePath::Subsurfaces;
    // Only a compositor without them gets this far, so the last line returns Painted, just as the
    // message says.
    if (forced == SubsurfacesName)
        printErrorLine(std::string(Variable)
                       + " asks for subsurfaces, which the compositor does not offer: the drops "
                         "are painted");
    else if (!forced.empty())
        printErrorLine(std::string(Variable) + " is \"" + std::string(forced) + "\", neither \""
                       + std::string(SubsurfacesName) + "\" nor \"" + std::string(PaintedName)
                       + "\": the compositor's way is taken");
    return offered && !globals.phocLayerShell ? SpritePath::Subsurfaces : SpritePath::Painted;
}
