// Probe: the headless programs may not include the window.
#include "ui/CellForm.h"
int probe_tools_include_ui = 0;
