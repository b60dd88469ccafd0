// What the actors' collision and model seams ask of skinned model
// instances' poses: approximate ray and distance tests with the hit's part
// and normal, a bone's canonical-to-body transform and a tag's body matrix.
#pragma once

// Fills those entries of gActorCollideHooks and gActorModelHooks; the
// game's start-up calls it.
void installModelInstanceQueryServices();
void uninstallModelInstanceQueryServices();
