// Fills the actors' seams that reach skinned model instances: their model,
// bounds and parts for collision, their display-list nodes, and the text
// form of their properties (the model name). Called by
// the program's start-up.
#pragma once

void installModelInstanceServices();
void uninstallModelInstanceServices();
