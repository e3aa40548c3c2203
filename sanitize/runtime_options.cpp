// The sanitizer runtime's options for every program of the sanitizer build
// that opens a GL window: the viewer and the in-process tests.
//
// Both check for leaks themselves while GL is still loaded (the viewer in an
// exit handler of its own, see exit_leak_check.cpp; the tests at the end of
// main). The runtime's own check comes after every exit handler, when
// freeglut has closed the display and Mesa has unloaded its driver, so what
// the driver still held would show up as leaks in an "<unknown module>" that
// no suppression can name. Every other ASan and UBSan check stays as it is,
// and the environment can still override this.

// The name is the sanitizer runtime's own hook.
extern "C" const char* __asan_default_options()  // NOLINT(bugprone-reserved-identifier)
{
    return "leak_check_at_exit=0";
}
