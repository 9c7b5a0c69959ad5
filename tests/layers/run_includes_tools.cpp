// Probe: the run layer may not include the programs that use it.
#include "tools/batch_options.h"
int probe_run_includes_tools = 0;
