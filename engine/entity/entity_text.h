// The game framework's text forms of property values: actor handles (the
// actor's name) and event commands and conditions (their call text).
//
// Entity property reflection reads and writes these directly; the
// foundation's property text reader and writer reach them through the
// table of rwvalues.h, which installEntityTextForms fills. The game base
// calls it in its start-up, before anything is read.
#pragma once

void installEntityTextForms();
void uninstallEntityTextForms();
