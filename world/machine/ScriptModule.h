// CScriptModule: a compiled script module (types, instances, bytecode and debug lines), its
// compiled ".scb" file, and the resource file type of module definition files "*.scm".
#pragma once

#include <vector>

#include "Core/Module.h"
#include "Core/ResourceFile.h"
#include "Core/Stream.h"
#include "startup/HashTable.h"
#include "world/machine/CompilerService.h"
#include "world/machine/ScriptCode.h"

namespace DrovaneEngine {

// One debug line: where the code of a source line starts.
class CSourceLineEntry {
 public:
  SLONG sle_slSourceFile = -1;  // index into scm_astrSourceFiles
  SLONG sle_slLine = -1;
  SLONG sle_slAddress = -1;  // code offset
};

// An entity class that the module's sources declare.
class CModuleEntityClass {
 public:
  SLONG mec_slClassID = -1;
  CString mec_strPropertiesType;
  CString mec_strEntityType;
};

class CScriptModule : public CModule, public CScriptCode {
  MD_DECLARE_CLASS(CScriptModule)
 public:
  CScriptModule();
  ~CScriptModule() override;
  CScriptModule(const CScriptModule&) = delete;
  CScriptModule& operator=(const CScriptModule&) = delete;

  CStaticStackArray<CString> scm_astrSourceFiles;          // compile order; index = source-file index
  CStaticStackArray<CSourceLineEntry> scm_asleDebugLines;  // in emission order
  BOOL scm_bCompiled = FALSE;
  CString scm_strPath;            // the "*.scm" definition file
  SLONG scm_slEntryAddress = -1;  // not stored in the compiled file
  CStaticStackArray<CModuleEntityClass> scm_amecEntityClasses;
  BOOL scm_bCollectTypes = FALSE;
  UBYTE scm_aubExportHash[16] = {};
  CStaticStackArray<CDataType*> scm_apdtUsedTypes;          // only while writing or reading
  CStaticStackArray<CDataInstance*> scm_apdiUsedInstances;  // likewise
  CHashTable scm_htTypes;                                   // name index of scm_apdtTypes
  CHashTable scm_htInstances;                               // name index of scm_apdiInstances

  void SetPath(const CString& strPath) { scm_strPath = strPath; }
  CString GetPath() const { return scm_strPath; }
  BOOL ShouldUseScriptVersions() const { return scm_bUseScriptVersions; }
  void EnableTypeCollect() { scm_bCollectTypes = TRUE; }
  void DisableTypeCollect() { scm_bCollectTypes = FALSE; }

  // Types and instances the module defines and owns.
  void AddDataType(CDataType* pdt);
  void AddDataInstance(CDataInstance* pdi);
  CDataType* FindDataTypeByName(IDENT idName);
  CDataInstance* FindDataInstanceByName(IDENT idName);
  // Takes back what a failed compile added to a module that goes on (the console's): the types
  // and instances from the given counts on are unregistered and leave the lists and the name
  // indexes; the instances are deleted, the types kept hidden until the module is deleted (a
  // glue record may still name them).
  void DiscardDeclarations(INDEX ctKeptTypes, INDEX ctKeptInstances);

  void AttachSourceFile(const CString& strName);
  void AttachSourceFileList(const CStaticStackArray<CString>& astrNames);
  SLONG FindAddress(const CString& strFileName, SLONG& slLine) const;
  BOOL FindLine(SLONG slAddress, CString& strFileName, SLONG& slLine) const override;

  void DumpDependentList(const char* strFileName) const;
  void DumpDebugInfo_t(const char* strFileName) const;
  void GenerateMapFile_t(const char* strFileName) const;

  // Loads "Bin/<definition name>.module" when natives are allowed; never throws.
  void LoadNativeModule();

  // The compiled file. Read_t expects an empty module holding its path and source list;
  // returns FALSE when the module must be compiled again, throws on a damaged file. After a
  // failure (FALSE or exception) nothing read stays registered.
  void Write_t(CStream& strm);
  BOOL Read_t(CStream& strm);

