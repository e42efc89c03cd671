// The resolution combo box: the configured resolution and the display's modes.
#pragma once

void FillResolutionList();
