// Texture resources: the abstract texture, the base texture that owns its picture (content
// layouts, preparation, upload, residency, reading and writing of "*.tex" files), the static
// texture, the registry of all textures, the size functions, the texture service's binding,
// filtering and display-mode calls, TGA pictures and DXT blocks. Engine-wide: it includes only
// Core and the back-end interface, so the graphics core can hold and bind textures.
#pragma once

#include "Core/Containers.h"
#include "Core/Loader.h"
#include "Core/Resource.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

class CMetaFrame;

// Flags of a texture (TexFlags). Callers of Prepare may pass only TXF_PREPARE_MASK.
constexpr ULONG TXF_MIPMAPS = 0x1;
constexpr ULONG TXF_CUBEMAP = 0x2;
constexpr ULONG TXF_CONSTANT = 0x4;
constexpr ULONG TXF_RESIDENT = 0x8;
constexpr ULONG TXF_LIGHTMAP = 0x10;
constexpr ULONG TXF_PACKED = 0x20;
constexpr ULONG TXF_FASTDXTC = 0x40;
constexpr ULONG TXF_DONTPACK = 0x10000000;
constexpr ULONG TXF_ACQUIRED = 0x20000000;
constexpr ULONG TXF_MODIFIED = 0x40000000;
constexpr ULONG TXF_RELEASE = 0x80000000;
constexpr ULONG TXF_PREPARE_MASK = 0x4F;
// The largest side a texture may have: every size of its chain then fits 64-bit arithmetic and
// the mip offsets of 16 levels reach 1 x 1.
constexpr PIX TEX_MAX_SIDE = 32768;

// The picture's format.
enum TexFormat : SLONG {
  TXF_RGB8 = 0,
  TXF_RGBA8 = 1,
  TXF_RGB5 = 2,
  TXF_RGB5A1 = 3,
  TXF_RGBA4 = 4,
  TXF_LA8 = 5,
  TXF_L8 = 6,
  TXF_RGBc = 7,
  TXF_RGBcA = 8,
  TXF_RGBAc = 9,
  TXF_NONE = 10,
  TXF_A8 = 11,
  TXF_YV12 = 12,
};
constexpr SLONG TEX_TXF_MIN = 0;
constexpr SLONG TEX_TXF_MAX = 12;

// How the caller uses a bound texture; picks the substitute of the debugging views.
enum TexBindType : SLONG {
  TBT_DEFAULT = 0,
  TBT_GRAY = 1,
  TBT_BLACK = 2,
  TBT_WHITE = 3,
  TBT_TRANSLUCENT = 4,
  TBT_NORMAL = 5,
  TBT_CUBEMAP = 6,
};

// Format facts: compressed (DXT), with alpha, the storage form of the content (0 for none),
// and the back-end format that a quality row (0..3) chooses.
BOOL texIsCompressed(TexFormat eFormat);
BOOL texHasAlpha(TexFormat eFormat);
GfxColorFormat texStorageFormat(TexFormat eFormat);
GfxColorFormat texQualityFormat(INDEX iQuality, TexFormat eFormat);
// The texture format of a back-end format (for adopted back-end textures).
TexFormat texFromGfxFormat(GfxColorFormat eFormat);

// Summed byte size of the first ctLevels levels (sides below 1 count as 1; each level halves).
SQUAD texGetMipmapOffset(SLONG ctLevels, PIX pixWidth, PIX pixHeight, PIX pixDepth, GfxColorFormat eFormat);
// The whole chain with mipmaps, else level 0; times 6 for a cube map.
SQUAD texCalcSize(PIX pixWidth, PIX pixHeight, PIX pixDepth, BOOL bMipmaps, BOOL bCubeMap,
                  GfxColorFormat eFormat);
// How many times the picture must be halved to fit the pixel and side limits; limits below 1
// count as 1.
SLONG texClampSize(SLONG slMaxPixels, PIX pixMaxSide, PIX pixWidth, PIX pixHeight, PIX pixMinSide);
// Tints every level but level 0 of each face by its size (uncompressed pixels or DXT blocks).
void texColorizeMipmaps(UBYTE* pubSrc, UBYTE* pubDst, PIX pixWidth, PIX pixHeight, BOOL bCubeMap,
                        GfxColorFormat eFormat);

// The texture resource that everything drawn with a picture refers to.
class CTexture : public CResource {
  MD_DECLARE_CLASS(CTexture)
 public:
  CTexture();
  CTexture(const CTexture& tex);
  CTexture& operator=(const CTexture&) { return *this; }
  ~CTexture() override;

