// Primitive meshes, planar shapes, boxes and arrows, built on the stack and drawn at once.
#include "graphics/Shape.h"

#include <algorithm>
#include <cmath>

#include "Core/Geometry.h"
#include "graphics/Color.h"
#include "graphics/DrawUtil.h"
#include "graphics/Graphics.h"
#include "graphics/SimpleShaders.h"

namespace DrovaneEngine {

namespace {

// Builds simple shapes from a few sizes and draws them at once. Solid primitives go through
// gfuDrawPrimitive, which fills the sine table, lets a builder fill a CMesh on the stack and draws
// it with one call. Flat shapes are laid out along two axis vectors given by the caller, as points
// that are then joined by lines or filled piece by piece. gfuDrawBoxFast and gfuDrawArrow3f work
// by replacing the shared current model matrix, and only the arrow puts the old one back. Vertex
// arrays that live on a function's stack are unbound before it returns.
constexpr FLOAT SHP_PI = 3.14159265358979323846f;
// The pole code and Ellipsoid read the same tables for latitude as for longitude, so a latitude
// band must span the same 22.5 degrees as a segment: 4 bands make the 90 degrees to a pole.
constexpr INDEX SHP_SEGMENTS = 16;       // longitudes of the meshes, 22.5 degrees apart
constexpr INDEX SHP_BANDS = 4;           // latitude bands from the equator to each pole
// A capsule has 16 * 6 = 96 side vertices and 4 * 16 * 12 = 768 in its hemispheres, 864 together.
// Raising the segments or bands means raising this too.
constexpr INDEX SHP_MAX_VERTICES = 864;  // a capsule
constexpr INDEX SHP_ARC_PIECES = 32;     // segments of circles, slices and rings
constexpr COLOR SHP_COL_UNKNOWN = 0xFFC87878;
constexpr COLOR SHP_COL_REVERSED = 0xFFFFFFFF;
// Bit 0x2, the view-projection product, is left out because a new model matrix does not change it.
constexpr ULONG SHP_CACHE_MODEL_BITS = 0x1 | 0x4 | 0x8;  // cached products that hold the model

// Sines and cosines of i * pi/8, filled on first use.
FLOAT _afSin[SHP_SEGMENTS];
FLOAT _afCos[SHP_SEGMENTS];
BOOL _bTableFilled = FALSE;

// Has to run before Ring, Ellipsoid or Shade, which read the tables without a check;
// gfuDrawPrimitive calls it first.
void FillTable() {
  if (_bTableFilled) {
    return;
  }
  for (INDEX i = 0; i < SHP_SEGMENTS; i++) {
    const FLOAT a = FLOAT(i) * (SHP_PI / 8.0f);
    _afSin[i] = std::sin(a);
    _afCos[i] = std::cos(a);
  }
  _bTableFilled = TRUE;
}

// The grey of a longitude, 121 to 249, times the colour.
COLOR Shade(INDEX iLongitude, COLOR col) {
  // Longitude 4 has sine 1 and gives 249, longitude 12 has sine -1 and gives 121. Multiplying by
  // 0x010101 copies the grey into the three lower bytes, so 249 becomes 0xFFF9F9F9.
  const ULONG ulGrey = ULONG(SLONG(64.0f * _afSin[iLongitude] + 185.0f));
  return colMul(0xFF000000u | (ulGrey * 0x010101u), col);
}

// A vertex list of fixed size, with no indices: shared corners are stored again for each triangle
// or quad. Positions and colours are separate arrays because they are bound as separate streams.
// Add does not check the bound, so a new builder must stay within SHP_MAX_VERTICES.
struct CMesh {
  Vector3f m_av[SHP_MAX_VERTICES];
  COLOR m_acol[SHP_MAX_VERTICES];
  INDEX m_ct = 0;
  void Add(const Vector3f& v, COLOR col) {
    m_av[m_ct] = v;
    m_acol[m_ct] = col;
    m_ct++;
  }
};

// A point of a ring of longitudes at height y.
Vector3f Ring(INDEX i, FLOAT r, FLOAT y) { return {r * _afCos[i], y, -r * _afSin[i]}; }

// A point of an ellipsoid at latitude band j (0 the equator, 4 a pole; negative below) and
// longitude i, raised by fY.
Vector3f Ellipsoid(INDEX j, INDEX i, FLOAT rx, FLOAT ry, FLOAT rz, FLOAT fY) {
  // The tables have no negative entries, so the lower half reads the band's absolute value and
  // flips only the sine. At j = 2, longitude 0 and radii of 2 the point is (1.414, 1.414 + fY, 0);
  // at j = -2 the height is -1.414 + fY.
  const INDEX ja = j < 0 ? -j : j;
  const FLOAT fSinPhi = j < 0 ? -_afSin[ja] : _afSin[ja];
  const FLOAT fCosPhi = _afCos[ja];
  return {rx * fCosPhi * _afCos[i], ry * fSinPhi + fY, -rz * fCosPhi * _afSin[i]};
}

// The two hemispheres, band by band; the upper raised by fUpper, the lower by fLower.
void AddHemispheres(CMesh& m, FLOAT rx, FLOAT ry, FLOAT rz, FLOAT fUpper, FLOAT fLower, COLOR col) {
  // All 16 longitudes meet at a pole, so the pole gets one colour instead of a different grey from
  // each of them.
  const COLOR colPole = colMul(col, 0xFFBFBFBF);
  for (INDEX j = 1; j <= SHP_BANDS; j++) {
    for (INDEX i = 0; i < SHP_SEGMENTS; i++) {
      // The previous longitude. Adding SHP_SEGMENTS first keeps the remainder from going negative:
      // longitude 0 is joined to 15, which closes the ring.
      const INDEX ip = (i + SHP_SEGMENTS - 1) % SHP_SEGMENTS;
      // The vertices of band 4's outer edge lie on a pole.
      auto Put = [&](INDEX jj, INDEX ii, FLOAT fY) {
        const INDEX ja = jj < 0 ? -jj : jj;
        m.Add(Ellipsoid(jj, ii, rx, ry, rz, fY), ja == SHP_BANDS ? colPole : Shade(ii, col));
      };
      // Two triangles for the cell between longitudes ip and i in the upper half. In band 4 the
      // first one has two corners on the pole and covers no area; it is still stored, so each cell
      // adds the same 12 vertices for both halves.
      Put(j, ip, fUpper);
      Put(j - 1, ip, fUpper);
      Put(j, i, fUpper);
      Put(j, i, fUpper);
      Put(j - 1, ip, fUpper);
      Put(j - 1, i, fUpper);
      // The mirrored cell of the lower half. Mirroring turns a triangle's winding round, so the
      // last two corners are swapped to keep the outer side facing outwards.
      Put(-j, ip, fLower);
      Put(-j, i, fLower);
      Put(-(j - 1), ip, fLower);
      Put(-j, i, fLower);
      Put(-(j - 1), i, fLower);
      Put(-(j - 1), ip, fLower);
    }
  }
}

// The shaded side triangles between two rings.
void AddSide(CMesh& m, FLOAT r, FLOAT fTop, FLOAT fBottom, INDEX i, INDEX ip, COLOR col) {
  // Seen from outside, ip is on the left and i on the right, and both triangles run
  // counter-clockwise. Culling depends on this order.
  m.Add(Ring(ip, r, fTop), Shade(ip, col));
  m.Add(Ring(ip, r, fBottom), Shade(ip, col));
  m.Add(Ring(i, r, fTop), Shade(i, col));
  m.Add(Ring(ip, r, fBottom), Shade(ip, col));
  m.Add(Ring(i, r, fBottom), Shade(i, col));
  m.Add(Ring(i, r, fTop), Shade(i, col));
}

// Six quads of four vertices, unlike the other builders, which add triangles; gfuDrawPrimitive
// therefore draws this mesh as GFX_QUADS.
void BuildBox(CMesh& m, FLOAT hx, FLOAT hy, FLOAT hz, COLOR col) {
  const COLOR colX = colMul(col, 0xFFBFBFBF);
  const COLOR colY = colMul(col, 0xFF7F7F7F);
  // Faces z = -hz, z = +hz, x = +hx, x = -hx, y = +hy, y = -hy with their windings.
  const Vector3f av[24] = {{hx, -hy, -hz}, {-hx, -hy, -hz}, {-hx, hy, -hz},  {hx, hy, -hz},  {-hx, -hy, hz},
                           {hx, -hy, hz},  {hx, hy, hz},    {-hx, hy, hz},   {hx, -hy, hz},  {hx, -hy, -hz},
                           {hx, hy, -hz},  {hx, hy, hz},    {-hx, -hy, -hz}, {-hx, -hy, hz}, {-hx, hy, hz},
                           {-hx, hy, -hz}, {-hx, hy, -hz},  {-hx, hy, hz},   {hx, hy, hz},   {hx, hy, -hz},
                           {-hx, -hy, hz}, {-hx, -hy, -hz}, {hx, -hy, -hz},  {hx, -hy, hz}};
  for (INDEX i = 0; i < 24; i++) {
    // Eight vertices cover each pair of opposite faces: 0 to 7 the z faces in the plain colour, 8
    // to 15 the x faces at about 75 percent, 16 to 23 the y faces at about 50 percent. Reordering
    // the table above would shift these shades.
    m.Add(av[i], i < 8 ? col : i < 16 ? colX : colY);
  }
}

// The axis is y and the centre is the origin. Each longitude adds a side cell and one triangle for
// each cap, 12 vertices, so 192 in all.
void BuildCylinder(CMesh& m, FLOAT r, FLOAT h, COLOR col) {
  const FLOAT fTop = h * 0.5f, fBottom = -h * 0.5f;
  for (INDEX i = 0; i < SHP_SEGMENTS; i++) {
    const INDEX ip = (i + SHP_SEGMENTS - 1) % SHP_SEGMENTS;
    AddSide(m, r, fTop, fBottom, i, ip, col);
    // The caps take the plain colour. The top runs ip, i, centre and the bottom i, ip, centre,
    // since each must be counter-clockwise seen from its own side.
    m.Add(Ring(ip, r, fTop), col);
    m.Add(Ring(i, r, fTop), col);
    m.Add({0.0f, fTop, 0.0f}, col);
    m.Add(Ring(i, r, fBottom), col);
    m.Add(Ring(ip, r, fBottom), col);
    m.Add({0.0f, fBottom, 0.0f}, col);
  }
}

// The apex is at +h/2 and the base at -h/2, with the origin halfway up. gfuDrawArrow3f relies on
// this when it places the head.
void BuildCone(CMesh& m, FLOAT r, FLOAT h, COLOR col) {
  const FLOAT fTop = h * 0.5f, fBottom = -h * 0.5f;
  for (INDEX i = 0; i < SHP_SEGMENTS; i++) {
    const INDEX ip = (i + SHP_SEGMENTS - 1) % SHP_SEGMENTS;
    // The apex is stored once for each side triangle and takes the grey of that triangle's first
    // longitude.
    m.Add({0.0f, fTop, 0.0f}, Shade(ip, col));
    m.Add(Ring(ip, r, fBottom), Shade(ip, col));
    m.Add(Ring(i, r, fBottom), Shade(i, col));
    m.Add(Ring(i, r, fBottom), col);
    m.Add(Ring(ip, r, fBottom), col);
    m.Add({0.0f, fBottom, 0.0f}, col);
  }
}

void BuildCapsule(CMesh& m, FLOAT r, FLOAT h, COLOR col) {
  // Not clamped: below a height of 2r the two halves pass each other.
  const FLOAT c = h * 0.5f - r;
  for (INDEX i = 0; i < SHP_SEGMENTS; i++) {
    AddSide(m, r, c, -c, i, (i + SHP_SEGMENTS - 1) % SHP_SEGMENTS, col);
  }
  AddHemispheres(m, r, r, r, c, -c, col);
}

// A planar point: centre + aX * lx + aY * ly.
Vector3f Planar(const Vector3f& c, const Vector3f& aX, const Vector3f& aY, FLOAT lx, FLOAT ly) {
  // The axes are used as given, so one that is not of unit length scales the shape.
  return c + aX * lx + aY * ly;
}

// The 33 points of an ellipse, i * pi/16 apart, counter-clockwise in (aX, aY).
void CirclePoints(Vector3f* av, const Vector3f& c, const Vector3f& aX, const Vector3f& aY, FLOAT rx,
                  FLOAT ry) {
  for (INDEX i = 0; i <= SHP_ARC_PIECES; i++) {
    // The last point is computed at a full turn, not copied from the first, so the outline closes
    // to within rounding.
    const FLOAT a = FLOAT(i) * (SHP_PI / 16.0f);
    av[i] = Planar(c, aX, aY, rx * std::cos(a), ry * std::sin(a));
  }
}

// The 33 points of a slice's arc, from the start angle to the end angle (with -sin).
void SlicePoints(Vector3f* av, const Vector3f& c, const Vector3f& aX, const Vector3f& aY, FLOAT rx, FLOAT ry,
                 FLOAT fStart, FLOAT fEnd) {
  const FLOAT fStep = (fEnd - fStart) * (1.0f / 32.0f);
  for (INDEX i = 0; i <= SHP_ARC_PIECES; i++) {
    const FLOAT a = fStart + FLOAT(i) * fStep;
    // The minus sign makes angles run from +aX towards -aY. From 0 to pi/2 the first point is c +
    // aX * rx, the last c - aY * ry, and the step is pi/64. When the end is below the start the
    // step is negative and the arc is walked backwards.
    av[i] = Planar(c, aX, aY, rx * std::cos(a), -ry * std::sin(a));
  }
}

// Leaves the line open: n points give n - 1 segments, and a caller that wants a closed outline
// repeats the first point at the end.
void DrawPolyline(const Vector3f* av, INDEX ctPoints, COLOR col) {
  for (INDEX i = 0; i + 1 < ctPoints; i++) {
    gfuDrawLine3f(av[i], av[i + 1], col, GFU_LINE_SOLID);
  }
}

// One filled triangle or quad by itself, translucent, without culling or depth.
void FillPiece(GfxPrimitive ePrim, const Vector3f* av, INDEX ctVertices, COLOR col) {
  _gfxCullFace(GFX_NONE);
  _gfxDisableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxUnbindVertexBuffers();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuUseSimpleShader(GFU_SHD_POS);
  gfuConstantColor(col);
  _gfxBindVertexArray(0, av, GFX_FLOAT3, ctVertices * 12, 12);
  // The count is in primitives, not vertices: one triangle or one quad.
  _gfxDrawVertices(ePrim, 1, 0);
  // The drawing kit's arrays live on its stack: none stays bound once they are gone.
  _gfxUnbindVertexBuffers();
  // Culling and blending are set back here, but the depth test and depth writes stay off on
  // return; code that needs them afterwards must switch them on itself.
  _gfxCullFace(GFX_BACK);
  _gfxDisableBlend();
}

// Draws 32 separate triangles from the hub to neighbouring arc points. The hub need not lie in the
// plane of the arc: gfuFillConeSlice passes the apex and gets a cone's surface.
void FillFan(const Vector3f& vHub, const Vector3f* av, COLOR col) {
  for (INDEX i = 0; i < SHP_ARC_PIECES; i++) {
    const Vector3f avTri[3] = {vHub, av[i], av[i + 1]};
    FillPiece(GFX_TRIANGLES, avTri, 3, col);
  }
}

// Sets the model matrix (with its position and the cache bits that depend on it).
void SetModel(const Matrix34f& m) {
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  // Without clearing these bits, gfxBindMatrix and _gfxGetModelViewProjection would go on using
  // products made with the old model matrix.
  _gfx_ulCachedMatrices &= ~SHP_CACHE_MODEL_BITS;
}

// Normalised, or zero for a zero vector.
Vector3f SafeNormalize(const Vector3f& v) {
  const FLOAT fLen = std::sqrt(Dot(v, v));
  // The comparison also fails for a length that is not a number, which then gives zero too.
  return fLen > 0.0f ? v * (1.0f / fLen) : Vector3f{0.0f, 0.0f, 0.0f};
}

}  // namespace

// Draws with the current model matrix, and leaves depth and blending as the caller set them. Sizes
// are full extents: X is the diameter of the round shapes and Y the height, so a capsule of X = 2
// and Y = 6 has radius 1. A sphere reads X alone; Z matters just for the box and the ellipsoid.
void gfuDrawPrimitive(const CPrimitiveDesc& pd, COLOR col, BOOL bTwoSided) {
  FillTable();
  CMesh m;
  const FLOAT x = pd.pd_fSizeX, y = pd.pd_fSizeY, z = pd.pd_fSizeZ;
  GfxPrimitive ePrim = GFX_TRIANGLES;
  switch (pd.pd_prtType) {
    case PRT_SPHERE:
      AddHemispheres(m, x * 0.5f, x * 0.5f, x * 0.5f, 0.0f, 0.0f, col);
      break;
    case PRT_BOX:
      BuildBox(m, x * 0.5f, y * 0.5f, z * 0.5f, col);
      ePrim = GFX_QUADS;
      break;
    case PRT_CAPSULE:
      BuildCapsule(m, x * 0.5f, y, col);
      break;
    case PRT_CYLINDER:
      BuildCylinder(m, x * 0.5f, y, col);
      break;
    case PRT_CONE:
      BuildCone(m, x * 0.5f, y, col);
      break;
    case PRT_ELIPSOID:
      AddHemispheres(m, x * 0.5f, y * 0.5f, z * 0.5f, 0.0f, 0.0f, col);
      break;
    default:
      // An unknown type still shows up, as a sphere of radius 1 in a fixed colour that ignores the
      // caller's.
      AddHemispheres(m, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, SHP_COL_UNKNOWN);
      break;
  }
  // The box alone switches culling off before it unbinds the vertex buffers.
  if (ePrim == GFX_QUADS) {
    if (bTwoSided) {
      _gfxCullFace(GFX_NONE);
    }
    _gfxUnbindVertexBuffers();
  } else {
    _gfxUnbindVertexBuffers();
    if (bTwoSided) {
      _gfxCullFace(GFX_NONE);
    }
  }
  gfuUseSimpleShader(GFU_SHD_POS_COL);
  _gfxBindVertexArray(0, m.m_av, GFX_FLOAT3, m.m_ct * 12, 12);
  _gfxBindVertexArray(3, m.m_acol, GFX_UBYTE4N, m.m_ct * 4, 4);
  // The count is in primitives: a box has 24 / 4 = 6 quads, a sphere 768 / 3 = 256 triangles.
  _gfxDrawVertices(ePrim, ePrim == GFX_QUADS ? m.m_ct / 4 : m.m_ct / 3, 0);
  // The mesh is on this function's stack, so its arrays must be unbound before the return.
  _gfxUnbindVertexBuffers();
  _gfxCullFace(GFX_BACK);
}

void gfuDrawCircle(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                   FLOAT fRadiusY, COLOR col) {
  Vector3f av[SHP_ARC_PIECES + 1];
  CirclePoints(av, vCentre, vAxisX, vAxisY, fRadiusX, fRadiusY);
  DrawPolyline(av, SHP_ARC_PIECES + 1, col);
}

void gfuFillCircle(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                   FLOAT fRadiusY, COLOR col) {
  Vector3f av[SHP_ARC_PIECES + 1];
  CirclePoints(av, vCentre, vAxisX, vAxisY, fRadiusX, fRadiusY);
  FillFan(vCentre, av, col);
}

void gfuDrawSlice(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                  FLOAT fRadiusY, FLOAT fStart, FLOAT fEnd, COLOR col) {
  // Angles given in reverse order are still drawn, but in SHP_COL_REVERSED, so that they stand
  // out. The other slice functions do the same.
  if (fStart > fEnd) {
    col = SHP_COL_REVERSED;
  }
  Vector3f av[SHP_ARC_PIECES + 1];
  SlicePoints(av, vCentre, vAxisX, vAxisY, fRadiusX, fRadiusY, fStart, fEnd);
  DrawPolyline(av, SHP_ARC_PIECES + 1, col);
  // Two straight edges from the centre to the ends of the arc close the outline.
  gfuDrawLine3f(vCentre, av[0], col, GFU_LINE_SOLID);
  gfuDrawLine3f(vCentre, av[SHP_ARC_PIECES], col, GFU_LINE_SOLID);
}

void gfuFillSlice(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                  FLOAT fRadiusY, FLOAT fStart, FLOAT fEnd, COLOR col) {
  if (fStart > fEnd) {
    col = SHP_COL_REVERSED;
  }
  Vector3f av[SHP_ARC_PIECES + 1];
  SlicePoints(av, vCentre, vAxisX, vAxisY, fRadiusX, fRadiusY, fStart, fEnd);
  FillFan(vCentre, av, col);
}

void gfuDrawRing(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                 FLOAT fRadiusY, FLOAT fWidth, COLOR col) {
  // The width is centred on the radius: radius 10 and width 2 give outlines at 9 and 11.
  const FLOAT fHalf = fWidth * 0.5f;
  gfuDrawCircle(vCentre, vAxisX, vAxisY, fRadiusX - fHalf, fRadiusY - fHalf, col);
  gfuDrawCircle(vCentre, vAxisX, vAxisY, fRadiusX + fHalf, fRadiusY + fHalf, col);
}

void gfuFillRing(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                 FLOAT fRadiusY, FLOAT fWidth, COLOR col) {
  const FLOAT fHalf = fWidth * 0.5f;
  Vector3f avInner[SHP_ARC_PIECES + 1], avOuter[SHP_ARC_PIECES + 1];
  CirclePoints(avInner, vCentre, vAxisX, vAxisY, fRadiusX - fHalf, fRadiusY - fHalf);
  CirclePoints(avOuter, vCentre, vAxisX, vAxisY, fRadiusX + fHalf, fRadiusY + fHalf);
  for (INDEX i = 0; i < SHP_ARC_PIECES; i++) {
    // Goes along the inner edge and back along the outer one, so that the quad's sides do not
    // cross.
    const Vector3f avQuad[4] = {avInner[i], avInner[i + 1], avOuter[i + 1], avOuter[i]};
    FillPiece(GFX_QUADS, avQuad, 4, col);
  }
}

void gfuDrawQuad(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fWidth,
                 FLOAT fHeight, COLOR col) {
  const FLOAT hw = fWidth * 0.5f, hh = fHeight * 0.5f;
  // The fifth point repeats the first, because DrawPolyline does not close the outline.
  const Vector3f av[5] = {Planar(vCentre, vAxisX, vAxisY, hw, hh), Planar(vCentre, vAxisX, vAxisY, hw, -hh),
                          Planar(vCentre, vAxisX, vAxisY, -hw, -hh), Planar(vCentre, vAxisX, vAxisY, -hw, hh),
                          Planar(vCentre, vAxisX, vAxisY, hw, hh)};
  DrawPolyline(av, 5, col);
}

// Unlike the fills made with FillPiece, this leaves culling and the depth state as the caller set
// them. The corners run clockwise in (vAxisX, vAxisY), so with culling on the quad shows from one
// side only.
void gfuFillQuad(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fWidth,
                 FLOAT fHeight, COLOR col) {
  const FLOAT hw = fWidth * 0.5f, hh = fHeight * 0.5f;
  const Vector3f av[4] = {Planar(vCentre, vAxisX, vAxisY, hw, hh), Planar(vCentre, vAxisX, vAxisY, hw, -hh),
                          Planar(vCentre, vAxisX, vAxisY, -hw, -hh),
                          Planar(vCentre, vAxisX, vAxisY, -hw, hh)};
  _gfxUnbindVertexBuffers();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuUseSimpleShader(GFU_SHD_POS);
  gfuConstantColor(col);
  _gfxBindVertexArray(0, av, GFX_FLOAT3, 48, 12);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
  _gfxDisableBlend();
}

void gfuDrawConeSlice(const Vector3f& vApex, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                      FLOAT fRadiusY, FLOAT fHeight, FLOAT fStart, FLOAT fEnd, COLOR col) {
  if (fStart > fEnd) {
    col = SHP_COL_REVERSED;
  }
  // The cone opens along vAxisX x vAxisY: with axes (1,0,0) and (0,1,0), the apex at the origin
  // and a height of 2, the base centre is (0,0,2). A negative height opens it the other way.
  const Vector3f vBase = vApex + Cross(vAxisX, vAxisY) * fHeight;
  Vector3f av[SHP_ARC_PIECES + 1];
  SlicePoints(av, vBase, vAxisX, vAxisY, fRadiusX, fRadiusY, fStart, fEnd);
  DrawPolyline(av, SHP_ARC_PIECES + 1, col);
  gfuDrawLine3f(vApex, av[0], col, GFU_LINE_SOLID);
  gfuDrawLine3f(vApex, av[SHP_ARC_PIECES], col, GFU_LINE_SOLID);
}

void gfuFillConeSlice(const Vector3f& vApex, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                      FLOAT fRadiusY, FLOAT fHeight, FLOAT fStart, FLOAT fEnd, COLOR col) {
  if (fStart > fEnd) {
    col = SHP_COL_REVERSED;
  }
  const Vector3f vBase = vApex + Cross(vAxisX, vAxisY) * fHeight;
  Vector3f av[SHP_ARC_PIECES + 1];
  SlicePoints(av, vBase, vAxisX, vAxisY, fRadiusX, fRadiusY, fStart, fEnd);
  // Fills only the curved surface between the apex and the arc; the base and the two flat sides
  // stay open.
  FillFan(vApex, av, col);
}

// Builds a ring sector with thickness and draws it in one call. Blending, culling and depth stay
// as the caller set them.
void gfuFillPieSlice(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fInner,
                     FLOAT fOuter, FLOAT fStart, FLOAT fEnd, FLOAT fThickness, COLOR col) {
  if (fStart > fEnd) {
    col = SHP_COL_REVERSED;
  }
  const FLOAT fStep = (fEnd - fStart) * (1.0f / 32.0f);
  // The local up vector of the frame (aX, aY x aX, aY).
  const Vector3f vLift = Cross(vAxisY, vAxisX) * fThickness;
  Vector3f avIn[SHP_ARC_PIECES + 1], avOut[SHP_ARC_PIECES + 1];
  for (INDEX i = 0; i <= SHP_ARC_PIECES; i++) {
    const FLOAT a = fStart + FLOAT(i) * fStep;
    const FLOAT fSin = std::sin(a), fCos = std::cos(a);
    // Angles are measured differently here than in SlicePoints: 0 points along -vAxisY and pi/2
    // along +vAxisX.
    avIn[i] = Planar(vCentre, vAxisX, vAxisY, fInner * fSin, -fInner * fCos);
    avOut[i] = Planar(vCentre, vAxisX, vAxisY, fOuter * fSin, -fOuter * fCos);
  }
  // Four quads for each of the 32 pieces and one for each end: 130 quads, or 520 vertices. The
  // array below has exactly this room, so a further Quad call needs a larger count.
  constexpr INDEX ctQuads = SHP_ARC_PIECES * 4 + 2;
  Vector3f av[ctQuads * 4];
  INDEX ct = 0;
  auto Quad = [&](const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& d) {
    av[ct++] = a;
    av[ct++] = b;
    av[ct++] = c;
    av[ct++] = d;
  };
  for (INDEX i = 0; i < SHP_ARC_PIECES; i++) {
    const Vector3f &in0 = avIn[i], &in1 = avIn[i + 1], &out0 = avOut[i], &out1 = avOut[i + 1];
    Quad(out0, in0, in1, out1);                                  // bottom
    Quad(in0 + vLift, out0 + vLift, out1 + vLift, in1 + vLift);  // top
    Quad(in1, in0, in0 + vLift, in1 + vLift);                    // inner wall
    Quad(out0, out1, out1 + vLift, out0 + vLift);                // outer wall
  }
  // The two ends face opposite ways, so the second lists its corners in the reverse order.
  Quad(avIn[0], avOut[0], avOut[0] + vLift, avIn[0] + vLift);
  Quad(avIn[SHP_ARC_PIECES] + vLift, avOut[SHP_ARC_PIECES] + vLift, avOut[SHP_ARC_PIECES],
       avIn[SHP_ARC_PIECES]);
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS);
  gfuConstantColor(col);
  _gfxBindVertexArray(0, av, GFX_FLOAT3, ct * 12, 12);
  _gfxDrawVertices(GFX_QUADS, ctQuads, 0);
  _gfxUnbindVertexBuffers();
}

