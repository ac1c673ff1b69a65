// The instruction emitters every code-generation pass shares.
#include "compiler/CodeGen.h"
#include "world/machine/Bytecode.h"

namespace DrovaneEngine {

void sccEmit(UWORD uwOpcode, std::initializer_list<INDEX> aiOperands) {
  // The header first; each operand is then appended behind it (over a placeholder's reserved
  // bytes when the instruction patches one).
  cdcEmitOpcode(uwOpcode, 0);
  for (INDEX iOperand : aiOperands) cdcEmitOperand(iOperand);
}

}  // namespace DrovaneEngine
