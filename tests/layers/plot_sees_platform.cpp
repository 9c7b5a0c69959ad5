// Probe: the plots see the platform (their files are written whole or not at all).
#include "platform/atomic_file.h"
int probe_plot_sees_platform = 0;
