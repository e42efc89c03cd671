/* A patch library of 200 MB, for the benchmark of the installation check: the export
   that the check looks for, and 200 MB of data it has no need to read. */
__declspec(dllexport) void patch(void)
{
}

__attribute__((used)) const char kBulk[200 * 1000 * 1000] = { 1 };
