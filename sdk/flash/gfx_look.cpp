// Clip looks and label tweens of the Flash kit stand-in.
#include "sdk/flash/gfx_look.h"

void GFxLook::Merge(const GFxLook& other)
{
    if (other.Has(F_Width))
        width = other.width;
    if (other.Has(F_Height))
        height = other.height;
    if (other.Has(F_Fill))
        fill = other.fill;
    if (other.Has(F_Border))
        border = other.border;
    if (other.Has(F_Image))
        image = other.image;
    if (other.Has(F_Tint))
        tint = other.tint;
    if (other.Has(F_Font))
        font = other.font;
    if (other.Has(F_Size))
        size = other.size;
    if (other.Has(F_Colour))
        colour = other.colour;
    if (other.Has(F_Shadow))
        shadow = other.shadow;
    if (other.Has(F_Align))
        align = other.align;
    if (other.Has(F_VAlign))
        valign = other.valign;
    if (other.Has(F_Wrap))
        wrap = other.wrap;
    set |= other.set;
}

void GFxTweenState::Sample(float* dx, float* dy, float* alpha, float* scale) const
{
    *dx = *dy = 0.0f;
    *alpha = *scale = 1.0f;
    if (!active || tween.frames <= 0)
        return;
    float t = float(frame) / float(tween.frames);
    if (t > 1.0f)
        t = 1.0f;
    // Eased out: quick at first, settling at the end.
    t = 1.0f - (1.0f - t) * (1.0f - t);
    // The weight of the tween's values: all of it at the start of a
    // "from", all of it at the end of a "to".
    const float w = tween.from ? 1.0f - t : t;
    if (tween.set & GFxTween::F_Dx)
        *dx = w * tween.dx;
    if (tween.set & GFxTween::F_Dy)
        *dy = w * tween.dy;
    if (tween.set & GFxTween::F_Alpha)
        *alpha = 1.0f + w * (tween.alpha / 100.0f - 1.0f);
    if (tween.set & GFxTween::F_Scale)
        *scale = 1.0f + w * (tween.scale / 100.0f - 1.0f);
}
