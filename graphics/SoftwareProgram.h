// The software back-end's GPU-program interpreter: the engine's program text (vertex and pixel
// programs of the 1.x generation, the lines an OpenGL translation takes) parsed into instructions
// and run on the CPU, per vertex and per pixel, as the OpenGL translation computes them.
#pragma once

#include <vector>

#include "Core/Math.h"
#include "Core/String.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Register files.
enum SwpFile : UBYTE {
  SWP_NONE = 0,
  SWP_TEMP,     // rN
  SWP_INPUT,    // vN: vertex inputs, or the pixel's two colours
  SWP_CONST,    // cN, or c[a0.x+N] when relative
  SWP_TEXTURE,  // tN (pixel programs)
  SWP_ADDRESS,  // a0
  SWP_OPOS,     // oPos
  SWP_OFOG,     // oFog
  SWP_OCOLOR,   // oD0, oD1 (vertex) or oC0 (pixel)
  SWP_OTEX,     // oTN
};

// Source modifiers of pixel programs.
enum SwpSourceModifier : UBYTE { SWP_SRC_PLAIN = 0, SWP_SRC_INVERT, SWP_SRC_X2, SWP_SRC_BIAS, SWP_SRC_BX2 };

enum SwpOp : UBYTE {
  SWP_MOV,
  SWP_ADD,
  SWP_SUB,
  SWP_MUL,
  SWP_MAD,
  SWP_DP3,
  SWP_DP4,
  SWP_MIN,
  SWP_MAX,
  SWP_SLT,
  SWP_SGE,
  SWP_RCP,
  SWP_RSQ,
  SWP_EX2,
  SWP_EXP,
  SWP_LG2,
  SWP_LOG,
  SWP_LIT,
  SWP_DST,
  SWP_FRC,
  SWP_ARL,
  SWP_LRP,
  SWP_CMP,
  SWP_TEX,       // sample: stage, coordinates from a source, projected or not
  SWP_TEXCOORD,  // copy the texture coordinate set of a source
};

struct SwpOperand {
  SwpFile so_eFile = SWP_NONE;
  UBYTE so_ubModifier = SWP_SRC_PLAIN;
  bool so_bNegate = false;
  bool so_bRelative = false;  // c[a0.x+N]
  SWORD so_swIndex = 0;
  UBYTE so_aubSwizzle[4] = {0, 1, 2, 3};  // sources: component read for x, y, z, w
  UBYTE so_ubMask = 15;                   // destinations: components written, bit 0 = x
};

struct SwpInstruction {
  SwpOp si_eOp = SWP_MOV;
  bool si_bSaturate = false;
  FLOAT si_fScale = 1.0f;  // pixel destination scale (_x2, _d2, ...)
  bool si_bProjected = false;
  UBYTE si_ubStage = 0;   // sampling: texture stage
  bool si_bRect = false;  // sampling: coordinates in texels
  SwpOperand si_soDest;
  SwpOperand si_asoSrc[3];
};

struct SwpProgram {
  bool sp_bVertex = true;
  std::vector<SwpInstruction> sp_asi;
  std::vector<std::pair<INDEX, Vector4f>> sp_aDefs;  // "def" constants, over the bound ones
  INDEX sp_iColorInput = -1;                         // "col" vN
  ULONG sp_ulInputs = 0;                             // vertex inputs read, bit N for vN
  ULONG sp_ulTexCoords = 0;                          // pixel: texture coordinate sets read
  ULONG sp_ulStages = 0;                             // pixel: texture stages sampled
  ULONG sp_ulTexOutputs = 0;                         // vertex: oTN written
  bool sp_bColor[2] = {false, false};                // vertex: oD0, oD1 written / pixel: v0, v1 read
  bool sp_bFog = false;                              // vertex: oFog written
  bool sp_bWritesOutput = false;                     // pixel: oC0 written directly
  SwpOperand sp_soLastWritten;                       // pixel: the register that is the colour
};

// The number of constants relative addresses reach; one outside reads 0.
constexpr INDEX SWP_CONSTANTS = 256;
constexpr INDEX SWP_TEXCOORDS = 8;

// Parses a program text; false with the reason when it cannot be run (the program is then
// left empty).
bool swpParse(const char* strText, bool bVertex, SwpProgram& sp, CString& strReason);

// What a vertex program writes. Colours are clamped to 0..1 as they leave the program.
struct SwpVertexOutput {
  Vector4f svo_vPos = {0, 0, 0, 1};
  Vector4f svo_avColor[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  Vector4f svo_avTex[SWP_TEXCOORDS] = {};
  FLOAT svo_fFog = 0.0f;
};

// Runs a vertex program over its inputs (v0..v15) and the constant file (SWP_CONSTANTS entries;
// "def" constants take precedence).
void swpRunVertex(const SwpProgram& sp, const Vector4f* pvConstants, const Vector4f avInputs[16],
                  SwpVertexOutput& svo);

// The sampler a pixel program calls: stage, coordinates (already divided for projected reads)
// and whether the coordinates are interpolated texture coordinate set iSet (the caller then knows
// their neighbours for the level of detail) or computed (-1); answers the texel as 0..1.
typedef Vector4f (*SwpSampler)(void* pvContext, INDEX iStage, const Vector4f& vCoord, INDEX iSet,
                               bool bProjected, bool bRect);

// Runs a pixel program: the two colours, the texture coordinate sets, the constant file.
// Answers the colour as the program leaves it (not clamped).
Vector4f swpRunPixel(const SwpProgram& sp, const Vector4f* pvConstants, const Vector4f avColors[2],
                     const Vector4f avTexCoords[SWP_TEXCOORDS], SwpSampler pSampler, void* pvContext);

}  // namespace DrovaneEngine
