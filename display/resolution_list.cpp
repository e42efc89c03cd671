// The resolution combo box: the configured resolution and the display's modes.
#include "display/resolution_list.h"

void FillResolutionList()
{
}
