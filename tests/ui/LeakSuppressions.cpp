// Fontconfig keeps its caches for the life of the process; the leak checker
// of the sanitizer build is told so, not every test run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
