// A graphics back-end that records every call it gets: slot name, arguments as text and the
// arrays the call hands over (bound vertex and index arrays copied at the draw, uploaded
// pixels: 32-bit ones, or the three planes of a YV12 frame; program constants). Its setters
// keep the render-state cache words, its capability bits and start-up results are set by the
// test, failures can be injected and grabs return a given image. Textures and programs fill
// the layer's slot tables, static buffers keep their bytes and answer locks, and queries
// answer as the test says. Part of the test-support library; installed as a built-in module,
// or built into a module file.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

struct CGfxCall {
  std::string gc_strName;                       // the slot's name
  std::string gc_strArgs;                       // arguments, ", " between them
  std::vector<std::vector<UBYTE>> gc_aaubData;  // arrays copied at the call
  std::string Text() const { return gc_strName + "(" + gc_strArgs + ")"; }
};

struct CRecordingGfxConfig {
  GfxAPI rgc_eAPI = GFX_API_SWR;        // what the back-end sets gfx_eCurrentAPI to
  ULONG rgc_ulFlags = 0;                // capability bits set while it starts
  INDEX rgc_ctAntiAliasingSamples = 1;  // samples granted at start
  SLONG rgc_slStartWidth = 0;           // the size it got at start; 0 keeps the asked one
  SLONG rgc_slStartHeight = 0;
  BOOL rgc_bFailStart = FALSE;                // _gfxStartup_t throws
  BOOL rgc_bFailAntiAliasedCanvases = FALSE;  // anti-aliased render canvases give null
  INDEX rgc_ctRenderCanvasFailures = 0;       // the next n render canvases give null
  BOOL rgc_bFailTextures = FALSE;             // _gfxCreateTexture gives 0
  BOOL rgc_bFailStaticBuffers = FALSE;        // _gfxCreateStaticVertexBuffer gives 0
  BOOL rgc_bQueriesReady = FALSE;             // _gfxGetQueryResult answers at once
  SLONG rgc_slQueryPixels = 0;                // ... with this count
  // Scripted answers, taken one per _gfxGetQueryResult call in order (a negative one: not ready
  // yet); once they are used up the two settings above answer.
  std::vector<SLONG> rgc_aslQueryAnswers;
  std::vector<ULONG> rgc_aulGrabImage;        // what grabs return (a copy from memMAlloc); empty: null
  INDEX rgc_iEmptySlot = -1;                  // a slot the entry point leaves empty
  BOOL rgc_bNoEntryPoint = FALSE;             // the built-in module has no "gfxStartupAPI"
};

// The test's settings; a fresh set with rgfxReset.
CRecordingGfxConfig& rgfxConfig();
// Calls recorded since the last reset or clear.
std::vector<CGfxCall>& rgfxCalls();
void rgfxClearCalls();
// Forgets calls, settings and handles.
void rgfxReset();
// The recorded calls as "name(args)" texts; only those of the given slots when any are named.
std::vector<std::string> rgfxCallTexts(std::initializer_list<const char*> astrSlots = {});
// The recorded calls of one slot.
std::vector<CGfxCall> rgfxCallsOf(const char* strSlot);

// A text that the drawing kit drew (gfuPutColorText3f), with the current font's scale at the
// time and the number of back-end calls recorded before it.
struct CTextDraw {
  std::string td_strText;
  FLOAT td_fX = 0.0f, td_fY = 0.0f, td_fZ = 0.0f;
  COLOR td_col = 0;
  FLOAT td_fFontScale = 0.0f;  // 0 without a current font
  size_t td_iCallsBefore = 0;
};
// Starts recording text draws (rgfxReset stops it and forgets them).
void rgfxRecordTexts();
std::vector<CTextDraw>& rgfxTexts();

// The entry point: fills every slot with a recording entry.
void rgfxStartupAPI();

// Registers the recorder as the built-in module of a file name ("Bin/GfxSoftware.module") and
// removes it again.
void rgfxRegister(const char* strModule);
void rgfxUnregister(const char* strModule);

// The bytes the recorder holds for a static buffer id; null for an unknown id.
std::vector<UBYTE>* rgfxStaticBuffer(ULONG ulID);
// Static buffers the recorder holds now.
INDEX rgfxStaticBufferCount();

// Bytes of one element of a vertex or index array type.
SLONG rgfxElementSize(GfxUsageType eType);

}  // namespace DrovaneEngine
