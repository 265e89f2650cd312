#pragma once

class WaylandGlobals;

// How the drops reach the screen.
enum class SpritePath {
    // Each drop a subsurface of its output's surface, which the compositor moves and scales.
    Subsurfaces,
    // Painted into the buffers of the outputs' surfaces themselves.
    Painted,
};

// The way VELMORA_WAYLAND_SPRITES names, "subsurfaces" or "painted", where the compositor offers
// it; else subsurfaces where the compositor offers them (and a viewporter to size them) and is
// not phoc, which announces a layer-shell extension of its own and crashes when the subsurfaces
// of a layer surface move. Any other value of the variable, or subsurfaces that the compositor
// lacks, gets a line on the error output, and the choice is then made as without it.
SpritePath chooseSpritePath(const WaylandGlobals &globals);
