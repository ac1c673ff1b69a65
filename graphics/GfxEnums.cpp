// The graphics enumerations as the meta-data knows them, image sizes per colour format and the
// primitive tables.
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/GraphicsDeclarationUnits.h"

namespace DrovaneEngine {

// Vertex cost per primitive kind, one row each: the first number is vertices per primitive and the
// second is what a connected run needs once on top. For n primitives that gives n * first +
// second, so five separate triangles {3, 0} take 15 vertices, while a strip or fan of five {1, 2}
// takes 7. The rows follow the order in which GfxPrimitive is listed further down, from points to
// quads, so a reordered enumeration needs reordered rows.
const SLONG _gfx_aiPrimSize[7][2] = {{1, 0}, {2, 0}, {1, 1}, {3, 0}, {1, 2}, {1, 2}, {4, 0}};
// Indexed in the same order as the table above, and has to be kept in step with it. The last entry
// counts a quad as two triangles, while points and separate lines add none.
const SLONG _gfx_aiPrimTris[7] = {0, 0, 1, 1, 1, 1, 2};

// Returns the bytes taken by one image of the given size, without any smaller mipmap levels.
// Nothing is validated: a zero depth gives 0 for every format, and a size beyond 32 bits wraps
// instead of failing. For example, 32768 x 32768 x 1 in GFX_RGBA8 needs 2^32 bytes and comes back
// as 0, so callers must keep dimensions in range before allocating from the result.
SLONG gfxGetFormatSize(SLONG slWidth, SLONG slHeight, SLONG slDepth, GfxColorFormat eFormat) {
  // Products are taken in unsigned 32-bit arithmetic, which wraps exactly as two's-complement
  // 32-bit multiplication does, without the undefined signed overflow of a huge image.
  auto Mul = [](ULONG ul1, ULONG ul2) { return ULONG(ul1 * ul2); };
  // Pixel count of the size exactly as passed in. The default branch does not use it, because it
  // has to raise small sides first and then multiply again.
  const ULONG ulPixels = Mul(Mul(ULONG(slWidth), ULONG(slHeight)), ULONG(slDepth));
  switch (eFormat) {
    // GFX_RGB8 is counted at four bytes per pixel like GFX_RGBA8, not as three packed bytes, so a
    // 10 x 10 image takes 400 bytes in either format.
    case GFX_RGB8:
    case GFX_RGBA8:
    case GFX_D32:
    case GFX_D24S8:
      return SLONG(Mul(ulPixels, 4));
    // Sixteen bits per pixel, whatever the split between channels: 640 x 480 is 307200 pixels and
    // so 614400 bytes.
    case GFX_RGB5:
    case GFX_RGB5A1:
    case GFX_RGBA4:
    case GFX_LA8:
    case GFX_YUV:
    case GFX_D16:
      return SLONG(Mul(ulPixels, 2));
    // A single 8-bit channel, so the pixel count already is the byte count.
    case GFX_L8:
    case GFX_A8:
      return SLONG(ulPixels);
    // Four channels of 16 bits each make 8 bytes per pixel.
    case GFX_RGBA16F:
      return SLONG(Mul(ulPixels, 8));
    case GFX_YV12:
      // YV12 averages 12 bits per pixel: a full-size brightness plane plus two colour planes of a
      // quarter size each. Multiplying by 3 before halving keeps the half byte until the end: 16 x
      // 16 gives 768 / 2 = 384, and 3 x 3 gives 27 / 2 = 13. The division is done on the signed
      // value, so a product of 2^31 or more turns negative first and yields a negative size.
      return SLONG(Mul(ulPixels, 3)) / 2;  // truncating toward zero
    default: {
      // Block formats (and every unknown value): whole 4x4 blocks of one byte per pixel, half a
      // byte for GFX_RGBc.
      const ULONG ulWidth = ULONG(slWidth < 4 ? 4 : slWidth);
      // The test is made on the signed value before the cast, so zero and negative sides become 4
      // as well; compared as unsigned, a negative side would pass as a huge one. Sides of 4 or
      // more go in unchanged.
      const ULONG ulHeight = ULONG(slHeight < 4 ? 4 : slHeight);
      // Depth gets no minimum, so the raised 4 x 4 area is charged once per slice: a 1 x 1 x 1
      // level gives 16 bytes here, and a depth of 3 gives 48.
      const SLONG slBytes = SLONG(Mul(Mul(ulWidth, ulHeight), ULONG(slDepth)));
      // The 1 x 1 x 1 level therefore ends at 8 bytes for GFX_RGBc and at 16 for the other formats
      // that land here.
      return eFormat == GFX_RGBc ? (slBytes >> 1) : slBytes;
    }
  }
}

// Each MD_ENUM call names an enumeration and lists its entries as value, identifier spelled as a
// string, and a readable text that may be empty. The strings are typed by hand, so renaming an
// enumerator means changing its string too, and a new enumerator stays out of these lists until it
// is added. GfxColorFormat is not among them; it has its own function below.
void mdDeclareGfxEnums() {
  MD_ENUM("GfxAPI", MD_PLAIN,
          {{GFX_API_CURRENT, "GFX_API_CURRENT", ""},
           {GFX_API_D3D, "GFX_API_D3D", "Direct3D"},
           {GFX_API_OGL, "GFX_API_OGL", "OpenGL"},
           {GFX_API_SWR, "GFX_API_SWR", "Software"},
           {GFX_API_NULL, "GFX_API_NULL", "none"}});
  MD_ENUM("GfxBlend", MD_PLAIN,
          {{GFX_ZERO, "GFX_ZERO", "zero"},
           {GFX_ONE, "GFX_ONE", "one"},
           {GFX_SRC_COLOR, "GFX_SRC_COLOR", "source color"},
           {GFX_INV_SRC_COLOR, "GFX_INV_SRC_COLOR", "inverse source color"},
           {GFX_DST_COLOR, "GFX_DST_COLOR", "destination color"},
           {GFX_INV_DST_COLOR, "GFX_INV_DST_COLOR", "inverse destination color"},
           {GFX_SRC_ALPHA, "GFX_SRC_ALPHA", "source alpha"},
           {GFX_INV_SRC_ALPHA, "GFX_INV_SRC_ALPHA", "inverse source alpha"},
           {GFX_BLEND_MIN, "GFX_BLEND_MIN", ""},
           {GFX_BLEND_MAX, "GFX_BLEND_MAX", ""}});
  // An empty text does not mark an entry as a mere range bound: real comparisons such as
  // GFX_NOT_EQUAL and GFX_GREATER have none either, so code showing these texts must cope with
  // empty ones.
  MD_ENUM("GfxComp", MD_PLAIN,
          {{GFX_NEVER, "GFX_NEVER", ""},
           {GFX_LESS, "GFX_LESS", "less"},
           {GFX_LESS_EQUAL, "GFX_LESS_EQUAL", "less or equal"},
           {GFX_EQUAL, "GFX_EQUAL", "equal"},
           {GFX_NOT_EQUAL, "GFX_NOT_EQUAL", ""},
           {GFX_GREATER_EQUAL, "GFX_GREATER_EQUAL", ""},
           {GFX_GREATER, "GFX_GREATER", ""},
           {GFX_ALWAYS, "GFX_ALWAYS", "always"},
           {GFX_COMP_MIN, "GFX_COMP_MIN", ""},
           {GFX_COMP_MAX, "GFX_COMP_MAX", ""}});
  // One enumeration serves two questions: which side of a polygon is meant (front, back, none) and
  // which winding order (clockwise, counter clockwise), with flip beside them.
  MD_ENUM("GfxPolyFace", MD_PLAIN,
          {{GFX_NONE, "GFX_NONE", "none"},
           {GFX_FRONT, "GFX_FRONT", "front"},
           {GFX_BACK, "GFX_BACK", "back"},
           {GFX_CW, "GFX_CW", "clockwise"},
           {GFX_CCW, "GFX_CCW", "counter clockwise"},
           {GFX_FLIP, "GFX_FLIP", "flip"}});
  MD_ENUM(
      "GfxPolyMode", MD_PLAIN,
      {{GFX_FILL, "GFX_FILL", "fill"}, {GFX_LINE, "GFX_LINE", "line"}, {GFX_POINT, "GFX_POINT", "point"}});
  MD_ENUM("GfxMatrixType", MD_PLAIN,
          {{GFX_MODELVIEW, "GFX_MODELVIEW", "model-view"},
           {GFX_MODELVIEWPROJ, "GFX_MODELVIEWPROJ", "inverse model-view-projection"},
           {GFX_MODEL, "GFX_MODEL", "model"},
           {GFX_VIEW, "GFX_VIEW", "view"},
           {GFX_PROJECTION, "GFX_PROJECTION", "projection"},
           {GFX_MATRIX_MIN, "GFX_MATRIX_MIN", ""},
           {GFX_MATRIX_MAX, "GFX_MATRIX_MAX", ""}});
  // The texts tell the two clamping modes apart, which the bare name GFX_CLAMP does not: it holds
  // to the edge, whereas GFX_BORDER holds to the border.
  MD_ENUM("GfxTexWrap", MD_PLAIN,
          {{GFX_REPEAT, "GFX_REPEAT", "repeat"},
           {GFX_CLAMP, "GFX_CLAMP", "clamp to edge"},
           {GFX_BORDER, "GFX_BORDER", "clamp to border"}});
  MD_ENUM("GfxCubeFace", MD_PLAIN,
          {{GFX_EAST, "GFX_EAST", "east"},
           {GFX_WEST, "GFX_WEST", "west"},
           {GFX_CEIL, "GFX_CEIL", "ceil"},
           {GFX_FLOOR, "GFX_FLOOR", "floor"},
           {GFX_NORTH, "GFX_NORTH", "north"},
           {GFX_SOUTH, "GFX_SOUTH", "south"},
           {GFX_FACE_MIN, "GFX_FACE_MIN", ""},
           {GFX_FACE_MAX, "GFX_FACE_MAX", ""}});
  // Mixes kinds of storage with the two index widths, 16 and 32 bits, in a single enumeration.
  MD_ENUM("GfxBufferType", MD_PLAIN,
          {{GFX_SYSTEM, "GFX_SYSTEM", "system"},
           {GFX_STATIC, "GFX_STATIC", "static"},
           {GFX_NOREAD, "GFX_NOREAD", ""},
           {GFX_INDEX16, "GFX_INDEX16", ""},
           {GFX_INDEX32, "GFX_INDEX32", ""}});
  MD_ENUM("GfxBufferUsage", MD_PLAIN,
          {{GFX_POSITION, "GFX_POSITION", ""},
           {GFX_NORMAL, "GFX_NORMAL", ""},
           {GFX_TANGENT, "GFX_TANGENT", ""},
           {GFX_WEIGHT, "GFX_WEIGHT", ""},
           {GFX_MTXINDEX, "GFX_MTXINDEX", ""},
           {GFX_COLOR, "GFX_COLOR", ""},
           {GFX_TEXCOORD, "GFX_TEXCOORD", ""},
           {GFX_TEXCOORD2, "GFX_TEXCOORD2", ""},
           {GFX_BUSAGE_MIN, "GFX_BUSAGE_MIN", ""},
           {GFX_BUSAGE_MAX, "GFX_BUSAGE_MAX", ""}});
  MD_ENUM("GfxUsageType", MD_PLAIN,
          {{GFX_UBYTE4N, "GFX_UBYTE4N", "UBYTE4N"},
           {GFX_SWORD2, "GFX_SWORD2", "SWORD2"},
           {GFX_SWORD4, "GFX_SWORD4", "SWORD4"},
           {GFX_FLOAT, "GFX_FLOAT", "FLOAT"},
           {GFX_FLOAT2, "GFX_FLOAT2", "FLOAT2"},
           {GFX_FLOAT3, "GFX_FLOAT3", "FLOAT3"},
           {GFX_FLOAT4, "GFX_FLOAT4", "FLOAT4"},
           {GFX_UWORD, "GFX_UWORD", "UWORD"},
           {GFX_ULONG, "GFX_ULONG", "ULONG"},
           {GFX_UTYPE_MIN, "GFX_UTYPE_MIN", ""},
           {GFX_UTYPE_MAX, "GFX_UTYPE_MAX", ""}});
  MD_ENUM("GfxAccessType", MD_PLAIN,
          {{GFX_READONLY, "GFX_READONLY", "read-only"},
           {GFX_WRITEONLY, "GFX_WRITEONLY", "write-only"},
           {GFX_READWRITE, "GFX_READWRITE", "read-write"}});
  // The seven kinds before the range bounds match the seven rows of the primitive tables at the
  // top. Adding a kind means extending both tables and their written bound of 7, since index 7
  // would otherwise read past the end.
  MD_ENUM("GfxPrimitive", MD_PLAIN,
          {{GFX_POINTS, "GFX_POINTS", "points"},
           {GFX_LINES, "GFX_LINES", "lines"},
           {GFX_LINESTRIP, "GFX_LINESTRIP", "line strip"},
           {GFX_TRIANGLES, "GFX_TRIANGLES", "triangles"},
           {GFX_TRISTRIP, "GFX_TRISTRIP", "triangle strip"},
           {GFX_TRIFAN, "GFX_TRIFAN", "triangle fan"},
           {GFX_QUADS, "GFX_QUADS", "quads"},
           {GFX_PRIM_MIN, "GFX_PRIM_MIN", ""},
           {GFX_PRIM_MAX, "GFX_PRIM_MAX", ""}});
  // Every text here is empty, so the identifier is the only label these states offer.
  MD_ENUM("GfxStatus", MD_PLAIN,
          {{GFX_DEPTH_WRITE, "GFX_DEPTH_WRITE", ""},
           {GFX_DEPTH_TEST, "GFX_DEPTH_TEST", ""},
           {GFX_ALPHA_TEST, "GFX_ALPHA_TEST", ""},
           {GFX_ALPHA_BLEND, "GFX_ALPHA_BLEND", ""},
           {GFX_CLIP_PLANE_TEST, "GFX_CLIP_PLANE_TEST", ""},
           {GFX_BLEND_FUNC, "GFX_BLEND_FUNC", ""},
           {GFX_DEPTH_FUNC, "GFX_DEPTH_FUNC", ""},
           {GFX_ALPHA_FUNC, "GFX_ALPHA_FUNC", ""},
           {GFX_ALPHA_REF, "GFX_ALPHA_REF", ""},
           {GFX_COLOR_MASK, "GFX_COLOR_MASK", ""},
           {GFX_CULL_FACE, "GFX_CULL_FACE", ""},
           {GFX_FRONT_FACE, "GFX_FRONT_FACE", ""},
           {GFX_CLIP_PLANE, "GFX_CLIP_PLANE", ""},
           {GFX_POLYGON_MODE, "GFX_POLYGON_MODE", ""},
           {GFX_POLYGON_OFFSET, "GFX_POLYGON_OFFSET", ""},
           {GFX_DEPTH_RANGE, "GFX_DEPTH_RANGE", ""},
           {GFX_POINT_SIZE, "GFX_POINT_SIZE", ""},
           {GFX_LINE_WIDTH, "GFX_LINE_WIDTH", ""},
           {GFX_MODEL_MATRIX, "GFX_MODEL_MATRIX", ""},
           {GFX_VIEW_MATRIX, "GFX_VIEW_MATRIX", ""},
           {GFX_PROJECTION_MATRIX, "GFX_PROJECTION_MATRIX", ""},
           {GFX_VERTEX_PROGRAM, "GFX_VERTEX_PROGRAM", ""},
           {GFX_PIXEL_PROGRAM, "GFX_PIXEL_PROGRAM", ""},
           {GFX_CURRENT_TEXTURE, "GFX_CURRENT_TEXTURE", ""},
           {GFX_TEXTURE_FILTER, "GFX_TEXTURE_FILTER", ""},
           {GFX_TEXTURE_ANISOTROPY, "GFX_TEXTURE_ANISOTROPY", ""},
           {GFX_TEXTURE_LOD_BIAS, "GFX_TEXTURE_LOD_BIAS", ""},
           {GFX_TEXTURE_WRAP_MODE, "GFX_TEXTURE_WRAP_MODE", ""},
           {GFX_TEXTURE_BASE_MIPMAP, "GFX_TEXTURE_BASE_MIPMAP", ""},
           {GFX_TEXTURE_BORDER_COLOR, "GFX_TEXTURE_BORDER_COLOR", ""},
           {GFX_STATUS_MIN, "GFX_STATUS_MIN", ""},
           {GFX_STATUS_MAX, "GFX_STATUS_MAX", ""}});
  // The first twelve entries are the full set of combinations of two choices, two choices and
  // three choices (2 * 2 * 3), with the last part being none, nearest or linear. The shorter names
  // after the range bounds carry the friendlier texts, such as Trilinear.
  MD_ENUM("GfxTexFilter", MD_PLAIN,
          {{GFX_NEAREST_NEAREST_NONE, "GFX_NEAREST_NEAREST_NONE", "nearest-nearest-none"},
           {GFX_BILINEAR_NEAREST_NONE, "GFX_BILINEAR_NEAREST_NONE", "bilinear-nearest-none"},
           {GFX_NEAREST_BILINEAR_NONE, "GFX_NEAREST_BILINEAR_NONE", "nearest-bilinear-none"},
           {GFX_BILINEAR_BILINEAR_NONE, "GFX_BILINEAR_BILINEAR_NONE", "bilinear-bilinear-none"},
           {GFX_NEAREST_NEAREST_NEAREST, "GFX_NEAREST_NEAREST_NEAREST", "nearest-nearest-nearest"},
           {GFX_BILINEAR_NEAREST_NEAREST, "GFX_BILINEAR_NEAREST_NEAREST", "bilinear-nearest-nearest"},
           {GFX_NEAREST_BILINEAR_NEAREST, "GFX_NEAREST_BILINEAR_NEAREST", "nearest-bilinear-nearest"},
           {GFX_BILINEAR_BILINEAR_NEAREST, "GFX_BILINEAR_BILINEAR_NEAREST", "bilinear-bilinear-nearest"},
           {GFX_NEAREST_NEAREST_LINEAR, "GFX_NEAREST_NEAREST_LINEAR", "nearest-nearest-linear"},
           {GFX_BILINEAR_NEAREST_LINEAR, "GFX_BILINEAR_NEAREST_LINEAR", "bilinear-nearest-linear"},
           {GFX_NEAREST_BILINEAR_LINEAR, "GFX_NEAREST_BILINEAR_LINEAR", "nearest-bilinear-linear"},
           {GFX_BILINEAR_BILINEAR_LINEAR, "GFX_BILINEAR_BILINEAR_LINEAR", "bilinear-bilinear-linear"},
           {GFX_TEXFILTER_MIN, "GFX_TEXFILTER_MIN", ""},
           {GFX_TEXFILTER_MAX, "GFX_TEXFILTER_MAX", ""},
           {GFX_NEAREST, "GFX_NEAREST", "Point-sampling"},
           {GFX_BILINEAR, "GFX_BILINEAR", "Bilinear"},
           {GFX_NEAREST_NEAREST, "GFX_NEAREST_NEAREST", "Mipmap point-sampling"},
           {GFX_BILINEAR_MIPMAP, "GFX_BILINEAR_MIPMAP", "Mipmap bilinear"},
           {GFX_NEAREST_LINEAR, "GFX_NEAREST_LINEAR", "Linear mipmap point-sampling"},
           {GFX_TRILINEAR, "GFX_TRILINEAR", "Trilinear"},
           {GFX_TRILINEAR_SHARP, "GFX_TRILINEAR_SHARP", "Sharpen trilinear"},
           {GFX_BILINEAR_NEAREST, "GFX_BILINEAR_NEAREST", ""},
           {GFX_BILINEAR_LINEAR, "GFX_BILINEAR_LINEAR", ""}});
  MD_ENUM("GfxTarget", MD_PLAIN,
          {{GFX_COLOR_BUFFER, "GFX_COLOR_BUFFER", ""},
           {GFX_DEPTH_BUFFER, "GFX_DEPTH_BUFFER", ""},
           {GFX_STENCIL_BUFFER, "GFX_STENCIL_BUFFER", ""},
           {GFX_DEPTH_STENCIL, "GFX_DEPTH_STENCIL", ""},
           {GFX_ALL_BUFFERS, "GFX_ALL_BUFFERS", ""}});
  // The shader names are built from the same POS, TEX and COL parts that name the inputs in the
  // next list.
  MD_ENUM("GfuSimpleShader", MD_PLAIN,
          {{GFU_SHD_POS, "GFU_SHD_POS", ""},
           {GFU_SHD_POS_COL, "GFU_SHD_POS_COL", ""},
           {GFU_SHD_POS_TEX, "GFU_SHD_POS_TEX", ""},
           {GFU_SHD_POS_TEX_COL, "GFU_SHD_POS_TEX_COL", ""},
           {GFU_SIMPSHAD_MIN, "GFU_SIMPSHAD_MIN", ""},
           {GFU_SIMPSHAD_MAX, "GFU_SIMPSHAD_MAX", ""}});
  MD_ENUM("GfuSimpleShaderInput", MD_PLAIN,
          {{GFU_SSI_POS, "GFU_SSI_POS", ""},
           {GFU_SSI_NOR, "GFU_SSI_NOR", ""},
           {GFU_SSI_TEX, "GFU_SSI_TEX", ""},
           {GFU_SSI_COL, "GFU_SSI_COL", ""},
           {GFU_SIMPINP_MIN, "GFU_SIMPINP_MIN", ""},
           {GFU_SIMPINP_MAX, "GFU_SIMPINP_MAX", ""}});
  // These are whole blending modes, unlike GfxBlend above, which lists the single source and
  // destination factors.
  MD_ENUM("GfuBlendType", MD_PLAIN,
          {{GFU_BT_NONE, "GFU_BT_NONE", ""},
           {GFU_BT_OPAQUE, "GFU_BT_OPAQUE", "opaque"},
           {GFU_BT_TRANSLUCENT, "GFU_BT_TRANSLUCENT", "translucent"},
           {GFU_BT_SHADE, "GFU_BT_SHADE", "shade"},
           {GFU_BT_ADD, "GFU_BT_ADD", "add"},
           {GFU_BT_ADDALPHA, "GFU_BT_ADDALPHA", "add alpha"},
           {GFU_BT_MULTIPLY, "GFU_BT_MULTIPLY", "multiply"},
           {GFU_BT_INVMULTIPLY, "GFU_BT_INVMULTIPLY", "inverse multiply"},
           {GFU_BT_BLEND, "GFU_BT_BLEND", ""},
           {GFU_BLENDTYPE_MIN, "GFU_BLENDTYPE_MIN", ""},
           {GFU_BLENDTYPE_MAX, "GFU_BLENDTYPE_MAX", ""}});
}

// Kept apart from the other enumerations, so calling mdDeclareGfxEnums alone does not declare the
// colour formats.
void mdDeclareGfxColorFormat() {
  // Colour, compressed, video and depth formats share this one enumeration, with separate MIN, MAX
  // and NONE entries for the colour, texture and depth groups. A format added here also needs a
  // case in gfxGetFormatSize; without one it falls into the default branch and is sized at one
  // byte per pixel with sides of at least 4.
  MD_ENUM("GfxColorFormat", MD_PLAIN,
          {{GFX_RGB8, "GFX_RGB8", ""},
           {GFX_RGBA8, "GFX_RGBA8", ""},
           {GFX_RGB5, "GFX_RGB5", ""},
           {GFX_RGB5A1, "GFX_RGB5A1", ""},
           {GFX_RGBA4, "GFX_RGBA4", ""},
           {GFX_LA8, "GFX_LA8", ""},
           {GFX_L8, "GFX_L8", ""},
           {GFX_A8, "GFX_A8", ""},
           {GFX_RGBA16F, "GFX_RGBA16F", ""},
           {GFX_COLFORMAT_MIN, "GFX_COLFORMAT_MIN", ""},
           {GFX_COLFORMAT_MAX, "GFX_COLFORMAT_MAX", ""},
           {GFX_RGBc, "GFX_RGBc", ""},
           {GFX_RGBcA, "GFX_RGBcA", ""},
           {GFX_RGBAc, "GFX_RGBAc", ""},
           {GFX_YUV, "GFX_YUV", ""},
           {GFX_TEXFORMAT_MIN, "GFX_TEXFORMAT_MIN", ""},
           {GFX_TEXFORMAT_MAX, "GFX_TEXFORMAT_MAX", ""},
           {GFX_D16, "GFX_D16", ""},
           {GFX_D32, "GFX_D32", ""},
           {GFX_D24S8, "GFX_D24S8", ""},
           {GFX_DMAIN, "GFX_DMAIN", ""},
           {GFX_DEPFORMAT_MIN, "GFX_DEPFORMAT_MIN", ""},
           {GFX_DEPFORMAT_MAX, "GFX_DEPFORMAT_MAX", ""},
           {GFX_YV12, "GFX_YV12", ""},
           {GFX_COLFORMAT_NONE, "GFX_COLFORMAT_NONE", ""},
           {GFX_TEXFORMAT_NONE, "GFX_TEXFORMAT_NONE", ""},
           {GFX_DEPFORMAT_NONE, "GFX_DEPFORMAT_NONE", ""}});
}

}  // namespace DrovaneEngine
