// Fills the actors' seams that reach skinned model instances: their model,
// bounds and parts for collision, and their display-list nodes. Called by
// the program's start-up.
#pragma once

void installModelInstanceServices();
