// Draw ports: construction over a canvas, the destructor rule of the current draw port, IDs and
// the current draw-port stack's storage.
#include "Core/CRC.h"
#include "Core/Containers.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {

CDrawPort::CDrawPort(const CCanvas* pcv) : dp_pcvCanvas(const_cast<CCanvas*>(pcv)) {
  if (pcv != nullptr) {
    dp_boxLogical = {0, 0, pcv->cv_pixWidth, pcv->cv_pixHeight};
    dp_boxPhysical = dp_boxLogical;
  }
}

CDrawPort::CDrawPort(const CCanvas* pcv, const Box2l& box) : dp_pcvCanvas(const_cast<CCanvas*>(pcv)) {
  dp_boxLogical = {box.x0 < box.x1 ? box.x0 : box.x1, box.y0 < box.y1 ? box.y0 : box.y1,
                   box.x0 < box.x1 ? box.x1 : box.x0, box.y0 < box.y1 ? box.y1 : box.y0};
  const PIX pixWidth = pcv != nullptr ? pcv->cv_pixWidth : 0;
  const PIX pixHeight = pcv != nullptr ? pcv->cv_pixHeight : 0;
  dp_boxPhysical = {dp_boxLogical.x0 > 0 ? dp_boxLogical.x0 : 0, dp_boxLogical.y0 > 0 ? dp_boxLogical.y0 : 0,
                    dp_boxLogical.x1 < pixWidth ? dp_boxLogical.x1 : pixWidth,
                    dp_boxLogical.y1 < pixHeight ? dp_boxLogical.y1 : pixHeight};
}

CDrawPort::~CDrawPort() {
  if (_gfx_pdpCurrent == this) {
    _gfx_pdpCurrent = nullptr;
    _gfx_ulCurrentDrawPortID = 0;
  }
  dp_pcvCanvas = nullptr;
}

ULONG CDrawPort::GetID() const {
  // The canvas enters by its serial number, not its address: pointers are wider than a word
  // here, and a serial never repeats when a canvas is freed and another made at its address.
  const ULONG aulWords[9] = {dp_pcvCanvas != nullptr ? dp_pcvCanvas->cv_ulSerial : 0u,
                             ULONG(dp_boxLogical.x0),  ULONG(dp_boxLogical.y0),
                             ULONG(dp_boxLogical.x1),  ULONG(dp_boxLogical.y1),
                             ULONG(dp_boxPhysical.x0), ULONG(dp_boxPhysical.y0),
                             ULONG(dp_boxPhysical.x1), ULONG(dp_boxPhysical.y1)};
  ULONG ulCRC = CRC_Start();
  for (ULONG ul : aulWords) {
    CRC_AddByte(ulCRC, UBYTE(ul >> 24));
    CRC_AddByte(ulCRC, UBYTE(ul >> 16));
    CRC_AddByte(ulCRC, UBYTE(ul >> 8));
    CRC_AddByte(ulCRC, UBYTE(ul));
  }
  return ~ulCRC;
}

// ---- The current draw-port stack ----
namespace {
struct DrawPortStackEntry {
  CDrawPort* dse_pdpDrawPort;  // not owned; may be null
  Matrix34f dse_mModel;
  Matrix34f dse_mView;
  Matrix44f dse_mProjection;
};
CStaticStackArray<DrawPortStackEntry> gfx_adseDrawPortStack;
}  // namespace

void gfxClearDrawPortStack() { gfx_adseDrawPortStack.PopAll(); }
INDEX gfxGetDrawPortStackCount() { return gfx_adseDrawPortStack.Count(); }

namespace {
void ResetDrawPortStack() { gfx_adseDrawPortStack.Clear(); }
CResetHook _rhDrawPortStack(&ResetDrawPortStack);
}  // namespace

}  // namespace DrovaneEngine
