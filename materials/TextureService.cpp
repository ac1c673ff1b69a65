// What the texture subsystem does for all textures together: filtering and binding, display-mode
// shut-down and start-up with its progress bar, the default texture, cube face names, the
// information strings, the Texture service and the declarations of the texture classes.
#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Service.h"
#include "Core/Time.h"
#include "Core/Window.h"
#include "graphics/Color.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Texture.h"
#include "materials/TextureNetworkHook.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Handles what concerns textures as a group: binding them, bringing them back after a display
// change, and describing them. _texUpdateFiltering turns the settings into the filter that
// gfuCurrentTexture applies at each bind, so a changed filter setting takes effect once it has
// run. texShutdownTextures and texStartupTextures walk the same list, gfu_atxTextures, first to
// unbind and then to reload and upload. The declaration functions guard against repeats and
// declare their texture base first. The hook pointer is constant-initialised, so no start-up code
// here can overwrite what another static object has stored in it.
constinit TexServiceNetworkFunction tex_pfnServiceNetwork = nullptr;

// While this is FALSE, gfuCurrentTexture skips its tests for replacement textures and binds the
// texture it was given.
BOOL _tex_bSubstituteTextures = FALSE;

namespace {

GfxTexFilter _tex_eCurrentFilter = GFX_BILINEAR_BILINEAR_NEAREST;
// Puts back the same values the two variables here start with; a change to an initial value has to
// be made in both places.
void ResetTextureService() {
  _tex_eCurrentFilter = GFX_BILINEAR_BILINEAR_NEAREST;
  _tex_bSubstituteTextures = FALSE;
  tga_bReportLoadingToTexture = FALSE;
}
CResetHook _rhTextureService(&ResetTextureService);

}  // namespace

// ---- Filtering ----

SLONG _texUpdateFiltering() {
  // The setting holds three decimal digits, each clamped by itself and written back: 935 becomes
  // 222. The middle digit is at least 1, so a setting of 0 becomes 10.
  const INDEX m = std::clamp(INDEX(tex_iFiltering / 100), INDEX(0), INDEX(2));
  const INDEX n = std::clamp(INDEX((tex_iFiltering / 10) % 10), INDEX(1), INDEX(2));
  const INDEX p = std::clamp(INDEX(tex_iFiltering % 10), INDEX(0), INDEX(2));
  tex_iFiltering = 100 * m + 10 * n + p;
  // A first digit of 0 means that it follows the middle one, so 020 selects the same filter as
  // 220.
  const INDEX g = m == 0 ? n - 1 : m - 1;
  // The sum relies on the order of the enumerators from 200 on. A setting of 221 gives g = 1, n =
  // 2, p = 1 and so 200 + 1 + 2 + 4 = 207; the function then returns 7. The results lie in 200 to
  // 211.
  _tex_eCurrentFilter = GfxTexFilter(200 + g + 2 * (n - 1) + 4 * p);
  // The limit is kept at 1 or more because std::clamp needs a lower bound that is not above the
  // upper one. The bias limit below is kept from going negative for the same reason.
  const INDEX iMaxAniso = std::max(INDEX(1), std::min(INDEX(255), gfx_iMaxTextureAnisotropy));
  tex_iAnisotropy = std::clamp(tex_iAnisotropy, INDEX(1), iMaxAniso);
  const FLOAT fMaxBias = std::max(0.0f, gfx_fMaxTextureLODBias);
  tex_fLODBias = std::clamp(tex_fLODBias, -fMaxBias, fMaxBias);
  return SLONG(_tex_eCurrentFilter) - 200;
}

GfxTexFilter texGetCurrentFilter() { return _tex_eCurrentFilter; }

// ---- Binding ----

COLOR texResolutionColor(PIX pixWidth, PIX pixHeight) {
  // The area is at least 1, so the logarithm is defined even for a texture without a size.
  const DOUBLE dArea = std::max(1.0, DOUBLE(pixWidth) * DOUBLE(pixHeight));
  // The scale runs over the side of a square of equal area: 64 or less gives 0, 2048 or more gives
  // 1. A 512x512 texture gives (9 - 6) * 0.2 = 0.6 and so hue 38 of the range 96 to 0.
  const FLOAT s = std::clamp(FLOAT((std::log2(std::sqrt(dArea)) - 6.0) * 0.2), 0.0f, 1.0f);
  return colFromHSV(SLONG((1.0f - s) * 96.0f), 255, 255) | 0xFF000000u;
}

