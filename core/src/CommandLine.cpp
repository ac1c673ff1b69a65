// Splitting a command line into arguments by the Windows rules.
#include <utility>

#include "CommandLine_local.h"

namespace DrovaneEngine {

void corSplitCommandLine(const char* str, std::vector<std::string>& astrArgs) {
  astrArgs.clear();
  if (str == nullptr) {
    return;
  }
  const char* pch = str;
  for (;;) {
    while (*pch == ' ' || *pch == '\t') {
      pch++;
    }
    if (*pch == 0) {
      break;
    }
    // An argument runs to the next blank outside quotes; a quote pair may make it empty ("").
    std::string strArg;
    bool bInQuotes = false;
    while (*pch != 0 && (bInQuotes || (*pch != ' ' && *pch != '\t'))) {
      if (*pch == '\\') {
        size_t ctBackslashes = 0;
        while (*pch == '\\') {
          ctBackslashes++;
          pch++;
        }
        if (*pch == '"') {
          strArg.append(ctBackslashes / 2, '\\');
          if (ctBackslashes % 2 == 1) {
            strArg += '"';  // escaped: a literal quote
          } else {
            bInQuotes = !bInQuotes;
          }
          pch++;
        } else {
          strArg.append(ctBackslashes, '\\');
        }
      } else if (*pch == '"') {
        bInQuotes = !bInQuotes;
        pch++;
      } else {
        strArg += *pch++;
      }
    }
    astrArgs.push_back(std::move(strArg));
  }
}

}  // namespace DrovaneEngine