// A colour of 0 skips that pass, so the box can be drawn as faces only, edges only or both. The
// faces come first and the edges after them.
void gfuDrawBox(const Box3f& box, COLOR colFill, COLOR colLine) {
  // Each bit of a corner's number picks one side: 4 means x1 rather than x0, 2 means y0 rather
  // than y1, and 1 means z0 rather than z1. Corner 6 = 4 + 2 is therefore (x1, y0, z1). Both index
  // tables depend on this numbering.
  const Vector3f av[8] = {{box.x0, box.y1, box.z1}, {box.x0, box.y1, box.z0}, {box.x0, box.y0, box.z1},
                          {box.x0, box.y0, box.z0}, {box.x1, box.y1, box.z1}, {box.x1, box.y1, box.z0},
                          {box.x1, box.y0, box.z1}, {box.x1, box.y0, box.z0}};
  static const UWORD auwFaces[36] = {1, 3, 0, 0, 3, 2, 6, 7, 4, 4, 7, 5, 2, 6, 0, 0, 6, 4,
                                     7, 3, 5, 5, 3, 1, 0, 4, 1, 1, 4, 5, 3, 7, 2, 2, 7, 6};
  // Each edge joins two corners whose numbers differ in a single bit, such as 1 and 3.
  static const UWORD auwEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 2, 6, 1, 5, 3, 7};
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxBindVertexArray(0, av, GFX_FLOAT3, 96, 12);
  if (colFill != 0) {
    gfuConstantColor(colFill);
    _gfxIndexArray(auwFaces, 36, GFX_UWORD);
    _gfxDrawIndices(GFX_TRIANGLES, 12, 8, 0);
  }
  if (colLine != 0) {
    gfuConstantColor(colLine);
    _gfxIndexArray(auwEdges, 24, GFX_UWORD);
    _gfxDrawIndices(GFX_LINES, 12, 8, 0);
  }
  _gfxUnbindVertexBuffers();
}

