// Draw ports: construction over a canvas and from parents, the rectangle setters and
// sub-draw-ports, the destructor rule of the current draw port, IDs, the current draw-port stack
// with its scope classes, and the draw port's declarations to the meta-data.
#include <cmath>

#include "Core/CRC.h"
#include "Core/Containers.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"

namespace DrovaneEngine {

// Describes areas of a canvas by two raster rectangles, a logical one that sets the origin for
// nested boxes and a physical one clipped to what may be drawn, and keeps track of which draw port
// is current. The setters translate their box to raster coordinates and end in two raster setters;
// sub-draw-ports of every kind end in CreateSubDrawPort with a Box2l. A stack saves the current
// draw port with its matrices, and the destructor removes a dying draw port from both. A null
// canvas leaves the rectangles as the class initialises them.
CDrawPort::CDrawPort(const CCanvas* pcv) : dp_pcvCanvas(const_cast<CCanvas*>(pcv)) {
  if (pcv != nullptr) {
    dp_boxLogical = {0, 0, pcv->cv_pixWidth, pcv->cv_pixHeight};
    dp_boxPhysical = dp_boxLogical;
  }
}

// Sorts the corners, then clips only the physical rectangle. On a 640 x 480 canvas, corners (700,
// 10) and (-20, 100) give logical (-20, 10, 700, 100) and physical (0, 10, 640, 100).
CDrawPort::CDrawPort(const CCanvas* pcv, const Box2l& box) : dp_pcvCanvas(const_cast<CCanvas*>(pcv)) {
  dp_boxLogical = {box.x0 < box.x1 ? box.x0 : box.x1, box.y0 < box.y1 ? box.y0 : box.y1,
                   box.x0 < box.x1 ? box.x1 : box.x0, box.y0 < box.y1 ? box.y1 : box.y0};
  const PIX pixWidth = pcv != nullptr ? pcv->cv_pixWidth : 0;
  const PIX pixHeight = pcv != nullptr ? pcv->cv_pixHeight : 0;
  dp_boxPhysical = {dp_boxLogical.x0 > 0 ? dp_boxLogical.x0 : 0, dp_boxLogical.y0 > 0 ? dp_boxLogical.y0 : 0,
                    dp_boxLogical.x1 < pixWidth ? dp_boxLogical.x1 : pixWidth,
                    dp_boxLogical.y1 < pixHeight ? dp_boxLogical.y1 : pixHeight};
}

// Draw ports with the same canvas and rectangles share an ID, even as separate objects, so it
// identifies the area and not the object. A null canvas counts as 0.
ULONG CDrawPort::GetID() const {
  // The canvas enters by its serial number, not its address: pointers are wider than a word
  // here, and a serial never repeats when a canvas is freed and another made at its address.
  const ULONG aulWords[9] = {dp_pcvCanvas != nullptr ? dp_pcvCanvas->cv_ulSerial : 0u,
                             ULONG(dp_boxLogical.x0),
                             ULONG(dp_boxLogical.y0),
                             ULONG(dp_boxLogical.x1),
                             ULONG(dp_boxLogical.y1),
                             ULONG(dp_boxPhysical.x0),
                             ULONG(dp_boxPhysical.y0),
                             ULONG(dp_boxPhysical.x1),
                             ULONG(dp_boxPhysical.y1)};
  ULONG ulCRC = CRC_Start();
  for (ULONG ul : aulWords) {
    // Bytes go in from the highest down by shifting, which makes the result independent of the
    // machine's byte order.
    CRC_AddByte(ulCRC, UBYTE(ul >> 24));
    CRC_AddByte(ulCRC, UBYTE(ul >> 16));
    CRC_AddByte(ulCRC, UBYTE(ul >> 8));
    CRC_AddByte(ulCRC, UBYTE(ul));
  }
  return ~ulCRC;
}

namespace {
// The upper limit is applied last and wins if the limits are crossed.
SLONG Clamp(SLONG sl, SLONG slMin, SLONG slMax) {
  sl = sl < slMin ? slMin : sl;
  return sl > slMax ? slMax : sl;
}
SLONG Min(SLONG a, SLONG b) { return a < b ? a : b; }
SLONG Max(SLONG a, SLONG b) { return a < b ? b : a; }
Box2l Translated(const Box2l& box, SLONG x, SLONG y) {
  return {box.x0 + x, box.y0 + y, box.x1 + x, box.y1 + y};
}
Box2l Normalised(const Box2l& box) {
  return {Min(box.x0, box.x1), Min(box.y0, box.y1), Max(box.x0, box.x1), Max(box.y0, box.y1)};
}
}  // namespace

CDrawPort::CDrawPort(const CDrawPort* pdpParent, const Box2l& box) {
  *this = pdpParent->CreateSubDrawPort(box);
}

CDrawPort::CDrawPort(const CDrawPort* pdpParent, FLOAT fX, FLOAT fY, FLOAT fW, FLOAT fH) {
  InitCloned(pdpParent, fX, fY, fW, fH);
}

// On a triple-head parent, -1 is the left third, 1 the right and other values the middle, while 3
// skips the split into thirds. On a dual-head parent, 1 is the right half and other values the
// left. Otherwise the whole parent is taken.
CDrawPort::CDrawPort(const CDrawPort* pdpParent, SLONG iHead) {
  FLOAT fX = 0.0f;
  FLOAT fW = 1.0f;
  if (pdpParent->IsTripleHead() && iHead != 3) {
    fW = 1.0f / 3.0f;
    fX = iHead == -1 ? 0.0f : iHead == 1 ? 2.0f / 3.0f : 1.0f / 3.0f;
  } else if (pdpParent->IsDualHead()) {
    fW = 0.5f;
    fX = iHead == 1 ? 0.5f : 0.0f;
  }
  InitCloned(pdpParent, fX, 0.0f, fW, 1.0f);
}

// Can only shrink the physical rectangle. A box wholly outside becomes empty at the nearest edge:
// 150..200 against 0..100 gives 100..100. P refers to the member assigned at the end, so the four
// edges are worked out first.
void CDrawPort::SetPhysicalRectInRaster(const Box2l& box) {
  const Box2l& P = dp_boxPhysical;
  const SLONG nx0 = Clamp(box.x0, P.x0, P.x1);
  const SLONG ny0 = Clamp(box.y0, P.y0, P.y1);
  const SLONG nx1 = Max(Clamp(box.x1, P.x0, P.x1), nx0);
  const SLONG ny1 = Max(Clamp(box.y1, P.y0, P.y1), ny0);
  dp_boxPhysical = {nx0, ny0, nx1, ny1};
}
void CDrawPort::SetPhysicalRectInPhysical(const Box2l& box) {
  SetPhysicalRectInRaster(Translated(box, dp_boxPhysical.x0, dp_boxPhysical.y0));
}
void CDrawPort::SetPhysicalRectInLogical(const Box2l& box) {
  SetPhysicalRectInRaster(Translated(box, dp_boxLogical.x0, dp_boxLogical.y0));
}
// The logical rectangle is grown to contain the physical one: with physical 0..100, asking for
// 20..50 still gives 0..100. To shrink both, set the physical one first.
void CDrawPort::SetLogicalRectInRaster(const Box2l& box) {
  const Box2l& P = dp_boxPhysical;
  dp_boxLogical = {Min(box.x0, P.x0), Min(box.y0, P.y0), Max(box.x1, P.x1), Max(box.y1, P.y1)};
}
void CDrawPort::SetLogicalRectInPhysical(const Box2l& box) {
  SetLogicalRectInRaster(Translated(box, dp_boxPhysical.x0, dp_boxPhysical.y0));
}
void CDrawPort::SetLogicalRectInLogical(const Box2l& box) {
  SetLogicalRectInRaster(Translated(box, dp_boxLogical.x0, dp_boxLogical.y0));
}

CDrawPort CDrawPort::CreateSubDrawPort(const Box2l& box) const {
  CDrawPort dp(*this);
  const Box2l boxRaster = Translated(box, dp_boxLogical.x0, dp_boxLogical.y0);
  // Physical first: it is clipped to this draw port's physical rectangle; the logical one then
  // is the box itself, grown only where the clipped rectangle came out degenerate.
  dp.SetPhysicalRectInRaster(boxRaster);
  dp.SetLogicalRectInRaster(boxRaster);
  return dp;
}

CDrawPort CDrawPort::CreateSubDrawPort(const CTRect& rect) const {
  return CreateSubDrawPort(Normalised(Box2l{rect.left, rect.top, rect.right, rect.bottom}));
}

void CDrawPort::CreateSubDrawPortRef(CDrawPort& dpOut, const Box2l& box) const {
  // The result is complete before the assignment, so dpOut may be this very draw port.
  dpOut = CreateSubDrawPort(Normalised(box));
}

CDrawPort CDrawPort::CreateSubDrawPortRatio(const Box2f& boxRatio) const {
  const FLOAT fW = FLOAT(GetWidth());
  const FLOAT fH = FLOAT(GetHeight());
  // Edges are truncated, not widths, so boxes with the same ratio at a common edge meet without a
  // gap. At width 100, 1/3 to 2/3 covers 33 to 66.
  const SLONG ax = SLONG(fW * boxRatio.x0);
  const SLONG bx = SLONG(fW * boxRatio.x1);
  const SLONG ay = SLONG(fH * boxRatio.y0);
  const SLONG by = SLONG(fH * boxRatio.y1);
  return CreateSubDrawPort(Box2l{Min(ax, bx), Min(ay, by), Max(ax, bx), Max(ay, by)});
}

void CDrawPort::InitCloned(const CDrawPort* pdpParent, FLOAT fX, FLOAT fY, FLOAT fW, FLOAT fH) {
  const FLOAT fX1 = fX + fW;
  const FLOAT fY1 = fY + fH;
  // Sorting lets a negative size extend to the left or upwards: fX = 1 with fW = -0.25 covers 0.75
  // to 1.
  const Box2f boxRatio = {fX < fX1 ? fX : fX1, fY < fY1 ? fY : fY1, fX < fX1 ? fX1 : fX, fY < fY1 ? fY1 : fY};
  *this = pdpParent->CreateSubDrawPortRatio(boxRatio);
}

// Cuts this draw port down to width / height = fAspect, centred, and clears the bars unless
// colBorder is 0. 1600 x 900 at 4/3 becomes 1200 wide with bars of 200 on both sides. Height and
// fAspect must not be zero.
void CDrawPort::ForceAspectRatio(FLOAT fAspect, COLOR colBorder) {
  const SLONG W = GetWidth();
  const SLONG H = GetHeight();
  const FLOAT fW = FLOAT(W);
  const FLOAT fH = FLOAT(H);
  const FLOAT fCur = fW / fH;
  const FLOAT fInv = 1.0f / fAspect;
  // A ratio within 0.1 % counts as met; the draw port is then neither changed nor made current.
  if (std::fabs(fInv * fCur - 1.0f) < 0.001f) {
    return;
  }
  _gfxCurrentDrawPort(this);
  SLONG x = 0;
  SLONG y = 0;
  SLONG newW = W;
  SLONG newH = H;
  if (fAspect < fCur) {
    newW = SLONG(fAspect * fH);
    x = (W - newW) / 2;
    if (colBorder != 0) {
      _gfxClearRect(GFX_COLOR_BUFFER, 0, 0, x, H, colBorder, 1.0f, 0);
      // The second bar takes what is left, so an odd pixel lands there: 101 wide cut to 50 gives
      // bars of 25 and 26.
      _gfxClearRect(GFX_COLOR_BUFFER, x + newW, 0, W - newW - x, H, colBorder, 1.0f, 0);
    }
  } else {
    newH = SLONG(fInv * fW);
    y = (H - newH) / 2;
    if (colBorder != 0) {
      _gfxClearRect(GFX_COLOR_BUFFER, 0, 0, W, y, colBorder, 1.0f, 0);
      _gfxClearRect(GFX_COLOR_BUFFER, 0, y + newH, W, H - newH - y, colBorder, 1.0f, 0);
    }
  }
  *this = CreateSubDrawPort(CTRect{x, y, x + newW, y + newH});
  // Set again because the rectangles have changed since the first call, which was for the full
  // area with its bars.
  _gfxCurrentDrawPort(this);
}

// ---- The current draw-port stack ----
namespace {
// The matrices are filled in only when a draw port was current at the push; with a null pointer
// they must not be read.
struct DrawPortStackEntry {
  CDrawPort* dse_pdpDrawPort;  // not owned; may be null
  Matrix34f dse_mModel;
  Matrix34f dse_mView;
  Matrix44f dse_mProjection;
};
CStaticStackArray<DrawPortStackEntry> gfx_adseDrawPortStack;
}  // namespace

CDrawPort::~CDrawPort() {
  // Pointer and ID are cleared together, so nothing still takes the dead draw port for the current
  // one.
  if (_gfx_pdpCurrent == this) {
    _gfx_pdpCurrent = nullptr;
    _gfx_ulCurrentDrawPortID = 0;
  }
  // A pushed draw port that dies before its pop must not be made current by the pop: its
  // entries forget it, so that pop leaves no draw port current instead.
  for (INDEX i = 0; i < gfx_adseDrawPortStack.Count(); i++) {
    if (gfx_adseDrawPortStack[i].dse_pdpDrawPort == this) {
      gfx_adseDrawPortStack[i].dse_pdpDrawPort = nullptr;
    }
  }
  dp_pcvCanvas = nullptr;
}

void gfxPushCurrentDrawPort() {
  DrawPortStackEntry& dse = gfx_adseDrawPortStack.Push();
  dse.dse_pdpDrawPort = _gfx_pdpCurrent;
  if (_gfx_pdpCurrent != nullptr) {
    dse.dse_mModel = _gfx_mCurrentModel;
    dse.dse_mView = _gfx_mCurrentView;
    dse.dse_mProjection = _gfx_mCurrentProjection;
  }
}

// Each pop undoes one push; on an empty stack it leaves no draw port current. With a null entry
// the matrices stay as they are.
void gfxPopCurrentDrawPort() {
  const INDEX ct = gfx_adseDrawPortStack.Count();
  if (ct == 0) {
    _gfxCurrentDrawPort(nullptr);
    return;
  }
  const DrawPortStackEntry dse = gfx_adseDrawPortStack[ct - 1];
  _gfxCurrentDrawPort(dse.dse_pdpDrawPort);
  if (_gfx_pdpCurrent != nullptr) {
    _gfx_mCurrentModel = dse.dse_mModel;
    // Bits of cached matrices are dropped for each matrix replaced: 0x1, 0x4 and 0x8 for the
    // model, 0x1, 0x2 and 0x4 for the view, 0x2 and 0x4 for the projection. A bit left set would
    // keep a product of the old matrix in use.
    _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
    _gfx_vCurrentModelPos = dse.dse_mModel.GetTranslation();
    const Matrix34f& m = dse.dse_mView;
    _gfx_mCurrentView = m;
    _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x2 | 0x4);
    // The camera sits at -R^T t of the view matrix.
    _gfx_vCurrentViewPos = {-(m.m00 * m.m03 + m.m10 * m.m13 + m.m20 * m.m23),
                            -(m.m01 * m.m03 + m.m11 * m.m13 + m.m21 * m.m23),
                            -(m.m02 * m.m03 + m.m12 * m.m13 + m.m22 * m.m23)};
    _gfxProjectionMatrix(dse.dse_mProjection);
    _gfx_ulCachedMatrices &= ~ULONG(0x2 | 0x4);
  }
  gfx_adseDrawPortStack.Pop();
}

