// Fills the entry of start-up's declaration table for the declarer of module "Core" while the
// engine library loads.
#include "coredecl/CoreDeclarations.h"
#include "startup/DeclarationUnits.h"

namespace DrovaneEngine {

namespace {
struct CCoreDeclarationTableFill {
  CCoreDeclarationTableFill() { eng_dtDeclarations.dt_pfnDeclareModuleCore = &mdDeclareModuleCore; }
};
const CCoreDeclarationTableFill _dtfCore;
}  // namespace

}  // namespace DrovaneEngine