  // Collection of the used tables (the compiler marks outside types and instances).
  INDEX AddUsedType(CDataType* pdt);
  INDEX AddUsedInstance(CDataInstance* pdi);
  void MarkUsedType(CDataType* pdt);
  void MarkUsedInstance(CDataInstance* pdi) override;
  void CleanUpCollected();
  void FixTypeFunctions();

 private:
  struct CReadState;
  void UnlinkDeclarations(INDEX ctKeptTypes, INDEX ctKeptInstances, BOOL bReadOwned) const;
  struct CWriteState;
  void CollectSingleScriptType(CDataType* pdt);
  void CollectStructType(CDataType_Struct* pdts);
  BOOL ReadFileList_t(CStream& strm);
  BOOL ReadExternalTypes_t(CStream& strm);
  void ReadSingleScriptType_t(CStream& strm, SLONG slUsedIndex, CReadState& rs);
  BOOL ReadInstances_t(CStream& strm, CReadState& rs);
  void DiscardRead(CReadState& rs);
  void WriteSingleScriptType_t(CStream& strm, CDataType* pdt);
  INDEX TypeIndex_t(const CTypeID& ti, BOOL bMayBeEmpty);
  INDEX InstanceIndex(CDataInstance* pdi) const;
  // Script types and instances made by reading that are not in scm_apdtTypes/scm_apdiInstances
  // (types only reached through others); owned like those.
  CStaticStackArray<CDataType*> scm_apdtReadOwned;

 public:
  // Glue records made for this module's script classes with a base; owned, freed after the
  // classes.
  std::vector<CDataTypeFunctions*> scm_apdtfFunctions;
};

// The resource file of a module definition: holds the module.
class CScriptModuleFile : public CResourceFile {
 public:
  CDataType* mdGetDataType() const;
  CScriptModule* smf_psmModule = nullptr;  // registered in the file once loaded or compiled
};

// The resource file type of "*.scm" files.
class CScriptModuleFileType : public CResourceFileType {
 public:
  BOOL CanSave(CResourceFile* prf) override;
  void Save_t(CResourceFile* prf) override;
  BOOL TestFileName(const char* strFileName) override;
  BOOL TestStream(CStream& strm) override;
  CResourceFile* Load_t(CStream& strm) override;
};

// Settings of module loading.
extern BOOL scc_bAllowCompile;  // compile when sources are newer than the compiled file
extern BOOL scc_bForceCompile;  // compile every module loaded (or when the compiled file fails)
extern BOOL scc_bSaveBinary;    // save the compiled file and dependency list after compiling

// The names next to a definition file.
CString sccGetCompiledFileName(const char* strDefinitionPath);
CString sccGetDependencyListName(const char* strDefinitionPath);
// The source list of a definition file's text.
void sccReadDefinition_t(CStream& strm, CStaticStackArray<CString>& astrSources);

// The hash a compiled file stores after "HASH": the CRC-32 of every byte after it, their count,
// and the tag of the layout its classes were made with (pointer-sized members at 8-byte-aligned
// offsets). A file whose hash is not this is damaged or older and is compiled again.
#define VM_MODULE_LAYOUT_TAG "DRVL0002"
void vmMakeModuleHash(const UBYTE* pubBody, SLONG ctBody, UBYTE aubHash[16]);
// Whether a value of the type holds a pointer (a string, a pointer, a container, or a class or
// array holding one): such a member of a script class lies at an offset that is a multiple of
// VM_POINTER_ALIGNMENT, so that it is accessed where the machine and the leak checker expect it.
#define VM_POINTER_ALIGNMENT 8
BOOL vmHoldsPointers(const CDataType* pdt);

void vmRegisterScriptModuleFileType();
void mdDeclareScriptModule();

}  // namespace DrovaneEngine
