// Probe: the window sees the live world it drives.
#include "live/live_world.h"
#include "ui/CellForm.h"
int probe_ui_sees_live = 0;
