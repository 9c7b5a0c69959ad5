// Probe: the experiment engine may not include the command lines built on it.
#include "tools/sweep/sweep_command.h"
int probe_experiment_includes_sweep_command = 0;
