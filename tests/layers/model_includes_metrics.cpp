// Probe: the model may not include the metrics that observe it.
#include "metrics/trail_metrics.h"
int probe_model_includes_metrics = 0;
