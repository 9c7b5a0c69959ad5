// Probe: the model may not include the plots.
#include "plot/plot.h"
int probe_model_includes_plot = 0;
