// Probe: the live world may not include the window.
#include "ui/CellForm.h"
int probe_live_includes_ui = 0;
