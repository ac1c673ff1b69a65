// drovane-tex: turns TGA pictures into texture files and back, and describes textures.
//   drovane-tex import [--text] [--finalize] IN.tga OUT.tex  (--finalize: compressed for
//     platform 2 at half the width and height, halved again down to at most 65536 pixels)
//   drovane-tex export [--mip N] [--face F] IN OUT.tga      (IN a ".tex" file or a TGA picture)
//   drovane-tex info IN
//   drovane-tex bake [--size WxH] [--heights PICTURE] [--box x0,y0,z0,x1,y1,z1]
//                    [--channel rgb|r|g|b|a] [--into TEX] [--chart] SURFACE OUT
//     bakes a terrain surface (a ".srf" surface map or a terrain-surface file) over the heights
//     of a picture's grey level (white the top of the box) into OUT (".tga" or ".tex"); --into
//     bakes into the channels of an existing texture, --chart writes the slope-by-height chart.
// Paths are the engine's, under the application root (the current directory). Errors print
// the message to standard error and exit 1; a wrong command line exits 2 with the usage.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Memory.h"
#include "Core/ResourceFile.h"
#include "Core/Stream.h"
#include "Core/Stock.h"
#include "graphics/TGA.h"
#include "materials/TerrainSurface.h"
#include "materials/Texture.h"
#include "startup/Engine.h"
#include "models/ModelConfiguration.h"
#include "renderer/lighting/HeightFieldWorld.h"

using namespace DrovaneEngine;

