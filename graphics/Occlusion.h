// Occlusion queries: a pool of query slots (a slot index is also the back-end's query id), a
// table from the renderer's keys to slots, fake answers, and the per-frame upkeep that drops
// answers nobody collected and releases idle back-end query objects.
#pragma once

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Settings: the most queries outstanding (clamped to 64..4096 and stored back whenever the pool
// reads it) and relaxed testing (an answer is looked for two frames after its issue, not one).
extern INDEX gfx_ctMaxOcclusionQueries;
extern BOOL gfx_bRelaxedOcclusionTest;

// Issues a query for the key and makes it current; the caller then draws the bounding volume
// and calls gfxEndOcclusionTest. FALSE when queries are unsupported, a query is still open, or
// no slot can be had (an importance below 1 never takes a slot over at the limit).
BOOL gfxBeginOcclusionTest(SLONG slKey, FLOAT fImportance, UBYTE ubUser);
void gfxEndOcclusionTest();
// Occupies a slot for the key with a fixed answer (2147483647 pixels when visible, else 0).
BOOL gfxFakeOcclusionTest(SLONG slKey, BOOL bVisible, FLOAT fImportance, UBYTE ubUser);
// Collects the answer for the key. FALSE: not ready yet (the slot stays), or no query support;
// TRUE: the slot was released, or nothing was pending (outputs untouched). Null outputs release
// the slot without asking. Fake answers are collected with or without query support.
BOOL gfxPullOcclusionQuery(SLONG slKey, SLONG* pctVisiblePixels, UBYTE* pubUser, BOOL bWait);

// Set-up and release of the pool, with the display mode; the per-frame upkeep after a present.
void gfxStartupOcclusionQueries();
void gfxShutdownOcclusionQueries();
void gfxUpdateOcclusionQueries();

}  // namespace DrovaneEngine
