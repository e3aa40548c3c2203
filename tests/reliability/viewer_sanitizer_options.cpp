// Linked into the viewer in the sanitizer build only.
//
// No leak check at the viewer's exit: by the time it runs, Mesa has unloaded
// its driver, and the state the driver still held shows up as leaks in an
// "<unknown module>" that no suppression can name (naming it would need full
// unwinding at every malloc, which stalls llvmpipe's JIT). Leaks in our code
// are still caught: in-process by the GL tests' leak check, made while Mesa
// is loaded, and in the whole viewer by the valgrind test. Every other ASan
// and UBSan check stays on, and the environment can still override this.
// The name is the sanitizer runtime's own hook.
extern "C" const char* __asan_default_options()  // NOLINT(bugprone-reserved-identifier)
{
    return "detect_leaks=0";
}
