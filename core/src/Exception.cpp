// The text of system error codes for exception messages.
#include "Core/Exception.h"

#include <cstring>

namespace DrovaneEngine {

namespace {

// strerror_r comes in two forms; both are handled so the code builds with either.
inline const char* ErrorText(int iResult, const char* pchBuffer) { return iResult == 0 ? pchBuffer : ""; }
inline const char* ErrorText(const char* pchResult, const char*) { return pchResult; }

}  // namespace

CString GetWindowsError(ULONG ulCode) {
  char achBuffer[256] = {0};
  const char* str = ErrorText(strerror_r(int(ulCode), achBuffer, sizeof(achBuffer)), achBuffer);
  if (str == nullptr || *str == 0) return strPrintF("Unknown error %1", ulCode);
  return CString(str);
}

}  // namespace DrovaneEngine
