// Probe: the run layer may not include the window.
#include "ui/CellForm.h"
int probe_run_includes_ui = 0;
