// What the sanitizers are told to overlook in the text and graphics libraries, apart from the
// drawing code so that a program that reaches them only through a module it opens can name them.
//
// The sanitizers ask the program, through hooks it defines by name, what to overlook. Every
// program that shapes text links pango_text.cpp, which defines them; a program that reaches the
// text libraries through a module it opens (the sanitizers ask only the program) defines them
// itself, once, at global scope:
//
//   TAZU_SANITIZER_SUPPRESSIONS()
#pragma once

namespace platform::detail {

// fontconfig 2.14 loses a few hundred bytes once while parsing its configuration files
// (FcInitLoadConfigAndFonts, reached through the first font map); nothing of ours can free them.
inline constexpr const char* leakSuppressions = "leak:libfontconfig.so\n";

// The text and graphics libraries are not built for the race checker: it sees their memory
// accesses through its interceptors but not the futexes and atomics that order them (Pango loads
// fontconfig on a thread of its own, "[pango] FcInit"), so it reports races that are not there.
// Accesses made by our own code are still checked.
inline constexpr const char* raceSuppressions =
    "called_from_lib:libfontconfig.so\n"
    "called_from_lib:libglib-2.0.so\n"
    "called_from_lib:libgobject-2.0.so\n"
    "called_from_lib:libpango-1.0.so\n"
    "called_from_lib:libpangoft2-1.0.so\n"
    "called_from_lib:libpangocairo-1.0.so\n"
    "called_from_lib:libharfbuzz.so\n"
    "called_from_lib:libcairo.so\n"
    "called_from_lib:libpixman-1.so\n"
    "called_from_lib:libfreetype.so\n";

}  // namespace platform::detail

#if defined(__SANITIZE_ADDRESS__)
#define TAZU_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAZU_LEAK_CHECKED 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TAZU_RACE_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAZU_RACE_CHECKED 1
#endif
#endif

// The hooks of the leak and race checkers this build has, returning the lists above; nothing
// without them. They stay visible in a library built hidden: the runtime looks them up by name.
#if defined(TAZU_LEAK_CHECKED)
#define TAZU_LEAK_SUPPRESSIONS_HOOK                                                             \
  extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { \
    return platform::detail::leakSuppressions;                                                  \
  }
#else
#define TAZU_LEAK_SUPPRESSIONS_HOOK
#endif
#if defined(TAZU_RACE_CHECKED)
#define TAZU_RACE_SUPPRESSIONS_HOOK                                                             \
  extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() { \
    return platform::detail::raceSuppressions;                                                  \
  }
#else
#define TAZU_RACE_SUPPRESSIONS_HOOK
#endif
#define TAZU_SANITIZER_SUPPRESSIONS() TAZU_LEAK_SUPPRESSIONS_HOOK TAZU_RACE_SUPPRESSIONS_HOOK
