// The on-screen diagnostics drawn over a frame: the frame rate, the profiler's report, the
// geometry throughput with the batch-size histogram, the frame-rate graph, and the memory and
// data-type overlays that dbgShowDebugInfo lays out with them. Each draws into the current draw
// port with the current font while its setting is on.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

class CFontInstance;

// Settings.
extern BOOL prf_bShowFPS;           // 0 off, 2 the frame time in milliseconds, else frames per second
extern BOOL prf_bShowFPSGraph;      // the frame-rate graph
extern BOOL prf_bShowGeomteryInfo;  // the geometry information (the name is spelled this way)
extern INDEX prf_iLineOffset;       // report lines the profiler list is scrolled by; >= 0 once drawn

// The batch-size histogram of the current interval, filled by the shader layer: a draw of t
// triangles goes to bucket k = min(max(floor(log2 t), 4), 10) - 4 (0 for t = 0), entry 2k adds
// t and entry 2k + 1 counts the draw. Entries 14 and 15 take no part.
extern INDEX prf_aiBatchHistogram[16];
// The last interval's histogram per frame (shown), and its throughput in millions per second.
extern INDEX prf_aiBatchAverages[16];
extern FLOAT prf_fMTrianglesPerSec;
extern FLOAT prf_fMVerticesPerSec;

// Colour 0xRRGGBB (no alpha) of a frame rate: white from 100, cyan from 60, green from 30,
// yellow from 20, light red from 10, else red (NaN too).
ULONG prfGetFPSColor(FLOAT fFPS);
// Draws the frame rate of the current canvas at (x, y); returns it, or 0 when nothing is drawn.
FLOAT prfShowFPS(SLONG x, SLONG y);
void prfShowProfiler(const Box2l& box);
void prfShowGeometryInfo(SLONG x, SLONG y);
void prfShowFPSGraph(const Box2l& box);

// The memory overlays, each at its right edge x and top y.
void dbgShowFreeMemory(SLONG x, SLONG y);
void dbgShowMemConsumption(SLONG x, SLONG y);
void dbgShowReferences(SLONG x, SLONG y);
// Every diagnostic display laid out over the draw port, with three fonts.
void dbgShowDebugInfo(const CDrawPort* pdp, CFontInstance& fi1, CFontInstance& fi2, CFontInstance& fi3);

}  // namespace DrovaneEngine
