// What the thread sanitizer reports of GLib rather than of the disk service's client: GLib's main
// contexts wake each other through eventfds and hand work between its own threads with locks of
// its own, which an uninstrumented library does not show the sanitizer. Built into the platform
// tests, which speak D-Bus to the disk service's stand-in.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n";
}
