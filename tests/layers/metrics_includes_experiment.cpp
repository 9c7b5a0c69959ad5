// Probe: the metrics may not include the experiment engine that uses them.
#include "experiment/experiment.h"
int probe_metrics_includes_experiment = 0;