// Stretches the shared unit cube over the box through the model matrix instead of sending new
// vertices. The placement replaces the current model matrix, which is not put back, and the cube's
// buffers stay bound.
void gfuDrawBoxFast(const Matrix34f& mPlacement, const Box3f& box, COLOR col) {
  const FLOAT sx = box.x1 - box.x0, sy = box.y1 - box.y0, sz = box.z1 - box.z0;
  // With x from 0 to 4, the size is 4 and the centre 2, so the cube's corner at -0.5 lands on 4 *
  // -0.5 + 2 = 0 before the placement is applied.
  const Vector3f vCentre = mPlacement * box.Centre();
  const Matrix34f& p = mPlacement;
  // The unit cube's corners lie at +-0.5: its columns scaled by the box's sizes.
  SetModel(Matrix34f{p.m00 * sx, p.m01 * sy, p.m02 * sz, vCentre.x, p.m10 * sx, p.m11 * sy, p.m12 * sz,
                     vCentre.y, p.m20 * sx, p.m21 * sy, p.m22 * sz, vCentre.z});
  gfuUseSimpleShader(GFU_SHD_POS);
  // With a colour of 0 no constant is sent from here.
  if (col != 0) {
    gfuConstantColor(col);
  }
  _gfxUnbindVertexBuffers();
  _gfxBindVertexBuffer(0, gfx_hUnitCubeVertices, GFX_FLOAT3, 0, 96, 12);
  _gfxIndexBuffer(gfx_hUnitCubeIndices, 0, 36);
  _gfxDrawIndices(GFX_TRIANGLES, 12, 8, 0);
}

