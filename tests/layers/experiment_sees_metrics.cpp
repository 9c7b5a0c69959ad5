// Probe: the experiment engine sees the trails it measures and the world it runs.
#include "metrics/trail_metrics.h"
#include "model/world.h"
int probe_experiment_sees_metrics = 0;