namespace {

// Kinds without a case of their own, TBT_DEFAULT among them, get the gray texture.
SLONG Substitute(TexBindType eBind) {
  switch (eBind) {
    case TBT_BLACK:
      return gfx_hBlackTexture;
    case TBT_WHITE:
      return gfx_hWhiteTexture;
    case TBT_TRANSLUCENT:
      return gfx_hTranslucentTex;
    case TBT_NORMAL:
      return gfx_hNormalTexture;
    case TBT_CUBEMAP:
      return gfx_hWhiteCubeMap;
    default:
      return gfx_hGrayTexture;
  }
}

}  // namespace

void gfuCurrentTexture(INDEX iUnit, CTexture* ptex, TexBindType eBind) {
  if (ptex == nullptr) return;
  if (_tex_bSubstituteTextures) {
    if (lmp_iRenderingMode >= 0) {
      _gfxTextureWrapping(iUnit, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
      // Only the upper end is limited, because a negative mode is what turns this block off.
      lmp_iRenderingMode = std::min(lmp_iRenderingMode, INDEX(2));
      if (ptex->IsLightMap()) {
        if (lmp_iRenderingMode == 2) {
          const ULONG ulColor = texResolutionColor(ptex->GetWidth(), ptex->GetHeight());
          // One texture is shared by all light maps in this mode, so its colour has to be uploaded
          // again at each bind.
          _gfxUploadTexture(gfx_hColorTexture, reinterpret_cast<const UBYTE*>(&ulColor), GFX_RGBA8, 0, 15, 0,
                            0);
          _gfxBindTexture(iUnit, gfx_hColorTexture);
          return;
        }
        if (lmp_iRenderingMode == 0) {
          _gfxBindTexture(iUnit, gfx_hGrayTexture);
          return;
        }
      } else if (lmp_iRenderingMode > 0 && !ptex->IsConstant() && eBind != TBT_DEFAULT) {
        // In modes 1 and 2 ordinary textures give way to plain ones. Constant textures and
        // TBT_DEFAULT binds are exempt and go on to the unit test.
        _gfxBindTexture(iUnit, Substitute(eBind));
        return;
      }
    }
    // The range is tested before the shift, since shifting by a negative count is undefined. Each
    // unit has one bit: unit 3 is allowed by bit value 8.
    const BOOL bAllowed = iUnit >= 0 && iUnit < 8 && (gfx_ubAllowTextureUnits & (1 << iUnit)) != 0;
    if (!bAllowed && !ptex->IsConstant()) {
      _gfxBindTexture(iUnit, Substitute(eBind));
      return;
    }
  }
  // The calls that follow name the unit and not the texture, so the texture must be bound before
  // them.
  _gfxBindTexture(iUnit, ptex->GetHandle());
  GfxTexWrap eU = GFX_REPEAT, eV = GFX_REPEAT;
  ptex->GetWrapping(eU, eV);
  // A texture has two wrapping modes of its own; the third coordinate takes the one for V.
  _gfxTextureWrapping(iUnit, eU, eV, eV);
  if (ptex->IsLightMap() && !lmp_bAllowAnisotropy) {
    // With anisotropy disallowed for light maps they get degree 1, and the LOD bias is left out as
    // well.
    _gfxTextureFiltering(iUnit, _tex_eCurrentFilter, 1, 0.0f);
  } else {
    _gfxTextureFiltering(iUnit, _tex_eCurrentFilter, tex_iAnisotropy, tex_fLODBias);
  }
  if (eU == GFX_BORDER || eV == GFX_BORDER) _gfxTextureBorderColor(iUnit, ptex->GetBorderColor());
}

// ---- Display-mode changes ----

void texShutdownTextures() {
  // The index moves on after each Unbind, so an Unbind that removed its texture from the list
  // would make this loop skip the next one.
  for (INDEX i = 0; i < gfu_atxTextures.Count(); i++) gfu_atxTextures[i]->Unbind();
}

void texStartupTextures() {
  // The count at the start stays the divisor of the progress bar. The loop also tests the live
  // count, because servicing the network can shorten the list.
  const INDEX ct = gfu_atxTextures.Count();
  CWindow* pwndWorkbench = wndGetWorkbench();
  CWindow* pwndProgress = nullptr;
  CWindowCanvas* pwc = nullptr;
  // The bar appears only with a workbench window and at least ten textures; without it the
  // textures are reloaded just the same.
  if (pwndWorkbench != nullptr && ct > 9) {
    CWindow* pwnd = pwndWorkbench;
    // With this bit clear the bar gets a window of its own; with it set the bar is drawn in the
    // workbench window.
    if (!(gfx_ulFlags & 0x1)) {
      pwndProgress = wndCreateWindow(wndGetWindowClientRect(pwndWorkbench), 3);
      if (pwndProgress != nullptr) pwndProgress->SetTitle("TestPerf");
      pwnd = pwndProgress;
    }
    // A window or canvas that could not be created leaves pwc null, which turns off the drawing
    // but not the reloading.
    pwc = pwnd != nullptr ? gfxCreateWindowCanvas(pwnd, GfxColorFormat(0)) : nullptr;
    if (pwc != nullptr) {
      // The current draw port is saved only when there is a canvas; the matching pop at the end
      // stands under the same test.
      gfxPushCurrentDrawPort();
      _gfxCurrentDrawPort(pwc->cv_pdpDrawPort);
      _gfxDisableDepthBuffer();
      _gfxDisableAlphaTest();
      _gfxDisableBlend();
      gfuOrtho();
    }
  }
  // The network is serviced about every 0.1 s of the loop, with sending held.
  Time tmMark = timUptimeNow();
  const Time tmStep = Time::FromSecondsD(0.1);
  for (INDEX i = 0; i < ct && i < gfu_atxTextures.Count(); i++) {
    const Time tmNow = timUptimeNow();
    if (tmNow - tmMark > tmStep) {
      // The mark moves before the call, so the time spent in the network step counts towards the
      // next interval.
      tmMark = tmNow;
      if (tex_pfnServiceNetwork != nullptr) tex_pfnServiceNetwork();
    }
    if (i >= gfu_atxTextures.Count()) break;  // the network step may have freed textures
    CTexture* ptx = gfu_atxTextures[i];
    // A texture whose content cannot be reloaded is not uploaded, and the loop goes on with the
    // next one.
    if (ptx->Reload(FALSE)) ptx->Upload();
    if (pwc != nullptr) {
      CDrawPort* pdp = pwc->cv_pdpDrawPort;
      const SLONG w = pdp->GetWidth(), h = pdp->GetHeight();
      // On an 800x600 canvas the bar starts at x = 200, y = 450 and is 400 wide.
      const SLONG x = w / 4, y = 3 * h / 4, slBar = w / 2;
      // The product is formed in SQUAD. With 40 textures and a bar of 400, the tenth texture gives
      // 10 * 400 / 40 = 100.
      const SLONG slDone = SLONG(SQUAD(i + 1) * slBar / ct);
      _gfxClear(GFX_COLOR_BUFFER, 127, 1.0f, 0);
      _gfxClearRect(GFX_COLOR_BUFFER, x, y, slBar, 16, 0, 1.0f, 0);
      _gfxClearRect(GFX_COLOR_BUFFER, x, y, slDone, 16, 255, 1.0f, 0);
      gfuDrawLine3f(Vector3f{FLOAT(x + slDone), FLOAT(y), 0.0f},
                    Vector3f{FLOAT(x + slDone), FLOAT(y + 16), 0.0f}, 0xFFFF, GFU_LINE_SOLID);
      gfuDrawBorder3f(Box3f{FLOAT(x), FLOAT(y), 0.0f, FLOAT(x + slBar), FLOAT(y + 16), 0.0f}, 0xFFFF,
                      GFU_LINE_SOLID);
      gfxSwapBuffers(pwc, TRUE);
    }
  }
  if (pwc != nullptr) {
    // The canvas goes before the window below, because it was created on that window.
    gfxDeleteCanvas(pwc);
    gfxPopCurrentDrawPort();
  }
  if (pwndProgress != nullptr) wndDeleteWindow(pwndProgress);
}

// Content still in memory is uploaded again as it is, since startup calls Reload(FALSE); only
// textures without content are read from their files.
void texReloadTextures() {
  texShutdownTextures();
  texStartupTextures();
}

// ---- The default texture and cube names ----

CResource* texCreateDefaultTexture(IDENT) {
  ULONG aul[32 * 32];
  for (INDEX y = 0; y < 32; y++) {
    for (INDEX x = 0; x < 32; x++) {
      ULONG ul;
      // Dark lines at rows and columns 0 and 16 leave four squares of 15x15 pixels. When the
      // picture repeats, the lines stay 16 apart across the seam.
      if (x == 0 || x == 16 || y == 0 || y == 16) {
        ul = 0xFF000000u;
      } else if (y < 16) {
        ul = x < 16 ? 0xFF00FF00u : 0xFF00FFFFu;
      } else {
        ul = x < 16 ? 0xFFFF00FFu : 0xFFFFFF00u;
      }
      aul[y * 32 + x] = ul;
    }
  }
  CStaticTexture* ptex = new CStaticTexture;
  // Prepare must come first: SetContent gets only a pointer and takes size and format from the
  // texture.
  ptex->Prepare(32, 32, TXF_RGBA8, TXF_MIPMAPS);
  ptex->SetContent(aul);
  return ptex;
}

// Takes the name of any one face and builds the names of all six, judging the scheme by the last
// character before the extension. For a numbered set it looks which file exists; for a lettered
// set it does not look. A name that fits no scheme leaves all six entries empty.
void txuMakeCubeFileNames(const char* strFileName, CString astrFaces[6]) {
  // The entries are cleared before the first return, so a caller can tell failure by empty names.
  for (INDEX i = 0; i < 6; i++) astrFaces[i] = "";
  if (strFileName == nullptr) return;
  const CString strExt = strFileExt(strFileName);
  const CString strBase = strNoFileExt(strFileName);
  if (strBase.Length() == 0) return;
  const CString strLast = strGetTail(strBase.c_str(), 1);
  CString strStem = strBase;
  strRemoveTail(strStem, INDEX(1));
  const char ch = strLast.c_str()[0];
  auto Name = [&](const char* strSuffix) { return CString(strStem + strSuffix + strExt); };
  // std::strchr also finds the terminating zero, so an empty last character has to be ruled out
  // first.
  if (ch != 0 && std::strchr("0123456", ch) != nullptr) {
    static const char* _astr0[6] = {"1", "3", "4", "5", "0", "2"};
    static const char* _astr1[6] = {"2", "4", "5", "6", "1", "3"};
    const char** astr = nullptr;
    // The set may count from 0 or from 1, and file 0 decides. For sky3.tga, if sky0.tga exists the
    // faces are sky1, sky3, sky4, sky5, sky0 and sky2; otherwise, if sky1.tga exists, each number
    // is one higher.
    if (filExists(Name("0").c_str())) {
      astr = _astr0;
    } else if (filExists(Name("1").c_str())) {
      astr = _astr1;
    }
    for (INDEX i = 0; astr != nullptr && i < 6; i++) astrFaces[i] = Name(astr[i]);
  } else if (ch != 0 && std::strchr("NWSECF", ch) != nullptr) {
    // Only capital letters are recognised. The table fixes the face order, which is the same one
    // the two number tables follow.
    static const char* _astr[6] = {"E", "W", "C", "F", "N", "S"};
    for (INDEX i = 0; i < 6; i++) astrFaces[i] = Name(_astr[i]);
  }
}

// ---- Information strings ----

namespace {

SLONG ResourceSize(CTexture* ptx) {
  try {
    return mdGetResourceSize_t(ptx);
  } catch (const CException& ex) {
    conWarningF("%1\n", ex.GetDescription());
    // A size that cannot be found must not stop the listing, so the error is printed and the
    // largest SLONG stands for the size.
    return 2147483647;
  }
}

BOOL IsCompressedFormat(CTexture* ptx) { return texIsCompressed(ptx->GetFormat()); }

}  // namespace

CString CTexture::GetSimpleInfo() {
  const FLOAT fKB = FLOAT(ResourceSize(this)) / 1024.0f;
  CString str = strPrintF("%1x%2 (%3 KB)", GetWidth(), GetHeight(), strArg(fKB, ".1f"));
  if (HasAlpha()) str += ", A";
  if (IsCompressedFormat(this)) str += ", C";
  // Missing mipmaps are marked and not present ones; the other marks name something the texture
  // has.
  if (!HasMipmaps()) str += ", NoMips";
  if (IsCubeMap()) str += ", Cube";
  if (IsConstant()) str += ", Const";
  if (IsResident()) str += ", Resident";
  return str;
}

CStockDumpInfo CTexture::GetSimpleInfoCSV() {
  CStockDumpInfo sdi;
  // The widths here have to agree with the row below, where fixed texts are padded by hand: the
  // Alpha column is 8 wide, as is "   Alpha" in front of its comma.
  sdi.sdi_strHeader = strPrintF("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10", strArg("Size [KB]", "9"),
                                strArg("Width", "6"), strArg("Height", "7"), strArg("Alpha", "8"),
                                strArg("Compr", "8"), strArg("MipMaps", "8"), strArg("Frames", "7"),
                                strArg("CubeMap", "9"), strArg("Constant", "10"), strArg("Resident", "10"));
  const FLOAT fKB = FLOAT(ResourceSize(this)) / 1024.0f;
  // Every row gives its frame count, so the rows have the header's ten columns; a texture of
  // these classes is one frame.
  sdi.sdi_strRow = strPrintF("%1,", strArg(fKB, "9.1f")) + strPrintF("%1,", strArg(GetWidth(), "6")) +
                   strPrintF("%1,", strArg(GetHeight(), "7")) + (HasAlpha() ? "   Alpha," : " NoAlpha,") +
                   (IsCompressedFormat(this) ? "   Compr," : " NoCompr,") +
                   (HasMipmaps() ? "    Mips," : "  NoMips,") + strPrintF("%1,", strArg(1, "7")) +
                   (IsCubeMap() ? "     Cube," : " Non-Cube,") +
                   (IsConstant() ? "     Const," : " Non-Const,") + (IsResident() ? "  Rsdnt" : " Non-Rsndt");
  sdi.sdi_strDumpFile = "TextureRelated.csv";
  return sdi;
}

void CTexture::GetShellOpenPaths(CString& strFirst, CString& strPaths) {
  // The base operation gives its own (empty) paths; the picture is added after it, or the base
  // would clear it again.
  CResource::GetShellOpenPaths(strFirst, strPaths);
  if (GetResourceFile() != nullptr) {
    const CString strFile = GetFileName();
    CString strOpen = strFile;
    // For a .tex file the picture beside it is opened: wall.tex gives wall.psd if that exists,
    // otherwise wall.tga without a test. Other files are opened themselves.
    if (strMatches(strFile.c_str(), "*.tex")) {
      const CString strStem = strNoFileExt(strFile.c_str());
      const CString strPSD = strStem + ".psd";
      strOpen = filExists(strPSD.c_str()) ? strPSD : CString(strStem + ".tga");
    }
    // The quotes keep a path with spaces together as one argument.
    strPaths += CString("\"") + strOpen + "\"";
  }
}

// ---- The service ----

namespace {

void StartTextureService() {
  rscRegisterBrowseInfo("CTexture", "Textures", "*.tex", "CStaticTexture;CAnimTexture", "Texture");
  for (const char* str : {"CTexture", "CBaseTexture", "CStaticTexture"}) {
    // The three class names share one creator, so a missing resource of any of these types gets
    // the same static texture.
    rscRegisterDefaultResourceCreator(str, &texCreateDefaultTexture);
  }
}

// Must name the same strings and classes as the start function, so that stopping takes back
// exactly what starting registered.
void StopTextureService() {
  rscUnregisterBrowseInfo("CTexture", "Textures", "*.tex", "CStaticTexture;CAnimTexture", "Texture");
  for (const char* str : {"CTexture", "CBaseTexture", "CStaticTexture"}) {
    rscUnregisterDefaultResourceCreator(str);
  }
}

}  // namespace

CService _svc_Texture("Texture", "Application", 11, &StartTextureService, &StopTextureService, SST_AUTOMATIC,
                      100);

// ---- Declarations ----

namespace {}  // namespace

void mdDeclareTexture() {
  // The guard makes repeated calls harmless, which matters because the declarations of derived
  // classes call this function themselves.
  if (mdIsDeclared(CTexture::md_pdtDataType)) return;
  MD_ENUM("TexFlags", MD_FLAGSET,
          {{TXF_MIPMAPS, "TXF_MIPMAPS", "mipmaps"},
           {TXF_CUBEMAP, "TXF_CUBEMAP", ""},
           {TXF_CONSTANT, "TXF_CONSTANT", "constant"},
           {TXF_RESIDENT, "TXF_RESIDENT", "resident"},
           {TXF_LIGHTMAP, "TXF_LIGHTMAP", ""},
           {TXF_PACKED, "TXF_PACKED", ""},
           {TXF_FASTDXTC, "TXF_FASTDXTC", "fastDXTc"},
           {TXF_DONTPACK, "TXF_DONTPACK", ""},
           {TXF_ACQUIRED, "TXF_ACQUIRED", ""},
           {TXF_MODIFIED, "TXF_MODIFIED", ""},
           {SLONG(TXF_RELEASE), "TXF_RELEASE", ""}});
  MD_ENUM("TexFormat", MD_PLAIN,
          {{TXF_RGB8, "TXF_RGB8", "opaque (32-bit)"},
           {TXF_RGBA8, "TXF_RGBA8", "translucent (32-bit)"},
           {TXF_RGB5, "TXF_RGB5", "opaque (16-bit)"},
           {TXF_RGB5A1, "TXF_RGB5A1", ""},
           {TXF_RGBA4, "TXF_RGBA4", "translucent (16-bit)"},
           {TXF_LA8, "TXF_LA8", "grayscale translucent (16-bit)"},
           {TXF_L8, "TXF_L8", "grayscale opaque (8-bit)"},
           {TXF_RGBc, "TXF_RGBc", "compressed opaque (4-bit)"},
           {TXF_RGBcA, "TXF_RGBcA", "compressed translucent (8-bit)"},
           {TXF_RGBAc, "TXF_RGBAc", "compressed alpha (8-bit)"},
           {TXF_NONE, "TXF_NONE", ""},
           {TXF_A8, "TXF_A8", "alpha only (8-bit)"},
           {TXF_YV12, "TXF_YV12", ""}});
  MD_BEGIN_CLASS(CTexture, "CTexture", 1, "CResource", DTF_ABSTRACT);
  MD_END_CLASS();
  // The service and the function below are global entries found by name and not parts of the
  // class, so each has its own test.
  if (mdFindDataByName("_svc_Texture") == nullptr) {
    MD_SERVICE(_svc_Texture);
  }
  if (mdFindDataByName("texReloadTextures") == nullptr) {
    MD_FUNCTION(texReloadTextures, "void", {}, 0, 0x2, "", reinterpret_cast<void*>(&texReloadTextures));
  }
}

void mdDeclareBaseTexture() {
  if (mdIsDeclared(CBaseTexture::md_pdtDataType)) return;
  mdDeclareTexture();
  // The version is 9, and ConvertOldContent_t brings content of versions 4 to 8 up to it. A change
  // of the content layout needs a higher number here and a branch there.
  MD_BEGIN_CLASS(CBaseTexture, "CBaseTexture", 9, "CTexture", DTF_ABSTRACT);
  MD_MEMBER(tx_pixWidth, "PIX", "Width", "1", 0);
  MD_MEMBER(tx_pixHeight, "PIX", "Height", "2", 0);
  MD_MEMBER(tx_ulFlags, "TexFlags", "Flags", "4", 0);
  MD_MEMBER(tx_txfDefault, "TexFormat", "Format", "6", 0);
  MD_MEMBER(tx_aubContent, "CStaticArray<UBYTE>", "", "18", 0);
  MD_MEMBER(tx_eWrapU, "GfxTexWrap", "U wrapping", "9", 0);
  MD_MEMBER(tx_eWrapV, "GfxTexWrap", "V wrapping", "10", 0);
  MD_MEMBER(tx_colBorder, "COLOR", "Border color", "14", 0);
  // mdRead_t, mdCollect_t and mdCopy call the default operation themselves and add their work
  // around it. The other two hooks work directly on the members.
  MD_HOOK(MD_READ, &CBaseTexture::mdRead_t);
  MD_HOOK(MD_PREWRITE, &CBaseTexture::mdPreWrite);
  MD_HOOK(MD_COLLECT, &CBaseTexture::mdCollect_t);
  MD_HOOK(MD_POSTCHANGE, &CBaseTexture::mdPostChange);
  MD_HOOK(MD_COPY, &CBaseTexture::mdCopy);
  MD_END_CLASS();
}

void mdDeclareStaticTexture() {
  if (mdIsDeclared(CStaticTexture::md_pdtDataType)) return;
  // The base is declared first, because the class declaration below refers to it by name.
  mdDeclareBaseTexture();
  MD_BEGIN_CLASS(CStaticTexture, "CStaticTexture", 1, "CBaseTexture", 0);
  MD_END_CLASS();
}

void mdDeclareTextureUploadTask() {
  if (mdIsDeclared(CTextureUploadTask::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CTextureUploadTask, "CTextureUploadTask", 1, "CResourceTask", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
