// Probe: the model may include the platform.
#include "platform/convert.h"
int probe_model_sees_platform = 0;
