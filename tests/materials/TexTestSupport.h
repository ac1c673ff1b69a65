// Shared pieces of the texture tests: the texture classes declared once, a fixture with the
// recording back-end (a display mode started on demand), a scratch folder, and helpers that
// write texture files as the editor would and read them back through the resource stock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Texture.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/ScratchFolder.h"

namespace textest {

using namespace DrovaneEngine;

inline void DeclareTextureTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareTextureUploadTask();
  mdModuleDeclareEnd();
}

constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";

class CTexFixture : public ::testing::Test {
 protected:
  CScratchFolder tf_sf{"textures"};
  void SetUp() override {
    ASSERT_FALSE(tf_sf.GetPath().empty());
    corResetForTests();
    DeclareTextureTypes();
    rgfxReset();
    rgfxRegister(RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
    texRegisterTGAFileType();
  }
  void TearDown() override {
    resFreeUnusedStock();
    gfxStopDisplayMode();
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    corResetForTests();
  }
  // A display mode on the recording back-end, with the limits a real one reports.
  void StartDisplayMode() {
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    gfx_pixMaxTextureSize = 4096;
    gfx_iMaxTextureAnisotropy = 8;
    gfx_fMaxTextureLODBias = 2.0f;
    rgfxClearCalls();
  }
  // The soft path of a file in the scratch folder.
  std::string Path(const std::string& strName) const { return tf_sf.GetSoftPath() + "/" + strName; }
  void WriteBytes(const std::string& strName, const std::string& strBytes) const {
    CStream strm;
    strm.OpenFile_t(Path(strName).c_str(), "w");
    strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
    strm.Close_t();
  }
  std::string ReadBytes(const std::string& strName) const {
    CStream strm;
    strm.OpenFile_t(Path(strName).c_str(), "r");
    std::string str(size_t(strm.GetSize_t()), '\0');
    strm.Read_t(str.data(), SLONG(str.size()));
    return str;
  }
};

// The bytes of one declared value written as the default resource of a file (pre-write hook
// included).
inline std::string WriteEntry(const CMetaPointer& mp, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  ae.Push().re_mpObject = mp;
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

inline std::string WriteObject(CObject& obj, BOOL bText) {
  return WriteEntry(CMetaPointer(obj.mdGetDataType(), &obj), bText);
}

// The first entry of exactly type pdt read from bytes (the others deleted); null when the read
// refused the bytes (its error reported on the console) or no entry is of that type.
inline void* ReadEntryOfType(const std::string& strBytes, CDataType* pdt) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  try {
    mdReadResourceEntries_t(strm, ae);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  }
  void* pv = nullptr;
  for (INDEX i = 0; i < ae.Count(); i++) {
    if (pv == nullptr && ae[i].re_mpObject.mp_pdtType == pdt) {
      pv = ae[i].re_mpObject.mp_pObject;
    } else {
      mdDelete(ae[i].re_mpObject);
    }
  }
  return pv;
}

// The bytes of a texture written as a ".tex" file.
inline std::string WriteTexture(CBaseTexture& tex, BOOL bText) { return WriteObject(tex, bText); }

// The first object of class T read from bytes (the others are deleted); throws as the reader
// does, and gives null when no object is of that class.
template <class T>
Ptr<T> ReadObject_t(const std::string& strBytes) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  mdReadResourceEntries_t(strm, ae);
  Ptr<T> p;
  for (INDEX i = 0; i < ae.Count(); i++) {
    T* pt = dynamic_cast<T*>(static_cast<CObject*>(ae[i].re_mpObject.mp_pObject));
    if (pt != nullptr && p.Get() == nullptr) {
      p = pt;
    } else {
      mdDelete(ae[i].re_mpObject);
    }
  }
  return p;
}

// The texture of bytes read from memory; throws as the reader does.
inline Ptr<CBaseTexture> ReadTexture_t(const std::string& strBytes) {
  return ReadObject_t<CBaseTexture>(strBytes);
}

// A picture with every pixel different: a gradient with a pattern.
inline std::vector<ULONG> Pattern(PIX w, PIX h, INDEX ctFaces = 1, BOOL bAlpha = TRUE) {
  std::vector<ULONG> aul(size_t(w) * size_t(h) * size_t(ctFaces));
  for (size_t i = 0; i < aul.size(); i++) {
    const ULONG x = ULONG(i % size_t(w)), y = ULONG((i / size_t(w)) % size_t(h)),
                f = ULONG(i / (size_t(w) * h));
    const ULONG a = bAlpha ? ((x * 37 + y * 11) & 0xFF) : 0xFF;
    aul[i] = (a << 24) | (((x * 255) / ULONG(w)) << 16) | (((y * 255) / ULONG(h)) << 8) |
             ((x ^ y ^ (f * 40)) & 0xFF);
  }
  return aul;
}

// A prepared static texture with its content set.
inline Ptr<CStaticTexture> MakeTexture(PIX w, PIX h, TexFormat eFormat, ULONG ulFlags,
                                       const std::vector<ULONG>& aul) {
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  ptex->Prepare(w, h, eFormat, ulFlags);
  ptex->SetContent(aul.data());
  return ptex;
}

inline std::string EndCapture() {
  CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) {
    str += astr[i].c_str();
    str += "\n";
  }
  return str;
}

inline INDEX CountOf(const std::string& str, const std::string& strPart) {
  INDEX ct = 0;
  for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) ct++;
  return ct;
}

}  // namespace textest
