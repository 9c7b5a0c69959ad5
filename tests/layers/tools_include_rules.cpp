// Probe: no other folder may include the heading rules, which are private to the model.
#include "model/heading_rules.h"
int probe_tools_include_rules = 0;
