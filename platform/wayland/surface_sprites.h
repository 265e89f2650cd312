#pragma once

#include "sprite_layer.h"

class SaverSurface;

// The drops over the saver's surfaces, one per output, in field pixels.
class SurfaceSprites : public SpriteLayer
{
public:
    // Gives a surface that has just taken a new size the black and the drops it shows.
    virtual void cover(SaverSurface &surface) = 0;
    // The surface is about to go.
    virtual void forget(SaverSurface &surface) = 0;
};
