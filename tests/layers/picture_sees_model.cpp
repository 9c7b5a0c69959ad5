// Probe: a picture may include the model.
#include "model/world.h"
int probe_picture_sees_model = 0;
