// Probe: the model may not include the experiment engine.
#include "experiment/experiment.h"
int probe_model_includes_experiment = 0;
