// The process-wide settings record.
#include "settings/settings.h"

// The key table it is made from is constant data, ready before any code runs, so
// the record holds the defaults from the start whatever the order of initialisation.
PatchSettings g_settings = DefaultSettings();
