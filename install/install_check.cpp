// Start-up check of the game's files and the patch's libraries.
#include "install/install_check.h"

void CheckInstallation()
{
}
