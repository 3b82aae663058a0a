// Fontconfig, Pango and GLib keep process-wide caches for the life of the process; the leak
// checker is told not to report them.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the sanitizer runtime looks for
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libpango\nleak:libpangoft2\nleak:libpangocairo\nleak:libglib\nleak:libgobject\n"
         "leak:libharfbuzz\nleak:libcairo\nleak:libEGL\nleak:libGLX\nleak:libgallium\nleak:libLLVM\nleak:libdrm\nleak:"
         "swrast_dri\nleak:libcrypto\n";
}