// Draws the shaft as a line and the head as two barbs whose size is given in pixels, so the head
// looks equally large at any distance. The barbs are worked out in view space and taken back to
// world space.
void gfuDrawThinArrow3f(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fHeadPixels, FLOAT fHeadFactor,
                        COLOR col) {
  gfuDrawLine3f(vFrom, vTo, col, GFU_LINE_SOLID);
  const Matrix34f& mView = _gfx_mCurrentView;
  const Vector3f vFromV = mView * vFrom;
  const Vector3f vToV = mView * vTo;
  const Vector3f vD = vTo - vFrom;
  // The view looks along -z, so -vToV.z is the tip's depth. A tip in front of the near plane has
  // no usable screen position and a very short arrow no direction; both keep just the shaft.
  if (!(mthGetNearClipDistance(_gfx_mCurrentProjection) <= -vToV.z) || std::sqrt(Dot(vD, vD)) < 0.00001f) {
    return;
  }
  // The head's size is in pixels of the current draw port; without one it has no size.
  const CDrawPort* pdp = gfxGetCurrentDrawPort();
  if (pdp == nullptr) {
    return;
  }
  const Matrix44f& mP = _gfx_mCurrentProjection;
  auto ScreenX = [&](const Vector3f& v) {
    const FLOAT x = mP.m00 * v.x + mP.m01 * v.y + mP.m02 * v.z + mP.m03;
    const FLOAT w = mP.m30 * v.x + mP.m31 * v.y + mP.m32 * v.z + mP.m33;
    return (x / w + 1.0f) * 0.5f * FLOAT(pdp->GetWidth());
  };
  // Measures how many pixels one unit to the right covers at the tip's depth. With m00 = 1, w = 10
  // and a port 800 wide this is 0.1 * 0.5 * 800 = 40, so fHeadPixels = 8 gives a half width of 0.2
  // units, and a factor of 2 a length of 0.4.
  const FLOAT fPixelsPerUnit = ScreenX(vToV + Vector3f{1.0f, 0.0f, 0.0f}) - ScreenX(vToV);
  const FLOAT fHalf = fHeadPixels / fPixelsPerUnit;
  const FLOAT fLength = fHalf * fHeadFactor;
  const Vector3f vDir = SafeNormalize(vToV - vFromV);
  // Square to both the arrow and the view axis, so the head is spread flat towards the viewer. For
  // an arrow exactly along that axis the cross product is zero and both barbs fall on the shaft.
  const Vector3f vSide = SafeNormalize(Cross(vDir, Vector3f{0.0f, 0.0f, 1.0f}));
  const Vector3f vBack = vToV - vDir * fLength;
  // Back to world space: the transposed rotation of what is left after the translation.
  const Vector3f vT = mView.GetTranslation();
  const Matrix33f mRT = mthInvertR(mView.GetRotation());
  for (const FLOAT fSign : {1.0f, -1.0f}) {
    const Vector3f vBarb = mRT * (vBack + vSide * (fHalf * fSign) - vT);
    gfuDrawLine3f(vBarb, vTo, col, GFU_LINE_SOLID);
  }
}

