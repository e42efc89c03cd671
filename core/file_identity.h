// Which file an open handle is: the file a folder's name reaches without a link, or the
// same file as another name. Wine follows symbolic links for every file call, a delete
// included, and shows no reparse point, so the final path is how a link is told apart.
#pragma once
#include <windows.h>

// Whether the open file is the file name of folder itself, reached through no symbolic
// link of its own: its final path is the folder's final path and name. Where the system
// cannot tell (Windows XP has neither the call nor symbolic links to files), true.
bool IsOwnFileOf(HANDLE file, const WCHAR* folder, const WCHAR* name);

// Whether path reaches the same file as the open file: the same volume and file index.
// False where path opens nothing; true where the system cannot tell.
bool IsSameFile(HANDLE file, const WCHAR* path);
