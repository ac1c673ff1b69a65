// The sampling profiler: a tree of named nodes, scoped and manual samples, counters, frame
// windows and the text report.
#pragma once

#include <vector>

#include "Core/String.h"

namespace DrovaneEngine {

// A named node of the profile tree. Times are time-stamp ticks (timGetTicks). The first four
// fields collect the frame window in progress; callers that time themselves inline (the
// script machine) subtract the counter from pn_sqTime at entry and add it back at exit.
// Nodes live as long as the process: pointers to them may be kept.
class CProfileNode {
 public:
  CProfileNode(const char* strName, CProfileNode* pnParent);
  ~CProfileNode();  // deletes the children
  CProfileNode(const CProfileNode&) = delete;
  CProfileNode& operator=(const CProfileNode&) = delete;

  // The child of that name, made when missing. Looked up by the name's pointer first
  // (callers pass literals), then by its text (case-sensitive). Null is taken as "".
  CProfileNode* GetSubNode(const char* strName);

  SQUAD pn_sqTime = 0;       // ticks inside this node, its children included
  INDEX pn_ctCalls = 0;      // samples of this node that ended
  FLOAT pn_fCounter = 0.0f;  // sum of the values given to prfIncCounter
  INDEX pn_ctCounter = 0;    // sum of the counts given to prfIncCounter

  // The same figures of the last closed frame window; the report shows these.
  SQUAD pn_sqLastTime = 0;
  INDEX pn_ctLastCalls = 0;
  FLOAT pn_fLastCounter = 0.0f;
  INDEX pn_ctLastCounter = 0;

  CString pn_strName;
  const char* pn_strNameKey;                  // the pointer first used for the name; compared only
  CProfileNode* pn_pnParent;                  // null for the root
  std::vector<CProfileNode*> pn_apnChildren;  // owned; in creation order
  INDEX pn_iIndex;                            // serial number of the node; the root is 0
};

// The root of the tree; it is never timed itself.
extern CProfileNode prf_pnGlobal;

// Settings.
extern BOOL prf_bShowProfiler;        // samples are taken while set; default FALSE
extern FLOAT prf_tmRefreshInterval;   // seconds per frame window; default 1.0
extern BOOL prf_bFrozenProfiler;      // the report keeps the last window while set
extern BOOL prf_bAutoFreezeProfiler;  // the engine's display freezes while paused
extern CString prf_strOutputFilter;   // ";"-separated wildcards of reported names; "" is all
extern INDEX prf_iMaxNodeDepth;       // deepest reported level (1 = the root's children); 8

// Figures of the last closed frame window, set by prfCalcFPS.
extern SLONG _prf_ctFramesDelta;       // frames in the window
extern SQUAD _prf_sqFramesTime;        // ticks of one frame of the window
extern SQUAD _prf_sqProfilerOverhead;  // ticks per frame that the profiler and its display cost
// Ticks charged by the profiler display: it subtracts the counter when it starts drawing and
// adds it when it is done. prfCalcFPS folds it into the overhead and restarts it at 0.
extern SQUAD _prf_sqProfilerTime;

// Starts a sample: the current node's child of that name becomes current. The reserved
// argument is 0. Calls from loader threads are ignored.
void prfStartProfile(const char* strName, INDEX iReserved = 0);
// Ends the current sample: adds its ticks and one call to its node. Without an open sample
// it reports a guard breach.
void prfStopProfile();
// The same calls; callers guard these forms with prf_bShowProfiler.
inline void _prfStartProfile(const char* strName, INDEX iReserved = 0) {
  prfStartProfile(strName, iReserved);
}
inline void _prfStopProfile() { prfStopProfile(); }

// Adds fValue to a counter and ct to its count: of the current node when strName is null,
// else of the current node's child of that name.
void prfIncCounter(FLOAT fValue, const char* strName, INDEX ct);
inline void _prfIncCounter(FLOAT fValue, const char* strName, INDEX ct) {
  prfIncCounter(fValue, strName, ct);
}
inline void prfAddCounter(FLOAT fValue, const char* strName, INDEX ct) { prfIncCounter(fValue, strName, ct); }

// A sample for the enclosing scope, taken only when prf_bShowProfiler is set at construction.
// The destructor ends it also during stack unwinding, together with any sample started
// inside it and left open.
class CProfileSample {
 public:
  explicit CProfileSample(const char* strName);
  ~CProfileSample();
  CProfileSample(const CProfileSample&) = delete;
  CProfileSample& operator=(const CProfileSample&) = delete;

 private:
  INDEX ps_iDepth;  // depth of the sample stack before the start; -1 when not started
};

// The sample of the script language's PROFILE statement. Scripts make it with zeroed memory
// and call SetSectionName; the destructor ends the sample.
class CProfileSampleManual {
 public:
  CProfileSampleManual() = default;
  ~CProfileSampleManual();
  CProfileSampleManual(const CProfileSampleManual&) = delete;
  CProfileSampleManual& operator=(const CProfileSampleManual&) = delete;

  // Ends a sample this object started, then starts one of that name when prf_bShowProfiler
  // is set.
  void SetSectionName(const char* strName);

  ULONG psm_ulNode = 0;  // started node's serial number + 1; 0 when none is running
};
static_assert(sizeof(CProfileSampleManual) == 4);

// Counts one present of a canvas. Once prf_tmRefreshInterval seconds have passed since
// sqTimeStamp it sets fSwapSpeed to presents per second, restarts ctFrames and sqTimeStamp,
// sets _prf_ctFramesDelta and _prf_sqFramesTime and closes the profiler's frame window. A
// stamp of 0 means none yet: the first call only sets it.
void prfCalcFPS(FLOAT& fSwapSpeed, SQUAD& sqTimeStamp, INDEX& ctFrames);

// Writes one line per node of the last window, depth first in creation order, and returns
// the count of lines. A line: the name indented by two blanks per level, milliseconds per
// frame, percent of the window, calls per frame and counter per frame, cut at slWidthChars.
// Nodes without any figure in the window, nodes deeper than prf_iMaxNodeDepth and nodes
// whose names miss prf_strOutputFilter are left out.
SLONG prfReportResults(SLONG slWidthChars, CString& strOut);

// Console commands.
void prfDumpProfile();       // prints the report
void prfFreezeProfiler();    // prf_bFrozenProfiler = 1
void prfUnfreezeProfiler();  // prf_bFrozenProfiler = 0

}  // namespace DrovaneEngine
