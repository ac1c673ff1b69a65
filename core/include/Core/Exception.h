// The exceptions that _t functions throw.
#pragma once

#include <exception>

#include "Core/String.h"

namespace DrovaneEngine {

class CException : public std::exception {
 public:
  virtual const char* GetDescription() const = 0;
  const char* what() const noexcept override { return GetDescription(); }
};

// Copyable, so it can be caught, stored and rethrown.
class CSimpleException : public CException {
 public:
  explicit CSimpleException(const char* strDescription) : se_strDescription(strDescription) {}
  const char* GetDescription() const override { return se_strDescription.c_str(); }

 private:
  CString se_strDescription;
};

// The description stays exactly as given; the file name is asked for separately.
class CFileException : public CException {
 public:
  CFileException(const char* strDescription, const char* strFileName)
      : fe_strDescription(strDescription), fe_strFileName(strFileName) {}
  const char* GetDescription() const override { return fe_strDescription.c_str(); }
  const char* GetFileName() const { return fe_strFileName.c_str(); }

 private:
  CString fe_strDescription;
  CString fe_strFileName;
};

// Formats and throws a CSimpleException. A format is never built from data: a finished text is
// thrown as ThrowF_t("%1", strText).
template <class... A>
[[noreturn]] void ThrowF_t(const char* strFormat, const A&... args) {
  throw CSimpleException(strPrintF(strFormat, args...).c_str());
}

// The text of a system error code (an errno value on this platform).
CString GetWindowsError(ULONG ulCode);

}  // namespace DrovaneEngine
