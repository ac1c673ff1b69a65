// The force-feedback mouse: the wrapper's eight entries, start-up and shut-down of the device,
// the project list "Data/IFeel.txt" and the effect calls.
#include "media/IFeel.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Translate.h"

namespace DrovaneEngine {

namespace {

CDynamicLoader _dlWrapper;  // lives from library load to exit
IFeelCreateDevice _pfnCreateDevice = nullptr;
IFeelDeleteDevice _pfnDeleteDevice = nullptr;
IFeelGetProductName _pfnGetProductName = nullptr;
IFeelLoadFile _pfnLoadFile = nullptr;
IFeelUnloadFile _pfnUnloadFile = nullptr;  // looked up, never called
IFeelPlayEffect _pfnPlayEffect = nullptr;
IFeelStopEffect _pfnStopEffect = nullptr;
IFeelChangeGain _pfnChangeGain = nullptr;

constexpr INDEX _ctNameBuffer = 260;
constexpr INDEX _ctMaxListLines = 1000;  // lines after the first that are looked at

void ForgetEntries() {
  _pfnCreateDevice = nullptr;
  _pfnDeleteDevice = nullptr;
  _pfnGetProductName = nullptr;
  _pfnLoadFile = nullptr;
  _pfnUnloadFile = nullptr;
  _pfnPlayEffect = nullptr;
  _pfnStopEffect = nullptr;
  _pfnChangeGain = nullptr;
}

template <class F>
F Entry(const char* strName) {
  return reinterpret_cast<F>(_dlWrapper.GetSymbol_t(strName));
}

}  // namespace

BOOL IFeel_InitDevice(HINSTANCE& hInstance, HWND& hWnd) {
  if (_pfnChangeGain != nullptr) _pfnChangeGain(1.0f);
  if (_dlWrapper.IsOpen()) return FALSE;
  // A build without the wrapper (this platform has no force-feedback mouse) says so in one
  // line; a wrapper that is there but cannot be used reports why.
  if (!dlModuleExists(IFEEL_WRAPPER_MODULE)) {
    conLogF(strTranslate("ZIZAIFeel.Disabled=  IFeel is disabled.\n"));
    return FALSE;
  }
  try {
    _dlWrapper.Open_t(IFEEL_WRAPPER_MODULE);
    _pfnCreateDevice = Entry<IFeelCreateDevice>("Imm_CreateDevice");
    _pfnDeleteDevice = Entry<IFeelDeleteDevice>("Imm_DeleteDevice");
    _pfnGetProductName = Entry<IFeelGetProductName>("Imm_GetProductName");
    _pfnLoadFile = Entry<IFeelLoadFile>("Imm_LoadFile");
    _pfnUnloadFile = Entry<IFeelUnloadFile>("immUnloadFile");
    _pfnPlayEffect = Entry<IFeelPlayEffect>("Imm_PlayEffect");
    _pfnStopEffect = Entry<IFeelStopEffect>("Imm_StopEffect");
    _pfnChangeGain = Entry<IFeelChangeGain>("Imm_ChangeGain");
  } catch (const CException& ex) {
    // A wrapper that lacks an entry is not used at all.
    ForgetEntries();
    _dlWrapper.Close();
    conLogF(strTranslate("ZIZAIFeel.ErrorLoadingWrapper=Error loading the IFeel wrapper: %1\n"),
            ex.GetDescription());
    conLogF(strTranslate("ZIZAIFeel.Disabled=  IFeel is disabled.\n"));
    return FALSE;
  }
  if (_pfnCreateDevice == nullptr) return FALSE;
  if (_pfnCreateDevice(&hInstance, &hWnd) == 0) {
    conLogF(strTranslate("ZIZAIFeel.NoMouse=IFeel mouse not found.\n"));
    IFeel_DeleteDevice();
    return FALSE;
  }
  conLogF(strTranslate("ZIZAIFeel.MouseInitialized=IFeel mouse '%1' initialized\n"), IFeel_GetProductName());
  return TRUE;
}

void IFeel_DeleteDevice() {
  if (_pfnDeleteDevice != nullptr) _pfnDeleteDevice();
  ForgetEntries();
  if (_dlWrapper.IsOpen()) _dlWrapper.Close();
}

CString IFeel_GetProductName() {
  if (_pfnGetProductName == nullptr) return "";
  char achName[_ctNameBuffer];
  memset(achName, 0, sizeof(achName));
  if (_pfnGetProductName(achName, int(_ctNameBuffer)) == 0) return "";
  // The wrapper may fill the buffer without a terminator.
  achName[_ctNameBuffer - 1] = 0;
  return achName;
}

CString IFeel_GetProjectFileName() {
  const char* strList = "Data/IFeel.txt";
  CString strDefault("Data/Default.ifr");
  const CString strProduct = IFeel_GetProductName();
  CString strRest;
  try {
    strRest.LoadText_t(strList);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    return "";
  }
  // The first line is a header; each later line is "<product> <project file>". A line is scanned
  // alone, so that a damaged one cannot take its fields from the next.
  INDEX iLine = 1;
  for (INDEX iPass = 0; iPass < _ctMaxListLines; iPass++) {
    if (strchr(strRest.c_str(), '\n') == nullptr) break;  // no line break left
    strExtractFirstLine(strRest);
    iLine++;
    CString strNext = strRest;
    const CString strLine = strExtractFirstLine(strNext);
    CString strName(""), strFile("");
    if (strScanF(strLine.c_str(), "%1 %2", strScanArg(&strName, "q"), strScanArg(&strFile, "q")) < 0 ||
        strFile.Length() == 0) {
      // An empty line is no record; anything else that does not scan is said.
      CString strTrimmed = strLine;
      strTrimSpaces(strTrimmed);
      if (strTrimmed.Length() > 0)
        conLogF("%1(%2) : not a product and a project file; ignored.\n", strList, iLine);
      continue;
    }
    if (strCompare(strName.c_str(), "Default") == 0) strDefault = strFile;
    if (strName == strProduct) return strFile;
  }
  if (strchr(strRest.c_str(), '\n') != nullptr) {
    conLogF("%1 : only the first %2 lines are read.\n", strList, _ctMaxListLines + 1);
  }
  conLogF("No project file specified for device %1.\nUsing default project file\n", strArg(strProduct, "q"));
  return strDefault;
}

BOOL IFeel_LoadFile(CString strFileName) {
  const CString strHard = filSoftToHardPath(strFileName);
  if (_pfnLoadFile == nullptr) return FALSE;
  if (_pfnLoadFile(strHard.c_str()) != 0) {
    conLogF(strTranslate("ZIZAIFeel.ProjectLoaded=IFeel project file '%1' loaded\n"), strFileName);
    return TRUE;
  }
  conLogF(strTranslate("ZIZAIFeel.ErrorLoadingProject=Error loading IFeel project file '%1'\n"), strFileName);
  return FALSE;
}

void IFeel_PlayEffect(char* strEffect) {
  if (_pfnChangeGain != nullptr) _pfnChangeGain(1.0f);
  if (_pfnPlayEffect != nullptr) _pfnPlayEffect(strEffect);
}

void IFeel_StopEffect(char* strEffect) {
  if (_pfnStopEffect != nullptr) _pfnStopEffect(strEffect);
}

void IFeel_ChangeGain(FLOAT fGain) {
  if (_pfnChangeGain != nullptr) _pfnChangeGain(fGain);
}

}  // namespace DrovaneEngine