  virtual PIX GetWidth() = 0;
  virtual PIX GetHeight() = 0;
  virtual BOOL HasMipmaps() = 0;
  virtual BOOL HasAlpha() = 0;
  virtual BOOL IsCubeMap() = 0;
  virtual BOOL IsLightMap() = 0;
  virtual BOOL IsRectangle() = 0;
  virtual BOOL IsConstant() = 0;
  virtual BOOL IsResident() = 0;
  virtual SLONG GetSize() = 0;
  virtual ULONG GetFlags() = 0;
  virtual TexFormat GetFormat() = 0;
  virtual GfxTexWrap GetWrappingU() = 0;
  virtual GfxTexWrap GetWrappingV() = 0;
  virtual void GetWrapping(GfxTexWrap& eU, GfxTexWrap& eV) = 0;
  virtual COLOR GetBorderColor() = 0;
  virtual void SetBorderColor(COLOR col) = 0;
  virtual void SetWrappingU(GfxTexWrap e) = 0;
  virtual void SetWrappingV(GfxTexWrap e) = 0;
  virtual void SetWrapping(GfxTexWrap eU, GfxTexWrap eV) = 0;
  // The back-end texture, uploading on demand; 0 when there is none.
  virtual INDEX GetHandle() = 0;
  // The resident 32-bit chain of every face.
  virtual ULONG* GetContent(BOOL bReadOnly) = 0;
  virtual void Upload() {}
  virtual BOOL Reload(BOOL /*bForce*/) { return TRUE; }
  virtual void Unbind() {}

  CString GetSimpleInfo() override;
  CStockDumpInfo GetSimpleInfoCSV() override;
  void GetShellOpenPaths(CString& strFirst, CString& strPaths) override;

  BOOL tx_bListed = FALSE;  // in gfu_atxTextures (a texture made on a loader thread joins later)
};

// Every texture; order is not kept.
extern CDynamicContainer<CTexture> gfu_atxTextures;

// The texture that owns its picture.
class CBaseTexture : public CTexture {
  MD_DECLARE_CLASS(CBaseTexture)
 public:
  CBaseTexture() = default;
  // Textures are copied through mdCopy; a plain copy takes the declared members only.
  CBaseTexture(const CBaseTexture& tex);
  CBaseTexture& operator=(const CBaseTexture&) = delete;
  ~CBaseTexture() override;

  PIX GetWidth() override { return tx_pixWidth; }
  PIX GetHeight() override { return tx_pixHeight; }
  BOOL HasMipmaps() override { return (tx_ulFlags & TXF_MIPMAPS) != 0; }
  BOOL HasAlpha() override { return texHasAlpha(tx_txfDefault); }
  BOOL IsCubeMap() override { return (tx_ulFlags & TXF_CUBEMAP) != 0; }
  BOOL IsLightMap() override { return (tx_ulFlags & TXF_LIGHTMAP) != 0; }
  BOOL IsRectangle() override;
  BOOL IsConstant() override { return (tx_ulFlags & TXF_CONSTANT) != 0; }
  BOOL IsResident() override { return (tx_ulFlags & TXF_RESIDENT) != 0; }
  BOOL IsCompressed() { return texIsCompressed(tx_txfDefault); }
  SLONG GetSize() override;
  ULONG GetFlags() override { return tx_ulFlags; }
  TexFormat GetFormat() override { return tx_txfDefault; }
  GfxTexWrap GetWrappingU() override { return tx_eWrapU; }
  GfxTexWrap GetWrappingV() override { return tx_eWrapV; }
  void GetWrapping(GfxTexWrap& eU, GfxTexWrap& eV) override {
    eU = tx_eWrapU;
    eV = tx_eWrapV;
  }
  COLOR GetBorderColor() override { return tx_colBorder; }
  void SetBorderColor(COLOR col) override { tx_colBorder = col; }
  void SetWrappingU(GfxTexWrap e) override { tx_eWrapU = e; }
  void SetWrappingV(GfxTexWrap e) override { tx_eWrapV = e; }
  void SetWrapping(GfxTexWrap eU, GfxTexWrap eV) override {
    tx_eWrapU = eU;
    tx_eWrapV = eV != 0 ? eV : eU;
  }
  INDEX GetHandle() override;
  ULONG* GetContent(BOOL bReadOnly) override;
  void Upload() override;
  BOOL Reload(BOOL bForce) override;
  void Unbind() override;
  void Finalize(EPlatform ePlatform, const char* strFileName) override;

  // Begins a new picture (no content yet).
  void Prepare(PIX pixWidth, PIX pixHeight, TexFormat eFormat, ULONG ulFlags);
  // Level 0 of each face (or, with TXF_MODIFIED, the resident layout) as 32-bit pixels.
  void SetContent(const ULONG* pulPixels);
  // Builds the unpacked content from level 0 of each face, leaving the resident copy alone;
  // FALSE (no content) when the shape cannot hold a picture.
  BOOL BuildContent(const ULONG* pulLevel0);
  // Builds the resident copy from the content.
  void MakeResident();
  // Adopts a back-end texture made by someone else.
  void Acquire(INDEX hTexture);
  virtual void Clear();

