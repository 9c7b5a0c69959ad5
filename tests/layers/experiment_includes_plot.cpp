// Probe: the experiment engine may not include the plots drawn from its tables.
#include "plot/plot.h"
int probe_experiment_includes_plot = 0;
