// What the sanitizers are told to overlook in the text and graphics libraries, apart from the
// drawing code so that a program that reaches them only through a module it opens can name them.
#pragma once

namespace platform::detail {

// What the sanitizers are told to overlook in the text and graphics libraries, for any program
// that shapes text (pango_text.cpp says why). A program that reaches them through a module it
// opens says so itself, since the sanitizers ask only the program.
inline constexpr const char* leakSuppressions = "leak:libfontconfig.so\n";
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
