// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. graphics/GraphicsDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define GRAPHICS_DECLARATION_UNITS(X) \
  X(mdDeclareProfilerDisplay)         \
  X(mdDeclareGfxColorFormat)          \
  X(mdDeclareDrawPort)                \
  X(mdDeclareFontService)             \
  X(mdDeclareFont)                    \
  X(mdDeclareTextAlignment)           \
  X(mdDeclareGfxSettings)             \
  X(mdDeclareScreenShot)              \
  X(mdDeclareVertexBufferUploadTask)  \
  X(mdDeclareVertexBuffer)            \
  X(mdDeclareGfxEnums)

namespace DrovaneEngine {

#define GRAPHICS_DECLARE_UNIT_PROTOTYPE(fn) void fn();
GRAPHICS_DECLARATION_UNITS(GRAPHICS_DECLARE_UNIT_PROTOTYPE)
#undef GRAPHICS_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
