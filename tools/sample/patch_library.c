/* Stand-in for the patch's library in the sample game directory: only the export
   that the installation check looks for. */
__declspec(dllexport) void patch(void)
{
}
