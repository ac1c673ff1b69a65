// drovane-tex: turns TGA pictures into texture files and back, and describes textures.
//   drovane-tex import [--text] [--finalize] IN.tga OUT.tex
//   drovane-tex export [--mip N] [--face F] IN OUT.tga      (IN a ".tex" file or a TGA picture)
//   drovane-tex info IN
// Paths are the engine's, under the application root (the current directory). Errors print
// the message to standard error and exit 1; a wrong command line exits 2 with the usage.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Memory.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "graphics/TGA.h"
#include "materials/Texture.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

const char* USAGE =
    "Usage: drovane-tex import [--text] [--finalize] IN.tga OUT.tex\n"
    "       drovane-tex export [--mip N] [--face F] IN OUT.tga\n"
    "       drovane-tex info IN\n";

// A whole decimal number of 0..99; -1 otherwise.
INDEX SmallNumber(const char* str) {
  if (str == nullptr || *str == 0 || std::strlen(str) > 2) return -1;
  for (const char* pch = str; *pch != 0; pch++) {
    if (*pch < '0' || *pch > '9') return -1;
  }
  return INDEX(std::atoi(str));
}

Ptr<CBaseTexture> Obtain_t(const char* strFile) {
  CResource* pres = resObtainResource_t(CStaticTexture::md_pdtDataType, strFile);
  CBaseTexture* ptex = dynamic_cast<CBaseTexture*>(pres);
  if (ptex == nullptr) ThrowF_t("%1 holds no texture.", strFile);
  return Ptr<CBaseTexture>(ptex);
}

// The picture as the TGA file type makes its texture, written as a texture file.
void Import_t(const char* strIn, const char* strOut, BOOL bText, BOOL bFinalize) {
  PIX w = 0, h = 0;
  BOOL bAlpha = FALSE;
  ULONG* pul = bmpLoadTGA_t(strIn, w, h, bAlpha);
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  const BOOL bPow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
  ptex->Prepare(w, h, bAlpha ? TXF_RGBA4 : TXF_RGB5, bPow2 ? TXF_MIPMAPS : 0);
  ptex->SetContent(pul);
  memFree(pul);
  if (ptex->tx_aubContent.Count() == 0) ThrowF_t("%1: the picture is too big for a texture.", strIn);
  if (bFinalize) ptex->Finalize(EPlatform(2), strOut);
  Ptr<CResourceFile> prf(new CResourceFile);
  prf->RegisterResource(ptex.Get(), -1);
  prf->SetTextForm(bText);
  prf->SaveFileAs_t(strOut);
  prf->RemoveResource(ptex.Get());
}

void Export_t(const char* strIn, const char* strOut, INDEX iMip, INDEX iFace) {
  Ptr<CBaseTexture> ptex = Obtain_t(strIn);
  const PIX w0 = ptex->GetWidth(), h0 = ptex->GetHeight();
  if (w0 <= 0 || h0 <= 0 || ptex->GetFormat() == TXF_NONE) ThrowF_t("%1 is an empty texture.", strIn);
  if (iFace >= ptex->GetFaceCount()) ThrowF_t("%1 has no face %2.", strIn, iFace);
  SLONG ctLevels = 1;
  for (PIX s = std::max(w0, h0); s > 1; s >>= 1) ctLevels++;
  if (iMip >= ctLevels || (iMip > 0 && !ptex->HasMipmaps())) ThrowF_t("%1 has no mip level %2.", strIn, iMip);
  const ULONG* pulResident = ptex->GetContent(TRUE);
  if (pulResident == nullptr) ThrowF_t("%1: the texture's content cannot be read.", strIn);
  const SQUAD sqChain = texGetMipmapOffset(16, w0, h0, 1, GFX_RGBA8) / 4;
  const SQUAD sqLevel = texGetMipmapOffset(iMip, w0, h0, 1, GFX_RGBA8) / 4;
  const PIX w = std::max(w0 >> iMip, PIX(1)), h = std::max(h0 >> iMip, PIX(1));
  bmpSaveTGA_t(strOut, pulResident + iFace * sqChain + sqLevel, w, h, ptex->HasAlpha());
}

void ToolMain() {
  std::vector<std::string> astrArgs;
  for (INDEX i = 1; i < corGetArgC(); i++) astrArgs.push_back(corGetArgV(i));
  auto Usage = [] {
    fputs(USAGE, stderr);
    corSetExitCode(2);
  };
  if (astrArgs.empty()) return Usage();
  const std::string strCommand = astrArgs[0];
  BOOL bText = FALSE, bFinalize = FALSE;
  INDEX iMip = 0, iFace = 0;
  std::vector<std::string> astrFiles;
  for (size_t i = 1; i < astrArgs.size(); i++) {
    const std::string& str = astrArgs[i];
    if (strCommand == "import" && str == "--text") {
      bText = TRUE;
    } else if (strCommand == "import" && str == "--finalize") {
      bFinalize = TRUE;
    } else if (strCommand == "export" && (str == "--mip" || str == "--face") && i + 1 < astrArgs.size()) {
      const INDEX iValue = SmallNumber(astrArgs[++i].c_str());
      if (iValue < 0) return Usage();
      (str == "--mip" ? iMip : iFace) = iValue;
    } else if (!str.empty() && str[0] == '-') {
      return Usage();
    } else {
      astrFiles.push_back(str);
    }
  }
  const size_t ctFiles = strCommand == "info" ? 1 : 2;
  if ((strCommand != "import" && strCommand != "export" && strCommand != "info") ||
      astrFiles.size() != ctFiles) {
    return Usage();
  }
  try {
    if (strCommand == "import") {
      Import_t(astrFiles[0].c_str(), astrFiles[1].c_str(), bText, bFinalize);
    } else if (strCommand == "export") {
      Export_t(astrFiles[0].c_str(), astrFiles[1].c_str(), iMip, iFace);
    } else {
      Ptr<CBaseTexture> ptex = Obtain_t(astrFiles[0].c_str());
      printf("%s\n", ptex->GetSimpleInfo().c_str());
    }
  } catch (const CException& ex) {
    fprintf(stderr, "drovane-tex: %s\n", ex.GetDescription());
    corSetExitCode(1);
  }
}

}  // namespace

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane-tex"); }
