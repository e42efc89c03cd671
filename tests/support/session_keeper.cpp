// Stays alive in the test session so that Wine's desktop and services run once,
// detached from CTest's output, instead of being started again by every test.
#include <windows.h>

int main()
{
    GetDesktopWindow();  // brings up the desktop process
    Sleep(INFINITE);
    return 0;
}
