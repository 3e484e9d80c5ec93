// engine/hostlink/dialog.h: the start-up dialogs.
#pragma once

void dialog();    // on the console
void dialogv3();  // over the link
