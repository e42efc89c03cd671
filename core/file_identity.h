// Which file an open handle is: the file a folder's name reaches without a link, or the
// same file as another name. Wine follows symbolic links for every file call, a delete
// included, and shows no reparse point, so the final path is how a link is told apart.
#pragma once
#include <windows.h>

// Final paths may be longer than the path that names a file (a folder reached through
// a link), and carry a "\\?\" prefix.
enum { kFinalPathSize = 1024 };

// The path a folder has once every link is followed, without a trailing backslash (a
// drive's root has one); false where it does not open or the system cannot tell
// (Windows XP has no such call, and no symbolic links to files).
bool FinalPathOfFolder(const WCHAR* folder, WCHAR path[kFinalPathSize]);

// Whether the open file's final path is folder (a final path) and name.
bool IsFinalPathIn(HANDLE file, const WCHAR* folder, const WCHAR* name);

// Whether the open file is the file name of folder itself, reached through no symbolic
// link of its own. Where the system cannot tell, true.
bool IsOwnFileOf(HANDLE file, const WCHAR* folder, const WCHAR* name);

// Whether path reaches the same file as the open file: the same volume and file index.
// False where path opens nothing; true where the system cannot tell.
bool IsSameFile(HANDLE file, const WCHAR* path);

// Marks the open file (opened with DELETE access) to be deleted once its last handle is
// closed (SetFileInformationByHandle with FileDispositionInfo); supported, where not
// NULL, says whether the system has that call (Windows XP has not).
bool MarkForDeletion(HANDLE file, bool* supported);
