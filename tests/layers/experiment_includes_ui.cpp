// Probe: the experiment engine may not include the window.
#include "ui/CellForm.h"
int probe_experiment_includes_ui = 0;
