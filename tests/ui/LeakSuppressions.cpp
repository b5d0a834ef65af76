// Fontconfig keeps its caches for the life of the process; the leak checker
// of the sanitizer build is told so, not every test run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

// Qt loads its image and platform plugins with dlopen, and those carry
// thread-local storage. The sanitizer runtime of g++ 12 can misread the
// dynamic TLS table glibc 2.36 keeps for them, and its leak check at exit
// then crashes now and again in a test that passed. Dynamic TLS blocks are
// heap blocks that stay reachable through the thread's own table, so the
// leak check loses nothing when it does not follow them separately.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
