// Probe: the run layer may not include the measurements that observe a run.
#include "metrics/trail_metrics.h"
int probe_run_includes_metrics = 0;
