#pragma once

namespace GAME {

// The C runtime's number readers in the "C" locale, whatever the process
// locale is ('.' is the decimal point): strtol (base 10), strtof and strtod
// over one "C" locale object, with their end pointer and errno. Any thread.
long ReadLongInCLocale(char const* text, char** end);
float ReadFloatInCLocale(char const* text, char** end);
double ReadDoubleInCLocale(char const* text, char** end);

} // namespace GAME
