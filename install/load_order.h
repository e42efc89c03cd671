// Which wsock32.dll the game gets under Wine: the folder's file, or Wine's own.
#pragma once
#include <windows.h>

// Whether this program runs under Wine, which has libraries of its own for names such
// as wsock32.dll and takes them before a file of that name unless told otherwise.
bool RunsUnderWine();

// Whether the game, started here the way this program was, takes the file of its
// folder for the library module ("wsock32"): the load order that Wine's
// get_load_order finds for zelbrin.exe says native first.
bool GameTakesFolderLibrary(const WCHAR* folder, const WCHAR* module);
