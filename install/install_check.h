// Start-up check of the game's files and the patch's libraries.
#pragma once

// Reports through the status list whether the current directory holds version 1.21
// of the game and the patch's library, and deletes the older patch's library.
void CheckInstallation();
