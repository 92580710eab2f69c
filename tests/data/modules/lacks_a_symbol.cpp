// A drawing module built against something this machine does not have: its entry point calls a
// function no library defines, as a module left from another build would.
extern "C" int tazu_function_no_library_defines(int);

extern "C" __attribute__((visibility("default"))) const void* tazu_widgets_drawing(
    int interfaceVersion) {
  return tazu_function_no_library_defines(interfaceVersion) != 0 ? "" : nullptr;
}
