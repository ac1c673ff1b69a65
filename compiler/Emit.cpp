// The instruction emitters every code-generation pass shares.
#include "compiler/CodeGen.h"
#include "world/Bytecode.h"

namespace DrovaneEngine {

SLONG sccGetOperandsSize(std::initializer_list<INDEX> aiOperands) {
  SLONG slBytes = 0;
  for (INDEX iOperand : aiOperands) slBytes += cdcGetOperandSize(iOperand);
  return slBytes;
}

void sccEmit(UWORD uwOpcode, std::initializer_list<INDEX> aiOperands) {
  // The header first; each operand is then appended behind it (over a placeholder's reserved
  // bytes when the instruction patches one).
  cdcEmitOpcode(uwOpcode, 0);
  for (INDEX iOperand : aiOperands) cdcEmitOperand(iOperand);
}

void sccEmitDisplacement(SLONG slTarget) {
  const SLONG slDisplacement = slTarget - (cdc_slCurrentAddress + SLONG(sizeof(SLONG)));
  cdcEmitInlineOperand(&slDisplacement, sizeof(SLONG));
}

}  // namespace DrovaneEngine
