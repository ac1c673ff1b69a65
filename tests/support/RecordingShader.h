// A shader for tests that records every execution: the block it was given (with a copy of the
// values of a default-shader block), the channels set then and the forced shader; it draws with
// shaRender when asked and returns the result the test chose. Its state function reports the
// state the test chose. Part of the test-support library.
#pragma once

#include <functional>
#include <vector>

#include "materials/ShadingState.h"

namespace DrovaneEngine {

struct CRecordedChannel {
  ShaChannel rc_eChannel;
  INDEX rc_hBuffer;
  ShaOffset rc_iOffset;
  INDEX rc_slSize;
  GfxUsageType rc_eUsage;
  INDEX rc_slStride;
  IDENT rc_idName;
};

struct CRecordedRun {
  CShaderArgs* rr_psa = nullptr;  // the block the execute function got
  BOOL rr_bDefaultArgs = FALSE;    // it was a CDefaultShaderArgs; its values follow
  COLOR rr_colWire = 0, rr_colFill = 0, rr_colBackWire = 0, rr_colBackFill = 0;
  BOOL rr_bFullBright = FALSE;
  std::vector<CRecordedChannel> rr_arcChannels;  // the set channels, in channel order
  CShaderPreset* rr_pmtrOriginal = nullptr;      // shaGetOriginalMaterial then
};

// A recording shader's settings and what it saw.
struct CShaderRecorder {
  INDEX sr_iResult = 1;       // what execute returns
  BOOL sr_bRender = FALSE;    // execute calls shaRender
  CShaderState sr_ssState;    // what the state function reports
  // Called by execute with the block it got, after the run is recorded.
  std::function<void(CShaderArgs*)> sr_fnOnExecute;
  INDEX sr_ctStartups = 0;
  INDEX sr_ctShutdowns = 0;
  INDEX sr_ctStateQueries = 0;
  std::vector<CRecordedRun> sr_arrRuns;
};

// A new shader whose blocks are two CDefaultShaderArgs (or blocks made by pfnNewBlock) and
// whose startup sets its execute and shutdown functions; its recorder is rshGetRecorder(psh).
typedef CShaderArgs* (*RecordingBlockMaker)();
CShader* rshNewRecordingShader(RecordingBlockMaker pfnNewBlock = nullptr);
// A recording shader with its execute function set, as after a startup.
CShader* rshNewStartedShader(RecordingBlockMaker pfnNewBlock = nullptr);
CShaderRecorder& rshGetRecorder(CShader* psh);
// Deletes the shader's blocks and frees its slot (before the shader goes; at most eight live
// recording shaders).
void rshReleaseBlocks(CShader* psh);

}  // namespace DrovaneEngine
