// Splitting of a command line into arguments by the Windows rules (corRunWinMain, sysExecute).
#pragma once

#include <string>
#include <vector>

namespace DrovaneEngine {

// Replaces astrArgs with the arguments of str. Blanks and tabs separate arguments outside
// quotes; a double quote starts or ends a quoted part and is removed; 2n backslashes before a
// quote give n backslashes and the quote acts as a quote; 2n + 1 backslashes before a quote
// give n backslashes and a literal quote; other backslashes are literal. A null str is "".
void corSplitCommandLine(const char* str, std::vector<std::string>& astrArgs);

}  // namespace DrovaneEngine
