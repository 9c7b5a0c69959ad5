// Probe: the plots may not include the command lines built on them.
#include "tools/sweep/sweep_command.h"
int probe_plot_includes_sweep_command = 0;
