// Resource and control numbers of the main dialog, shared by the .rc files and the code.
#pragma once

// Resources
#define IDD_MAIN            1000
#define IDI_MAIN            101

// Status list at the top
#define IDC_STATUS          20

// Resolution
#define IDC_SETRES          1000
#define IDC_RESLIST         1006
#define IDC_NATIVEFS        1001

// Check boxes of the options group
#define IDC_AUTOFOV         1007
#define IDC_SHOWGUN         1010
#define IDC_CONSOLENOBACK   1017
#define IDC_MENUDARKEN      1018
#define IDC_DLMAIN          1019

// Number edits of the options group
#define IDC_MAXFPS          1005
#define IDC_CONSOLEWIDTH    1015
#define IDC_CONSOLEOVERLAY  1008
#define IDC_CHATLINES       1020
#define IDC_DLRATE          1014

// Bottom row
#define IDC_ENABLE          1012
#define IDC_APPLY           4
#define IDC_LINK            1013
