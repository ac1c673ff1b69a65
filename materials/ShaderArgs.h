// Shader argument blocks: the eleven typed argument values a block is made of, the abstract
// shader modifier and the owning list of modifiers that every block carries, the block base and
// the built-in default shader's block. Every class here is declared to the meta-data, so blocks
// are shown and edited by the editor, stored by the generic serialisation and overwritten by
// modifiers through the label of the member that holds the value.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

class CModelInstance;

// Deletes a declared object through the delete protocol of its own data type; null is ignored.
void shaDeleteObject(CObject* pobj);

// A typed argument value; the kinds are told apart by their data types.
class CShaderArgumentValue : public CObject {
  MD_DECLARE_CLASS(CShaderArgumentValue)
 public:
  CShaderArgumentValue() = default;
  CShaderArgumentValue(const CShaderArgumentValue&) = default;
  CShaderArgumentValue& operator=(const CShaderArgumentValue&) = default;
  ~CShaderArgumentValue() override = default;
  // Takes the value of another object of the same kind; any other object is ignored.
  virtual void Copy(const CObject* pobj) = 0;
  // A new object of the same kind with this value, allocated with its data type.
  virtual CObject* Clone() const = 0;
};

// The eleven kinds, each holding one declared member "value".
#define SHA_ARGUMENT_VALUE_KIND(C, T, DEFAULT)         \
  class C : public CShaderArgumentValue {              \
    MD_DECLARE_CLASS(C)                                \
   public:                                             \
    T value = DEFAULT;                                 \
    C() = default;                                     \
    C(const C&) = default;                             \
    C& operator=(const C&) = default;                  \
    ~C() override = default;                           \
    void Copy(const CObject* pobj) override;           \
    CObject* Clone() const override;                   \
  }

SHA_ARGUMENT_VALUE_KIND(CShaderArgValBOOL, BOOL, FALSE);
SHA_ARGUMENT_VALUE_KIND(CShaderArgValFLOAT, FLOAT, 0.0f);
SHA_ARGUMENT_VALUE_KIND(CShaderArgValSLONG, SLONG, 0);
SHA_ARGUMENT_VALUE_KIND(CShaderArgValVector3f, Vector3f, (Vector3f{0.0f, 0.0f, 0.0f}));
// All sixteen elements 0, not the identity.
SHA_ARGUMENT_VALUE_KIND(CShaderArgValMatrix44f, Matrix44f, (Matrix44f{}));
SHA_ARGUMENT_VALUE_KIND(CShaderArgValCOLOR, COLOR, 0xFFFFFFFF);
// Names of a texture-coordinate and of a vertex-colour channel (found with shaGetChannel).
SHA_ARGUMENT_VALUE_KIND(CShaderArgValUVMap, IDENT, IDENT{});
SHA_ARGUMENT_VALUE_KIND(CShaderArgValColorMap, IDENT, IDENT{});
// Holds one reference to its texture.
SHA_ARGUMENT_VALUE_KIND(CShaderArgValTexture, Ptr<CTexture>, nullptr);
SHA_ARGUMENT_VALUE_KIND(CShaderArgValDepthCmp, GfxComp, GFX_LESS_EQUAL);
SHA_ARGUMENT_VALUE_KIND(CShaderArgValBlendType, GfuBlendType, GFU_BT_OPAQUE);

#undef SHA_ARGUMENT_VALUE_KIND

// An animated change of argument values during a draw; the concrete kinds add their values to
// the current modification level.
class CShaderModifier : public CObject {
  MD_DECLARE_CLASS(CShaderModifier)
 public:
  EPlatform sm_ulPlatforms = EPlatform(0xFFFFFFFF);  // the platforms on which it stays in its list

  CShaderModifier() = default;
  CShaderModifier(const CShaderModifier&) = default;
  CShaderModifier& operator=(const CShaderModifier&) = default;
  ~CShaderModifier() override = default;
  virtual void Copy(const CObject* pobj) = 0;
  virtual CObject* Clone() const = 0;
  // Adds this modifier's values to the current modification level (shaModifyValue).
  virtual void ApplyModifications() = 0;
  // Prepares per-instance data; nothing here.
  virtual void Bake(CModelInstance* pmi, const Matrix34f& mPlacement);
};

