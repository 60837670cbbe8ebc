// Default AddressSanitizer options of every test executable of a sanitizer
// build; ASAN_OPTIONS still adds to and overrides them.
//
// intercept_tls_get_addr=0: the leak checker's own record of the dynamic TLS
// blocks of libraries loaded at run time (the GL driver's LLVM among them)
// is sometimes corrupt by exit, and walking it crashes the checker's tracer
// ("Tracer caught signal 11"), failing a test that passed. The blocks stay
// reachable through each thread's DTV, so leaks are still found.

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