// Draws a cylinder and a cone end to end. Both points are in the space of the current model
// matrix, because each part's matrix is multiplied onto the saved one.
void gfuDrawArrow3f(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fShaftWidth, FLOAT fHeadWidth,
                    FLOAT fHeadAspect, COLOR col) {
  const Matrix34f mSaved = _gfx_mCurrentModel;
  const Vector3f vD = vTo - vFrom;
  const FLOAT fLen = std::sqrt(Dot(vD, vD));
  // Written as a negated comparison so that a length that is not a number is refused too. A zero
  // aspect would divide by zero below. Returning here is harmless to the model matrix, which has
  // not been changed yet.
  if (!(fLen >= 1.2e-7f) || fHeadAspect == 0.0f) {
    return;
  }
  // A head width of 2 and an aspect of 0.5 give a head 4 long; an arrow of length 10 then has a
  // shaft of 6.
  const FLOAT fHeadLen = fHeadWidth / fHeadAspect;
  const FLOAT fShaftLen = fLen - fHeadLen;
  const Vector3f vU = vD * std::min(1.0f / fLen, 3e38f);
  // Heading 0 faces -z. Near the vertical, x and z are too small to give a steady heading, so it
  // is fixed at 0.
  const FLOAT fHeading = (vU.y > 0.99f || vU.y < -0.99f) ? 0.0f : std::atan2(-vU.x, -vU.z);
  // Rounding can push the component slightly past 1, where asin has no result, hence the clamp.
  const FLOAT fPitch = std::asin(std::clamp(vU.y, -1.0f, 1.0f));
  const Quaternion4f q1 = mthEulerToQuaternion(Vector3f{fHeading, fPitch, 0.0f});
  // The meshes stand along y, so this quarter turn first lays them along -z, the direction from
  // which heading and pitch are measured.
  const Quaternion4f q2 = mthEulerToQuaternion(Vector3f{0.0f, -SHP_PI * 0.5f, 0.0f});
  const Matrix33f mRot = mthQuaternionToMatrix(q1 * q2);

  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_CYLINDER;
  pd.pd_fSizeX = fShaftWidth;
  pd.pd_fSizeY = fShaftLen;
  pd.pd_fSizeZ = 0.0f;
  // The mesh is centred on its origin, so it goes to the middle of its stretch. For length 10 and
  // shaft 6 that is 3 from vFrom, covering 0 to 6; the cone's centre is 2 back from vTo, covering
  // 6 to 10.
  SetModel(mSaved * Matrix34f::Make(mRot, vFrom + vD * ((fShaftLen * 0.5f) / fLen)));
  gfuDrawPrimitive(pd, col, FALSE);

  pd.pd_prtType = PRT_CONE;
  pd.pd_fSizeX = fHeadWidth;
  pd.pd_fSizeY = fHeadLen;
  SetModel(mSaved * Matrix34f::Make(mRot, vTo - vD * ((fHeadLen * 0.5f) / fLen)));
  gfuDrawPrimitive(pd, col, FALSE);

  // Goes through SetModel again so that the products cached for the cone's matrix are dropped as
  // well.
  SetModel(mSaved);
}

}  // namespace DrovaneEngine