  // Meta-data hooks.
  void mdRead_t(CMetaFrame& mf);
  void mdPreWrite();
  void mdCollect_t(CMetaFrame& mf);
  BOOL mdPostChange(CMetaPointer mpMember);
  void mdCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags);

  // Faces: 6 for a cube map, else 1.
  INDEX GetFaceCount() const { return (tx_ulFlags & TXF_CUBEMAP) ? 6 : 1; }
  // Bytes of one face's chain in the storage form, of the unpacked content (every face) and of
  // the resident copy; 0 (or -1 for an impossible shape) when the shape has none.
  SQUAD GetChainBytes() const;
  SQUAD GetUnpackedBytes() const;
  SQUAD GetResidentBytes() const;
  // Bytes of what packing compresses: the whole content for DXT, else level 0 of each face at
  // 3 or 4 bytes a pixel.
  SQUAD GetPackSourceBytes() const;
  // Empty when the size, format and cube flag make a picture that can be held; else why not.
  CString CheckShape() const;
  // Unpacks packed content into a new buffer of GetUnpackedBytes() (memMAlloc); null when the
  // stream does not inflate to exactly the expected length.
  UBYTE* UnpackContent() const;
  // Packs unpacked content in place; FALSE when it cannot.
  BOOL PackContent();
  // Brings content stored under an older version to the current form; throws on a damaged one.
  void ConvertOldContent_t(INDEX iVersion, const char* strFileName);
  // Throws a CFileException naming the file when the content does not fit its shape.
  void CheckContent_t(const char* strFileName) const;

  // Declared members.
  PIX tx_pixWidth = 0;
  PIX tx_pixHeight = 0;
  ULONG tx_ulFlags = 0;  // TexFlags
  TexFormat tx_txfDefault = TXF_RGBA8;
  CStaticArray<UBYTE> tx_aubContent;
  GfxTexWrap tx_eWrapU = GFX_REPEAT;
  GfxTexWrap tx_eWrapV = GFX_REPEAT;
  COLOR tx_colBorder = 0;
  // Run-time fields.
  INDEX tx_hTexture = 0;               // back-end texture; 0 while not uploaded
  ULONG* tx_pulResident = nullptr;     // owned (memMAlloc); the 32-bit chain of every face
  SLONG tx_slContentOffset = -1;       // where this object's data began in its file; -1 none
  INDEX tx_iReadVersion = 9;           // declared version of the data last read
  SLONG tx_slStoredContentBytes = -1;  // the content's byte count as stored in the file
};

// The plain concrete texture of "*.tex" files and TGA pictures.
class CStaticTexture : public CBaseTexture {
  MD_DECLARE_CLASS(CStaticTexture)
 public:
  CStaticTexture() = default;
};

// Runs after a texture has loaded: builds the resident copy or uploads.
class CTextureUploadTask : public CResourceTask {
  MD_DECLARE_CLASS(CTextureUploadTask)
 public:
  void OnExecute(CResource* pres) override;
};
void texAddTextureUploadTask(CBaseTexture* ptex);

// ---- The texture service ----
class CService;
// Application level 11: browse information and the default texture.
extern CService _svc_Texture;
// Normalises tex_iFiltering, tex_iAnisotropy and tex_fLODBias and updates the current filter;
// returns the filter minus 200.
SLONG _texUpdateFiltering();
GfxTexFilter texGetCurrentFilter();
// Written by the scene renderer when it prepares a frame: the debugging views substitute.
extern BOOL _tex_bSubstituteTextures;
// Binds a texture to a unit for drawing; a null texture does nothing.
void gfuCurrentTexture(INDEX iUnit, CTexture* ptex, TexBindType eBind);
// Around display-mode changes: unbind all, re-upload all (with a progress bar for many).
void texShutdownTextures();
void texStartupTextures();
void texReloadTextures();
// The six face names of a cube texture, in GfxCubeFace order.
void txuMakeCubeFileNames(const char* strFileName, CString astrFaces[6]);
// The built-in 32 x 32 texture; registered as the default resource of the texture classes.
CResource* texCreateDefaultTexture(IDENT idClass = IDENT());
// The light-map resolution colour of view 2.
COLOR texResolutionColor(PIX pixWidth, PIX pixHeight);

// ---- TGA pictures ----
// A new memMAlloc'ed 32-bit bitmap (rows top to bottom); throws CFileException naming the file.
ULONG* bmpLoadTGA_t(const char* strFileName, PIX& pixWidth, PIX& pixHeight, BOOL& bAlpha);
// The same from bytes already in memory.
ULONG* bmpDecodeTGA_t(const UBYTE* pubFile, SQUAD sqBytes, const char* strFileName, PIX& pixWidth,
                      PIX& pixHeight, BOOL& bAlpha);
// Creates and registers the resource file type of "*.tga" pictures.
void texRegisterTGAFileType();
extern BOOL tga_bReportLoadingToTexture;

}  // namespace DrovaneEngine
