// Probe: the plots may not include the window.
#include "ui/CellForm.h"
int probe_plot_includes_ui = 0;
