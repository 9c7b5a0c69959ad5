// Probe: the plots see the experiment engine: the experiment reader and the tables' schema.
#include "experiment/experiment.h"
#include "experiment/schema.h"
int probe_plot_sees_experiment = 0;
