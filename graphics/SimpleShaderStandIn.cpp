// Stand-ins for the simple-shader selection and the constant colour.
#include "graphics/SimpleShaderStandIn.h"

#include "Core/Reset.h"

namespace DrovaneEngine {

// Plain globals hold the last request, and a reset hook puts them back to their starting values,
// so ResetStandIns must repeat the initializers here.
SLONG _gfu_iStandInSimpleShader = -1;
COLOR _gfu_colStandInConstant = 0;
INDEX _gfu_ctStandInShaderSelections = 0;

void gfuUseSimpleShaderStandIn(GfuSimpleShader eShader) {
  _gfu_iStandInSimpleShader = eShader;
  // Repeats count too: asking twice for one shader adds 2.
  _gfu_ctStandInShaderSelections++;
}

void gfuConstantColorStandIn(COLOR col) { _gfu_colStandInConstant = col; }

namespace {
void ResetStandIns() {
  _gfu_iStandInSimpleShader = -1;
  _gfu_colStandInConstant = 0;
  _gfu_ctStandInShaderSelections = 0;
}
CResetHook _rhSimpleShaderStandIns(&ResetStandIns);
}  // namespace

}  // namespace DrovaneEngine
