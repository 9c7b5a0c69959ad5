// Probe: the metrics see the model only, not the pictures.
#include "picture/field_picture.h"
int probe_metrics_includes_picture = 0;