// An owning list of modifiers, in application order. Null entries (a list read from a damaged
// file may hold them) are skipped everywhere.
class CShaderModifierList {
  MD_DECLARE_CLASS(CShaderModifierList)
 public:
  CDynamicContainer<CShaderModifier> sml_csmModifiers;

  CShaderModifierList();
  // Clones every modifier, so that two lists never share one.
  CShaderModifierList(const CShaderModifierList& sml);
  // Deletes the own modifiers, then clones the source's.
  CShaderModifierList& operator=(const CShaderModifierList& sml);
  ~CShaderModifierList();
  void Copy(const CShaderModifierList& sml);
  // A new list with clones of every modifier; null when this list is empty.
  CShaderModifierList* Clone() const;
  void ApplyModifications();
  // The modifier at that position; out of range logs a guard breach and gives null.
  CShaderModifier* GetModifier(INDEX i);
  // Removes and deletes, last to first, every modifier meant for none of the given platforms.
  void Finalize(EPlatform ePlatform);

 private:
  void DeleteAll();
  void AppendClones(const CShaderModifierList& sml);
};

// The base of every argument block: its arguments are declared members of argument-value kinds,
// addressed by modifiers through the members' labels.
class CShaderArgs : public CObject {
  MD_DECLARE_CLASS(CShaderArgs)
 public:
  CShaderModifierList sa_smlModifiers;  // applied whenever a shader runs with this block

  CShaderArgs() = default;
  // The modifier list is deep-copied.
  CShaderArgs(const CShaderArgs&) = default;
  // Copies nothing: the modifier list stays as it was.
  CShaderArgs& operator=(const CShaderArgs&) { return *this; }
  ~CShaderArgs() override = default;
  // Takes every argument value of another block of the same class (not the modifier list).
  virtual void Copy(const CObject* pobj) = 0;
  virtual CObject* Clone() const = 0;
  // Overwrites the declared arguments from the current modification level.
  void ReadModifiers();
};

// The built-in default shader's arguments; not declared as members, so the editor, files and
// modifiers do not see them.
class CDefaultShaderArgs : public CShaderArgs {
  MD_DECLARE_CLASS(CDefaultShaderArgs)
 public:
  CShaderArgValCOLOR dsa_savcWire;       // front faces as lines; alpha 0 skips the pass
  CShaderArgValCOLOR dsa_savcFill;       // front faces filled
  CShaderArgValCOLOR dsa_savcBackWire;   // back faces as lines
  CShaderArgValCOLOR dsa_savcBackFill;   // back faces filled
  CShaderArgValBOOL dsa_savbFullBright;  // FALSE: lit when the draw has normals
  CShaderArgValColorMap dsa_savcmColorMap;
  CShaderArgValTexture dsa_savtTexture;  // none: the back-end's grey texture
  CShaderArgValUVMap dsa_savuvUVMap;
  CShaderArgValFLOAT dsa_savfUScale;
  CShaderArgValFLOAT dsa_savfVScale;
  CShaderArgValFLOAT dsa_savfUOffset;
  CShaderArgValFLOAT dsa_savfVOffset;

  CDefaultShaderArgs();
  CDefaultShaderArgs(const CDefaultShaderArgs& dsa) = default;
  // Copies every argument; the modifier list stays as it was.
  CDefaultShaderArgs& operator=(const CDefaultShaderArgs& dsa);
  ~CDefaultShaderArgs() override = default;
  void Copy(const CObject* pobj) override;
  CObject* Clone() const override;
};

// A new default-constructed object of class T, allocated with its data type.
template <class T>
T* shaNewObject() {
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(T)), T::md_pdtDataType);
  return ::new (p) T();
}

}  // namespace DrovaneEngine