CCurrentDrawPort::CCurrentDrawPort(CDrawPort* pdp, BOOL bOrtho) {
  // The push has to come first, as it saves what is current at that moment; gfuOrtho comes last,
  // as it reads the new draw port's size.
  gfxPushCurrentDrawPort();
  _gfxCurrentDrawPort(pdp);
  if (bOrtho) {
    gfuOrtho();
  }
}

// Pops once for each SetCurrentDrawPort call, so the draw port from before the first call returns.
// Pushes made elsewhere in between must be popped by then.
CScriptCurrentDrawPort::~CScriptCurrentDrawPort() {
  for (; scdp_ctPushes > 0; scdp_ctPushes--) {
    gfxPopCurrentDrawPort();
  }
}

void CScriptCurrentDrawPort::SetCurrentDrawPort(CDrawPort* pdp, BOOL bOrtho) {
  gfxPushCurrentDrawPort();
  scdp_ctPushes++;
  _gfxCurrentDrawPort(pdp);
  if (bOrtho) {
    gfuOrtho();
  }
}

// Makes one unit one pixel of the current draw port, with model and view at identity; without a
// current draw port nothing changes.
void gfuOrtho() {
  if (_gfx_pdpCurrent == nullptr) {
    return;
  }
  _gfxProjectionMatrix(mthOrtho(0.0f, FLOAT(_gfx_pdpCurrent->GetWidth()), 0.0f,
                                FLOAT(_gfx_pdpCurrent->GetHeight()), 0.0f, -1.0f));
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfx_vCurrentModelPos = {0.0f, 0.0f, 0.0f};
  _gfx_vCurrentViewPos = {0.0f, 0.0f, 0.0f};
  // Model and view were written directly, so all four cached bits are cleared by hand.
  _gfx_ulCachedMatrices &= ~ULONG(0xF);
}

// Drops the entries without restoring a draw port or matrices.
void gfxClearDrawPortStack() { gfx_adseDrawPortStack.PopAll(); }
INDEX gfxGetDrawPortStackCount() { return gfx_adseDrawPortStack.Count(); }

namespace {
void ResetDrawPortStack() { gfx_adseDrawPortStack.Clear(); }
CResetHook _rhDrawPortStack(&ResetDrawPortStack);
}  // namespace

void mdDeclareDrawPort() {
  // Declares a type only while it is missing or no longer registered, so repeated calls do not
  // declare it twice.
  if (md_pdtTypeOf<CDrawPort> == nullptr || !md_pdtTypeOf<CDrawPort>->IsRegistered()) {
    MD_BEGIN_CLASS(CDrawPort, "CDrawPort", 1, "", 0);
    MD_END_CLASS();
  }
  if (CScriptCurrentDrawPort::md_pdtDataType == nullptr ||
      !CScriptCurrentDrawPort::md_pdtDataType->IsRegistered()) {
    MD_BEGIN_CLASS(CScriptCurrentDrawPort, "CScriptCurrentDrawPort", 1, "", 0);
    MD_END_CLASS();
  }
}

}  // namespace DrovaneEngine