namespace {

const char* USAGE =
    "Usage: drovane-tex import [--text] [--finalize] IN.tga OUT.tex\n"
    "       drovane-tex export [--mip N] [--face F] IN OUT.tga\n"
    "       drovane-tex info IN\n"
    "       drovane-tex bake [--size WxH] [--heights PICTURE] [--box x0,y0,z0,x1,y1,z1]\n"
    "                        [--channel rgb|r|g|b|a] [--into TEX] [--chart] SURFACE OUT\n";

Ptr<CBaseTexture> Obtain_t(const char* strFile);

// The largest side of a bake.
constexpr PIX BAKE_MAX_SIDE = 8192;

struct CBakeOptions {
  PIX bo_pixWidth = 0, bo_pixHeight = 0;  // 0: the default (or the --into texture's size)
  std::string bo_strHeights;
  Box3f bo_box{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  BakeDestinationChannel bo_eChannel = BDC_RGB;
  std::string bo_strInto;
  BOOL bo_bChart = FALSE;
};

// A side of 1..8192 written in decimal digits only; 0 otherwise.
PIX Side(const std::string& str) {
  if (str.empty() || str.size() > 4) return 0;
  for (char ch : str) {
    if (ch < '0' || ch > '9') return 0;
  }
  const PIX pix = PIX(std::atoi(str.c_str()));
  return pix >= 1 && pix <= BAKE_MAX_SIDE ? pix : 0;
}

BOOL ParseSize(const std::string& str, PIX& pixWidth, PIX& pixHeight) {
  const size_t iX = str.find('x');
  if (iX == std::string::npos) return FALSE;
  pixWidth = Side(str.substr(0, iX));
  pixHeight = Side(str.substr(iX + 1));
  return pixWidth > 0 && pixHeight > 0;
}

// Six finite numbers separated by commas, the second corner above the first on every axis.
BOOL ParseBox(const std::string& str, Box3f& box) {
  FLOAT af[6];
  size_t iPos = 0;
  for (INDEX i = 0; i < 6; i++) {
    const size_t iEnd = i < 5 ? str.find(',', iPos) : str.size();
    if (iEnd == std::string::npos) return FALSE;
    const std::string strNumber = str.substr(iPos, iEnd - iPos);
    if (strNumber.empty() || strNumber.size() > 32) return FALSE;
    char* pchEnd = nullptr;
    const double d = std::strtod(strNumber.c_str(), &pchEnd);
    if (pchEnd == nullptr || *pchEnd != 0 || !std::isfinite(d) || std::fabs(d) > 1e30) return FALSE;
    af[i] = FLOAT(d);
    iPos = iEnd + 1;
  }
  box = Box3f{af[0], af[1], af[2], af[3], af[4], af[5]};
  return box.x1 > box.x0 && box.y1 > box.y0 && box.z1 > box.z0;
}

BOOL EndsWith(const std::string& str, const char* strEnd) {
  const size_t ct = std::strlen(strEnd);
  if (str.size() < ct) return FALSE;
  for (size_t i = 0; i < ct; i++) {
    if (std::tolower(UBYTE(str[str.size() - ct + i])) != strEnd[i]) return FALSE;
  }
  return TRUE;
}

void PrintLine(const char* strLine) {
  printf("%s\n", strLine);
  fflush(stdout);
}

void Bake_t(const CBakeOptions& bo, const char* strSurface, const char* strOut) {
  const std::string strOutName = strOut;
  const BOOL bTga = EndsWith(strOutName, ".tga");
  if (!bTga && !EndsWith(strOutName, ".tex"))
    ThrowF_t("%1: the output must be a \".tga\" or \".tex\" file.", strOut);
  // The surface.
  Ptr<CTerrainSurface> pts;
  if (EndsWith(strSurface, ".srf")) {
    pts = new CTerrainSurface;
    if (!trsImportSurfaceMap(*pts, strSurface))
      ThrowF_t("%1: the surface map cannot be imported.", strSurface);
  } else {
    CResource* pres = resObtainResource_t(CTerrainSurface::md_pdtDataType, strSurface);
    pts = static_cast<CTerrainSurface*>(pres);
    pts->RebuildMainLayer();
  }
  // The target: a new picture, or the level 0 of an existing texture.
  PIX w = bo.bo_pixWidth, h = bo.bo_pixHeight;
  std::vector<ULONG> aul;
  BOOL bAlpha = bo.bo_eChannel == BDC_A;
  if (!bo.bo_strInto.empty()) {
    Ptr<CBaseTexture> ptexInto = Obtain_t(bo.bo_strInto.c_str());
    const PIX wInto = ptexInto->GetWidth(), hInto = ptexInto->GetHeight();
    if (wInto <= 0 || hInto <= 0 || ptexInto->GetFormat() == TXF_NONE) {
      ThrowF_t("%1 is an empty texture.", bo.bo_strInto.c_str());
    }
    if (wInto > BAKE_MAX_SIDE || hInto > BAKE_MAX_SIDE)
      ThrowF_t("%1 is too big to bake into.", bo.bo_strInto.c_str());
    if (w != 0 && (w != wInto || h != hInto)) {
      ThrowF_t("%1 is %2x%3, not the size asked for.", bo.bo_strInto.c_str(), wInto, hInto);
    }
    const ULONG* pul = ptexInto->GetContent(TRUE);
    if (pul == nullptr) ThrowF_t("%1: the texture's content cannot be read.", bo.bo_strInto.c_str());
    w = wInto;
    h = hInto;
    aul.assign(pul, pul + size_t(w) * size_t(h));
    bAlpha = bAlpha || ptexInto->HasAlpha();
  } else {
    if (w == 0) w = h = 256;
    aul.assign(size_t(w) * size_t(h), 0xFF000000);
  }
  // The heights: the grey level of a picture, white at the top of the box.
  std::unique_ptr<CHeightFieldWorld> phfw;
  if (!bo.bo_strHeights.empty()) {
    PIX wHeights = 0, hHeights = 0;
    BOOL bHeightsAlpha = FALSE;
    ULONG* pulHeights = bmpLoadTGA_t(bo.bo_strHeights.c_str(), wHeights, hHeights, bHeightsAlpha);
    std::vector<FLOAT> afDepths(size_t(wHeights) * size_t(hHeights));
    for (size_t i = 0; i < afDepths.size(); i++) {
      const ULONG ul = pulHeights[i];
      const FLOAT fGrey = FLOAT(((ul >> 16) & 0xFF) + ((ul >> 8) & 0xFF) + (ul & 0xFF)) / (3.0f * 255.0f);
      afDepths[i] = 1.0f - fGrey;
    }
    memFree(pulHeights);
    // The bake's height pass sees the picture as a mesh over the box, in a world of its own.
    phfw = std::make_unique<CHeightFieldWorld>(afDepths.data(), wHeights, hHeights, bo.bo_box);
  }
  // The bake covers the box of a model configuration shown by one instance.
  Ptr<CModelConfiguration> pmcBox = mdlCreateModelConfiguration();
  mdlModelConfigurationSetBoundingBox(pmcBox.Get(), bo.bo_box);
  CModelInstance mi;
  mdlModelInstanceSetConfiguration(&mi, pmcBox.Get());
  CBakingInterface bi;
  bi.bi_pixWidth = w;
  bi.bi_pixHeight = h;
  bi.bi_pulPixels = aul.data();
  bi.bi_pmiModel = &mi;
  bi.bi_mPlacement = Matrix34f::Identity();
  tbSetBakePrinter(&PrintLine);
  tbBeginBakeProgress(strOut, w, h);
  if (bo.bo_bChart) {
    CalculateHeightSlopeLookupTable(bi, pts.Get());
  } else {
    CalculateTerrainTexture(bi, pts.Get(), bo.bo_eChannel);
  }
  phfw.reset();
  // Written before the final line, so that "Baked" means the file is there.
  if (bTga) {
    bmpSaveTGA_t(strOut, aul.data(), w, h, bAlpha);
  } else {
    Ptr<CStaticTexture> ptex(new CStaticTexture);
    const BOOL bPow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    ptex->Prepare(w, h, bAlpha ? TXF_RGBA8 : TXF_RGB8, bPow2 ? TXF_MIPMAPS : 0);
    ptex->SetContent(aul.data());
    if (ptex->tx_aubContent.Count() == 0) ThrowF_t("%1: the bake is too big for a texture.", strOut);
    Ptr<CResourceFile> prf(new CResourceFile);
    prf->RegisterResource(ptex.Get(), -1);
    prf->SaveFileAs_t(strOut);
    prf->RemoveResource(ptex.Get());
  }
  tbEndBakeProgress(TRUE);
}

// A whole decimal number of 0..99; -1 otherwise.
INDEX SmallNumber(const char* str) {
  if (str == nullptr || *str == 0 || std::strlen(str) > 2) return -1;
  for (const char* pch = str; *pch != 0; pch++) {
    if (*pch < '0' || *pch > '9') return -1;
  }
  return INDEX(std::atoi(str));
}

Ptr<CBaseTexture> Obtain_t(const char* strFile) {
  CResource* pres = resObtainResource_t(CBaseTexture::md_pdtDataType, strFile);
  CBaseTexture* ptex = dynamic_cast<CBaseTexture*>(pres);
  if (ptex == nullptr) ThrowF_t("%1 holds no texture.", strFile);
  return Ptr<CBaseTexture>(ptex);
}

// A file that is no TGA picture is named as such before the picture reader reports what it
// lacks: its header holds a true-colour picture type (2 raw, 10 run-length) of 24 or 32 bits.
void CheckTGA_t(const char* strFile) {
  UBYTE aubHeader[18] = {};
  {
    CStream strm;
    strm.OpenFile_t(strFile, "r");
    if (strm.GetSize_t() < SLONG(sizeof(aubHeader))) ThrowF_t("%1 is not a TGA picture.", strFile);
    strm.Read_t(aubHeader, sizeof(aubHeader));
  }
  const UBYTE ubType = aubHeader[2], ubBits = aubHeader[16];
  if (aubHeader[1] > 1 || (ubType != 2 && ubType != 10) || (ubBits != 24 && ubBits != 32)) {
    ThrowF_t("%1 is not a TGA picture of 24 or 32 bits.", strFile);
  }
}

// The picture as the TGA file type makes its texture, written as a texture file. Finalizing for
// platform 2 compresses it and drops its first mip level, and more down to 65536 pixels.
void Import_t(const char* strIn, const char* strOut, BOOL bText, BOOL bFinalize) {
  PIX w = 0, h = 0;
  BOOL bAlpha = FALSE;
  CheckTGA_t(strIn);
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
  if (!EndsWith(strOut, ".tga")) ThrowF_t("%1: the output must be a \".tga\" file.", strOut);
  if (EndsWith(strIn, ".tga")) CheckTGA_t(strIn);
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

// TRUE when the two soft paths name one file (the same device and inode).
bool IsSameFile(const std::string& str1, const std::string& str2) {
  struct stat st1, st2;
  return stat(filSoftToHardPath(str1.c_str()).c_str(), &st1) == 0 &&
         stat(filSoftToHardPath(str2.c_str()).c_str(), &st2) == 0 && st1.st_dev == st2.st_dev &&
         st1.st_ino == st2.st_ino;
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
  CBakeOptions bo;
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
    } else if (strCommand == "bake" && str == "--chart") {
      bo.bo_bChart = TRUE;
    } else if (strCommand == "bake" &&
               (str == "--size" || str == "--heights" || str == "--box" || str == "--channel" ||
                str == "--into") &&
               i + 1 < astrArgs.size()) {
      const std::string& strValue = astrArgs[++i];
      if (str == "--size") {
        if (!ParseSize(strValue, bo.bo_pixWidth, bo.bo_pixHeight)) return Usage();
      } else if (str == "--box") {
        if (!ParseBox(strValue, bo.bo_box)) return Usage();
      } else if (str == "--channel") {
        const char* astrChannels[] = {"rgb", "r", "g", "b", "a"};
        INDEX iChannel = -1;
        for (INDEX iName = 0; iName < 5; iName++) {
          if (strValue == astrChannels[iName]) iChannel = iName;
        }
        if (iChannel < 0) return Usage();
        bo.bo_eChannel = BakeDestinationChannel(iChannel);
      } else if (strValue.empty()) {
        return Usage();
      } else {
        (str == "--heights" ? bo.bo_strHeights : bo.bo_strInto) = strValue;
      }
    } else if (!str.empty() && str[0] == '-') {
      return Usage();
    } else {
      astrFiles.push_back(str);
    }
  }
  const size_t ctFiles = strCommand == "info" ? 1 : 2;
  if ((strCommand != "import" && strCommand != "export" && strCommand != "info" && strCommand != "bake") ||
      astrFiles.size() != ctFiles) {
    return Usage();
  }
  try {
    // An output written over one of the inputs would lose it half-read: refused before anything
    // is read or written.
    if (strCommand != "info") {
      std::vector<std::string> astrInputs = {astrFiles[0]};
      if (!bo.bo_strHeights.empty()) astrInputs.push_back(bo.bo_strHeights);
      if (!bo.bo_strInto.empty()) astrInputs.push_back(bo.bo_strInto);
      for (const std::string& strIn : astrInputs) {
        if (IsSameFile(strIn, astrFiles[1])) {
          ThrowF_t("%1 is both an input and the output; give another output file.", astrFiles[1].c_str());
        }
      }
    }
    if (strCommand == "import") {
      Import_t(astrFiles[0].c_str(), astrFiles[1].c_str(), bText, bFinalize);
    } else if (strCommand == "bake") {
      Bake_t(bo, astrFiles[0].c_str(), astrFiles[1].c_str());
    } else if (strCommand == "export") {
      Export_t(astrFiles[0].c_str(), astrFiles[1].c_str(), iMip, iFace);
    } else {
      if (EndsWith(astrFiles[0], ".tga")) CheckTGA_t(astrFiles[0].c_str());
      Ptr<CBaseTexture> ptex = Obtain_t(astrFiles[0].c_str());
      printf("%s\n", ptex->GetSimpleInfo().c_str());
      // The format, the mip levels and the faces, which the one-line summary leaves out.
      static const char* const astrFormats[] = {"RGB8", "RGBA8", "RGB5", "RGB5A1", "RGBA4", "LA8", "L8",
                                                "RGBc", "RGBcA", "RGBAc",
                                                "none", "A8", "YV12"};
      const SLONG slFormat = SLONG(ptex->GetFormat());
      SLONG ctLevels = 1;
      if (ptex->HasMipmaps()) {
        for (PIX pix = std::max(ptex->GetWidth(), ptex->GetHeight()); pix > 1; pix >>= 1) ctLevels++;
      }
      printf("Format: %s\nMip levels: %d\nFaces: %d\n",
             slFormat >= TEX_TXF_MIN && slFormat <= TEX_TXF_MAX ? astrFormats[slFormat] : "unknown",
             int(ctLevels), int(ptex->IsCubeMap() ? 6 : 1));
    }
  } catch (const CException& ex) {
    fprintf(stderr, "drovane-tex: %s\n", ex.GetDescription());
    corSetExitCode(1);
  }
}

}  // namespace

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane-tex"); }
