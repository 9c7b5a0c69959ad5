// Probe: the metrics may include the model.
#include "model/world.h"
int probe_metrics_sees_model = 0;
