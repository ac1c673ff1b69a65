// The profile tree, the sample stack, frame windows and the profiler report.
#include "Core/Profile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Threads.h"
#include "Core/Time.h"

namespace DrovaneEngine {

BOOL prf_bShowProfiler = FALSE;
FLOAT prf_tmRefreshInterval = 1.0f;
BOOL prf_bFrozenProfiler = FALSE;
BOOL prf_bAutoFreezeProfiler = FALSE;
CString prf_strOutputFilter;  // null reads as ""
INDEX prf_iMaxNodeDepth = 8;

SLONG _prf_ctFramesDelta = 0;
SQUAD _prf_sqFramesTime = 0;
SQUAD _prf_sqProfilerOverhead = 0;
SQUAD _prf_sqProfilerTime = 0;

namespace {

// Every node by serial number, so that a manual sample can name its node in 32 bits. A
// deleted node (only at exit) leaves null behind.
std::vector<CProfileNode*>& AllNodes() {
  static std::vector<CProfileNode*>* papn = new std::vector<CProfileNode*>;  // leaked: used at exit
  return *papn;
}

struct CSampleEntry {
  CProfileNode* se_pn;  // the node being timed
  SQUAD se_sqStart;     // ticks at its start
};
// Deeper nesting than this is a runaway caller; the extra starts are only counted.
constexpr size_t MAX_SAMPLE_DEPTH = 256;

std::vector<CSampleEntry> _aseStack;  // open samples, innermost last
INDEX _ctOverflowStarts = 0;          // starts beyond MAX_SAMPLE_DEPTH not yet stopped
SQUAD _sqOwnTicks = 0;                // the profiler's own cost in the window in progress
INDEX _ctReportFrames = 0;            // frames of the window the report shows
SQUAD _sqReportTicks = 0;             // ticks of that window

CProfileNode* CurrentNode() { return _aseStack.empty() ? &prf_pnGlobal : _aseStack.back().se_pn; }

bool PushSample(const char* strName) {
  const SQUAD sqEnter = timGetTicks();
  if (_aseStack.size() >= MAX_SAMPLE_DEPTH) {
    return false;
  }
  CProfileNode* pn = CurrentNode()->GetSubNode(strName);
  _aseStack.push_back(CSampleEntry{pn, 0});
  const SQUAD sqNow = timGetTicks();
  _aseStack.back().se_sqStart = sqNow;
  _sqOwnTicks += sqNow - sqEnter;
  return true;
}

// Ends the open samples above the given stack depth, innermost first.
void PopSamples(size_t ctDepth) {
  if (ctDepth >= _aseStack.size()) {
    return;
  }
  const SQUAD sqEnter = timGetTicks();
  while (_aseStack.size() > ctDepth) {
    const CSampleEntry& se = _aseStack.back();
    se.se_pn->pn_sqTime += sqEnter - se.se_sqStart;
    se.se_pn->pn_ctCalls++;
    _aseStack.pop_back();
  }
  // Starts that overflowed lay above every entry, so they are closed as well.
  _ctOverflowStarts = 0;
  _sqOwnTicks += timGetTicks() - sqEnter;
}

// Moves the figures of the window in progress to the reported ones and restarts them.
void CloseWindow(INDEX ctFrames, SQUAD sqTicks) {
  const bool bKeep = prf_bFrozenProfiler == FALSE;
  for (CProfileNode* pn : AllNodes()) {
    if (pn == nullptr) {
      continue;
    }
    if (bKeep) {
      pn->pn_sqLastTime = pn->pn_sqTime;
      pn->pn_ctLastCalls = pn->pn_ctCalls;
      pn->pn_fLastCounter = pn->pn_fCounter;
      pn->pn_ctLastCounter = pn->pn_ctCounter;
    }
    pn->pn_sqTime = 0;
    pn->pn_ctCalls = 0;
    pn->pn_fCounter = 0.0f;
    pn->pn_ctCounter = 0;
  }
  if (bKeep) {
    _ctReportFrames = ctFrames;
    _sqReportTicks = sqTicks;
  }
  _prf_sqProfilerOverhead = (_sqOwnTicks + _prf_sqProfilerTime) / ctFrames;
  _sqOwnTicks = 0;
  _prf_sqProfilerTime = 0;
}

// The filter's patterns; none means every name passes.
std::vector<std::string> SplitFilter(const char* strFilter) {
  std::vector<std::string> astr;
  std::string str;
  for (const char* pch = strFilter;; pch++) {
    if (*pch == ';' || *pch == 0) {
      if (!str.empty()) {
        astr.push_back(str);
      }
      str.clear();
      if (*pch == 0) {
        break;
      }
    } else {
      str += *pch;
    }
  }
  return astr;
}

bool PassesFilter(const char* strName, const std::vector<std::string>& astrPatterns) {
  if (astrPatterns.empty()) {
    return true;
  }
  for (const std::string& strPattern : astrPatterns) {
    if (strMatches(strName, strPattern.c_str())) {
      return true;
    }
  }
  return false;
}

// Cuts a line after ctChars characters, never inside a UTF-8 sequence.
void CutLine(std::string& strLine, SLONG ctChars) {
  SLONG ctSeen = 0;
  for (size_t i = 0; i < strLine.size(); i++) {
    if ((UBYTE(strLine[i]) & 0xC0) == 0x80) {
      continue;  // continuation byte of the character before
    }
    if (ctSeen == ctChars) {
      strLine.resize(i);
      return;
    }
    ctSeen++;
  }
}

constexpr size_t REPORT_NAME_COLUMN = 32;  // characters of the indented name column

void ResetProfiler() {
  for (CProfileNode* pn : AllNodes()) {
    if (pn == nullptr) {
      continue;
    }
    pn->pn_sqTime = 0;
    pn->pn_ctCalls = 0;
    pn->pn_fCounter = 0.0f;
    pn->pn_ctCounter = 0;
    pn->pn_sqLastTime = 0;
    pn->pn_ctLastCalls = 0;
    pn->pn_fLastCounter = 0.0f;
    pn->pn_ctLastCounter = 0;
  }
  _aseStack.clear();
  _ctOverflowStarts = 0;
  _sqOwnTicks = 0;
  _ctReportFrames = 0;
  _sqReportTicks = 0;
  prf_bShowProfiler = FALSE;
  prf_tmRefreshInterval = 1.0f;
  prf_bFrozenProfiler = FALSE;
  prf_bAutoFreezeProfiler = FALSE;
  prf_strOutputFilter.Clear();
  prf_iMaxNodeDepth = 8;
  _prf_ctFramesDelta = 0;
  _prf_sqFramesTime = 0;
  _prf_sqProfilerOverhead = 0;
  _prf_sqProfilerTime = 0;
}
CResetHook _rhProfiler(&ResetProfiler);

}  // namespace

// Defined after the sample stack, so that both exist before anything starts a sample.
CProfileNode prf_pnGlobal("Global", nullptr);

CProfileNode::CProfileNode(const char* strName, CProfileNode* pnParent)
    : pn_strName(strName != nullptr ? strName : ""),
      pn_strNameKey(strName),
      pn_pnParent(pnParent),
      pn_iIndex(INDEX(AllNodes().size())) {
  AllNodes().push_back(this);
}

CProfileNode::~CProfileNode() {
  for (CProfileNode* pn : pn_apnChildren) {
    delete pn;
  }
  std::vector<CProfileNode*>& apn = AllNodes();
  if (pn_iIndex >= 0 && size_t(pn_iIndex) < apn.size()) {
    apn[pn_iIndex] = nullptr;
  }
}

CProfileNode* CProfileNode::GetSubNode(const char* strName) {
  if (strName == nullptr) {
    strName = "";
  }
  // The pointer is only a fast path: the text is compared too, since a buffer that once held
  // one name may hold another later.
  for (CProfileNode* pn : pn_apnChildren) {
    if (pn->pn_strNameKey == strName && strcmp(pn->pn_strName.c_str(), strName) == 0) {
      return pn;
    }
  }
  for (CProfileNode* pn : pn_apnChildren) {
    if (strcmp(pn->pn_strName.c_str(), strName) == 0) {
      return pn;
    }
  }
  CProfileNode* pn = new CProfileNode(strName, this);
  pn_apnChildren.push_back(pn);
  return pn;
}

void prfStartProfile(const char* strName, INDEX /*iReserved*/) {
  if (corIsLoaderThread()) {
    return;  // the tree belongs to the engine thread
  }
  if (!PushSample(strName)) {
    _ctOverflowStarts++;
  }
}

void prfStopProfile() {
  if (corIsLoaderThread()) {
    return;
  }
  if (_ctOverflowStarts > 0) {
    _ctOverflowStarts--;
    return;
  }
  if (_aseStack.empty()) {
    corLogGuardBreach();
    return;
  }
  PopSamples(_aseStack.size() - 1);
}

void prfIncCounter(FLOAT fValue, const char* strName, INDEX ct) {
  if (corIsLoaderThread()) {
    return;
  }
  const SQUAD sqEnter = timGetTicks();
  CProfileNode* pn = CurrentNode();
  if (strName != nullptr) {
    pn = pn->GetSubNode(strName);
  }
  pn->pn_fCounter += fValue;
  pn->pn_ctCounter += ct;
  _sqOwnTicks += timGetTicks() - sqEnter;
}

CProfileSample::CProfileSample(const char* strName) : ps_iDepth(-1) {
  if (prf_bShowProfiler && !corIsLoaderThread()) {
    const INDEX iDepth = INDEX(_aseStack.size());
    if (PushSample(strName)) {
      ps_iDepth = iDepth;
    }
  }
}

CProfileSample::~CProfileSample() {
  if (ps_iDepth >= 0) {
    PopSamples(size_t(ps_iDepth));
  }
}

CProfileSampleManual::~CProfileSampleManual() { SetSectionName(nullptr); }

void CProfileSampleManual::SetSectionName(const char* strName) {
  if (corIsLoaderThread()) {
    return;
  }
  if (psm_ulNode != 0) {
    // End the innermost open sample of our node; an outer sample may have ended it already.
    const INDEX iNode = INDEX(psm_ulNode - 1);
    for (size_t i = _aseStack.size(); i > 0; i--) {
      if (_aseStack[i - 1].se_pn->pn_iIndex == iNode) {
        PopSamples(i - 1);
        break;
      }
    }
    psm_ulNode = 0;
  }
  if (strName != nullptr && prf_bShowProfiler && PushSample(strName)) {
    psm_ulNode = ULONG(_aseStack.back().se_pn->pn_iIndex) + 1;
  }
}

void prfCalcFPS(FLOAT& fSwapSpeed, SQUAD& sqTimeStamp, INDEX& ctFrames) {
  const SQUAD sqNow = timGetTicks();
  if (sqTimeStamp == 0 || sqNow < sqTimeStamp) {
    sqTimeStamp = sqNow;
    ctFrames = 0;
    return;
  }
  ctFrames++;
  const SQUAD sqElapsed = sqNow - sqTimeStamp;
  const FLOAT fElapsed = timTicksToFloat(sqElapsed);
  // Written so that a NaN interval closes every window instead of none.
  if (fElapsed < prf_tmRefreshInterval || ctFrames <= 0) {
    return;
  }
  fSwapSpeed = fElapsed > 0.0f ? FLOAT(ctFrames) / fElapsed : 0.0f;
  _prf_ctFramesDelta = ctFrames;
  _prf_sqFramesTime = sqElapsed / ctFrames;
  CloseWindow(ctFrames, sqElapsed);
  sqTimeStamp = sqNow;
  ctFrames = 0;
}

SLONG prfReportResults(SLONG slWidthChars, CString& strOut) {
  const std::vector<std::string> astrPatterns = SplitFilter(prf_strOutputFilter.c_str());
  const DOUBLE dFrames = DOUBLE(_ctReportFrames > 0 ? _ctReportFrames : 1);
  const SQUAD sqFrequency = timGetCPUFrequency();
  const DOUBLE dTicksPerMs = sqFrequency > 0 ? DOUBLE(sqFrequency) / 1000.0 : 1.0;
  const SLONG slWidth = slWidthChars > 0 ? slWidthChars : 0;

  std::string strText;
  SLONG ctLines = 0;
  // Depth first without recursion: the tree can be as deep as the callers nest.
  struct CVisit {
    const CProfileNode* pn;
    INDEX iDepth;
  };
  std::vector<CVisit> avStack;
  for (size_t i = prf_pnGlobal.pn_apnChildren.size(); i > 0; i--) {
    avStack.push_back(CVisit{prf_pnGlobal.pn_apnChildren[i - 1], 1});
  }
  while (!avStack.empty()) {
    const CVisit v = avStack.back();
    avStack.pop_back();
    if (v.iDepth > prf_iMaxNodeDepth) {
      continue;
    }
    const CProfileNode& pn = *v.pn;
    for (size_t i = pn.pn_apnChildren.size(); i > 0; i--) {
      avStack.push_back(CVisit{pn.pn_apnChildren[i - 1], v.iDepth + 1});
    }
    const bool bActive = pn.pn_sqLastTime != 0 || pn.pn_ctLastCalls != 0 || pn.pn_fLastCounter != 0.0f ||
                         pn.pn_ctLastCounter != 0;
    if (!bActive || !PassesFilter(pn.pn_strName.c_str(), astrPatterns)) {
      continue;
    }
    std::string strLine(size_t(v.iDepth - 1) * 2, ' ');
    for (const char* pch = pn.pn_strName.c_str(); *pch != 0; pch++) {
      strLine += UBYTE(*pch) < 32 ? ' ' : *pch;  // keep one line per node
    }
    if (strLine.size() < REPORT_NAME_COLUMN) {
      strLine.resize(REPORT_NAME_COLUMN, ' ');
    }
    const DOUBLE dMs = DOUBLE(pn.pn_sqLastTime) / dTicksPerMs / dFrames;
    const DOUBLE dPercent =
        _sqReportTicks > 0 ? DOUBLE(pn.pn_sqLastTime) * 100.0 / DOUBLE(_sqReportTicks) : 0.0;
    const DOUBLE dCalls = DOUBLE(pn.pn_ctLastCalls) / dFrames;
    const DOUBLE dCounter = DOUBLE(pn.pn_fLastCounter) / dFrames;
    char achFigures[160];
    snprintf(achFigures, sizeof(achFigures), " %9.3f ms %6.2f %% %8.2f calls %10.2f", dMs, dPercent, dCalls,
             dCounter);
    strLine += achFigures;
    CutLine(strLine, slWidth);
    strText += strLine;
    strText += '\n';
    ctLines++;
  }
  strOut = strText.c_str();
  return ctLines;
}

void prfDumpProfile() {
  CString strReport;
  prfReportResults(100, strReport);
  conInfoF("%1", strReport);
}

void prfFreezeProfiler() { prf_bFrozenProfiler = 1; }

void prfUnfreezeProfiler() { prf_bFrozenProfiler = 0; }

}  // namespace DrovaneEngine
