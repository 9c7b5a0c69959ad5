// Probe: the model may not include a picture.
#include "picture/field_picture.h"
int probe_model_includes_picture = 0;
