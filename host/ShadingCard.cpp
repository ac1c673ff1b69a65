// The shading card: the default shader's fill, texture, lighting, vertex colours, wireframe,
// skinning and blending in one frame.
#include "ShadingCard.h"

#include <cmath>

#include "graphics/DrawUtil.h"
#include "materials/Lights.h"
#include "materials/Shader.h"
#include "materials/ShadingState.h"

namespace drovane_host {

using namespace DrovaneEngine;

namespace {

constexpr FLOAT PI = 3.14159265f;
constexpr INDEX SPHERE_RINGS = 16;
constexpr INDEX SPHERE_SEGMENTS = 32;
constexpr INDEX FAN_SEGMENTS = 24;
constexpr INDEX STRIP_COLUMNS = 9;

IDENT _idUV, _idColors;

// The model matrix of the next draw, with the cached products that hold it dropped.
void SetModel(const Matrix34f& m) {
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

// Draws with the default shader and default arguments changed by the caller.
void DrawDefault(const CDefaultShaderArgs& dsaChanges) {
  CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
  pdsa->Copy(&dsaChanges);
  shaExecuteShader(sha_pshDefaultShader.Get(), pdsa);
  pdsa->dsa_savtTexture.value = nullptr;
  shaDeleteObject(pdsa);
}

void Push(std::vector<FLOAT>& af, FLOAT x, FLOAT y, FLOAT z) { af.insert(af.end(), {x, y, z}); }

}  // namespace

CShadingCard::CShadingCard() {
  _idUV = strConvertStringToID("ShadingCardUV");
  _idColors = strConvertStringToID("ShadingCardColors");
  sc_ptexDefault = static_cast<CTexture*>(texCreateDefaultTexture(IDENT()));
  // The top-left quad as a strip, texture row 0 at the top.
  sc_afQuad = {0, 0, 0, 0, 240, 0, 320, 0, 0, 320, 240, 0};
  sc_afQuadUV = {0, 0, 0, 1, 1, 0, 1, 1};
  // A unit sphere of triangles, wound so the half facing the viewer is drawn.
  auto Point = [](INDEX iRing, INDEX iSeg, Vector3f& v) {
    const FLOAT fTheta = PI * FLOAT(iRing) / FLOAT(SPHERE_RINGS);
    const FLOAT fPhi = 2.0f * PI * FLOAT(iSeg) / FLOAT(SPHERE_SEGMENTS);
    v = {std::sin(fTheta) * std::cos(fPhi), std::cos(fTheta), std::sin(fTheta) * std::sin(fPhi)};
  };
  for (INDEX r = 0; r < SPHERE_RINGS; r++) {
    for (INDEX s = 0; s < SPHERE_SEGMENTS; s++) {
      Vector3f av[4];
      Point(r, s, av[0]);
      Point(r + 1, s, av[1]);
      Point(r + 1, s + 1, av[2]);
      Point(r, s + 1, av[3]);
      for (INDEX i : {0, 1, 2, 0, 2, 3}) {
        Push(sc_afSphere, av[i].x, av[i].y, av[i].z);
        Push(sc_afSphereNormals, av[i].x, av[i].y, av[i].z);
      }
    }
  }
  // The fan: a white hub and a ring of hues, turning the way front faces turn on the screen.
  Push(sc_afFan, 160, 360, 0);
  sc_aulFanColors.push_back(0xFFFFFFFF);
  for (INDEX i = 0; i <= FAN_SEGMENTS; i++) {
    const FLOAT f = -2.0f * PI * FLOAT(i) / FLOAT(FAN_SEGMENTS);
    Push(sc_afFan, 160.0f + 100.0f * std::cos(f), 360.0f + 100.0f * std::sin(f), 0);
    const ULONG aulHues[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    sc_aulFanColors.push_back(aulHues[i % 3]);
  }
  // The strip: columns from x 350 to 590, the left half on bone 0, the right half on bone 1.
  for (INDEX i = 0; i < STRIP_COLUMNS; i++) {
    const FLOAT x = 350.0f + 30.0f * FLOAT(i);
    Push(sc_afStrip, x, 340, 0);
    Push(sc_afStrip, x, 380, 0);
    const UBYTE ubBone = x > 470.0f ? 1 : 0;
    sc_aubStripBones.insert(sc_aubStripBones.end(), {ubBone, 0, 0, 0, ubBone, 0, 0, 0});
  }
  sc_afCover = {400, 320, 0, 400, 420, 0, 520, 320, 0, 520, 420, 0};
}

CShadingCard::~CShadingCard() { sc_ptexDefault = nullptr; }

BOOL CShadingCard::Draw(CDrawPort* pdp) {
  if (sha_pshDefaultShader.Get() == nullptr || pdp == nullptr) return FALSE;
  CCurrentDrawPort cdp(pdp, TRUE);
  // The sphere is depth-tested: depth is cleared with the colour.
  _gfxClear(GfxTarget(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER), 0xFF000000, 1.0f, 0);
  gfuOrtho();

  // Top left: the default texture, full bright.
  {
    CDefaultShaderArgs dsa;
    dsa.dsa_savcWire.value = 0;
    dsa.dsa_savcFill.value = 0xFF808080;
    dsa.dsa_savtTexture.value = sc_ptexDefault.Get();
    dsa.dsa_savuvUVMap.value = _idUV;
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(sc_afQuad.data()), INDEX(sc_afQuad.size() * 4), 12, IDENT());
    shaSetChannel(SHA_TEXCOORD0, 0, GFX_FLOAT2, ShaOffset(sc_afQuadUV.data()), INDEX(sc_afQuadUV.size() * 4), 8,
                  _idUV);
    shaSetPrimitive(GFX_TRISTRIP, 2);
    DrawDefault(dsa);
    dsa.dsa_savtTexture.value = nullptr;
  }
  // Top right: the sphere lit by the default light, a radius of 100 pixels, flattened into the
  // depth range of the orthographic projection (0..1).
  {
    const Vector3f vCentre = {480, 120, 0.5f};
    shaSetLightingTarget(Matrix34f::Make(Matrix33f::Identity(), vCentre), {-1, -1, -1, 1, 1, 1});
    SetModel(Matrix34f::Make(Matrix33f::Diagonal(100, 100, 0.25f), vCentre));
    CDefaultShaderArgs dsa;
    dsa.dsa_savcWire.value = 0;
    dsa.dsa_savcFill.value = 0xFFFFFFFF;
    dsa.dsa_savbFullBright.value = FALSE;
    const INDEX ctVertices = INDEX(sc_afSphere.size() / 3);
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(sc_afSphere.data()), ctVertices * 12, 12, IDENT());
    shaSetChannel(SHA_NORMAL, 0, GFX_FLOAT3, ShaOffset(sc_afSphereNormals.data()), ctVertices * 12, 12, IDENT());
    shaSetPrimitive(GFX_TRIANGLES, ctVertices / 3);
    DrawDefault(dsa);
    SetModel(Matrix34f::Identity());
  }
  // Bottom left: the fan with its vertex colours, dimmed, and the default wireframe over it.
  {
    CDefaultShaderArgs dsa;
    dsa.dsa_savcFill.value = 0xFF707070;
    dsa.dsa_savcmColorMap.value = _idColors;
    const INDEX ctVertices = INDEX(sc_afFan.size() / 3);
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(sc_afFan.data()), ctVertices * 12, 12, IDENT());
    shaSetChannel(SHA_COLOR0, 0, GFX_UBYTE4N, ShaOffset(sc_aulFanColors.data()), ctVertices * 4, 4, _idColors);
    shaSetPrimitive(GFX_TRIFAN, FAN_SEGMENTS);
    DrawDefault(dsa);
  }
  // Bottom right: the strip on two bones, the second turned 30 degrees about the joint, then a
  // translucent red fill over part of it.
  {
    const Vector3f vJoint = {470, 360, 0};
    const FLOAT fAngle = 30.0f * 0.017453292f;
    const Matrix33f mTurn = {std::cos(fAngle), -std::sin(fAngle), 0, std::sin(fAngle), std::cos(fAngle), 0, 0, 0, 1};
    static Matrix34f amBones[2];
    amBones[0] = Matrix34f::Identity();
    amBones[1] = Matrix34f::Make(mTurn, vJoint - mTurn * vJoint);
    shaBoneMatrices(amBones, 2, 1);
    CDefaultShaderArgs dsa;
    dsa.dsa_savcWire.value = 0;
    dsa.dsa_savcFill.value = 0xFF40A0FF;
    const INDEX ctVertices = INDEX(sc_afStrip.size() / 3);
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(sc_afStrip.data()), ctVertices * 12, 12, IDENT());
    shaSetChannel(SHA_INDICES, 0, GFX_UBYTE4N, ShaOffset(sc_aubStripBones.data()), ctVertices * 4, 4, IDENT());
    shaSetPrimitive(GFX_TRISTRIP, ctVertices - 2);
    DrawDefault(dsa);
    shaBoneMatrices(nullptr, 0, 2);

    dsa.dsa_savcFill.value = 0x80FF0000;
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(sc_afCover.data()), INDEX(sc_afCover.size() * 4), 12,
                  IDENT());
    shaSetPrimitive(GFX_TRISTRIP, 2);
    DrawDefault(dsa);
  }
  shaResetChannels();
  gfuBlendType(GFU_BT_OPAQUE);
  return TRUE;
}

}  // namespace drovane_host
