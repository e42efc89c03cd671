// Start-up check of the game's files and the patch's libraries.
#pragma once

void CheckInstallation();
