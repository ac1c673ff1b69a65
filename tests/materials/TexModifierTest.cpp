// Wrapping overrides: a modifier answers for the texture it shows, keeps its own wrapping and
// border colour, binds the shown texture's back-end texture with them, and without a texture
// (or shown by itself) reports nothing.
#include "TexTestSupport.h"
#include "materials/ColorTexture.h"

namespace textest {
namespace {

// Adds the modifier's type to what CTexFixture sets up, since the last test writes and reads it
// through its declared metadata.
class TexModifier : public CTexFixture {
 protected:
  void SetUp() override {
    CTexFixture::SetUp();
    // Static because a new fixture object is made for each test, while the declaration must happen
    // once per process.
    static bool bDeclared = false;
    if (!bDeclared) {
      bDeclared = true;
      mdModuleDeclareBeg("Engine");
      mdDeclareTextureModifier();
      mdModuleDeclareEnd();
    }
  }
};

// What a texture answers, in one record to compare.
struct CAnswers {
  PIX w, h;
  BOOL bMipmaps, bAlpha, bCube, bLightMap, bRectangle, bConstant, bResident;
  SLONG slSize;
  ULONG ulFlags;
  TexFormat eFormat;
  INDEX hTexture;
  // Compared by address, not by pixels, so equal records mean that the modifier hands out the
  // shown texture's own buffer.
  const ULONG* pulContent;
  bool operator==(const CAnswers&) const = default;
};
// The values fill CAnswers by position, so a new member needs its getter at the same place here.
CAnswers AnswersOf(CTexture& tx) {
  return {tx.GetWidth(),   tx.GetHeight(),   tx.HasMipmaps(), tx.HasAlpha(),      tx.IsCubeMap(),
          tx.IsLightMap(), tx.IsRectangle(), tx.IsConstant(), tx.IsResident(),    tx.GetSize(),
          tx.GetFlags(),   tx.GetFormat(),   tx.GetHandle(),  tx.GetContent(TRUE)};
}

TEST_F(TexModifier, WithoutATextureItReportsNothingButItsOwnWrapping) {
  Ptr<CTextureModifier> ptxmHeld(new CTextureModifier);
  CTextureModifier& txm = *ptxmHeld;
  const CAnswers an = AnswersOf(txm);
  EXPECT_EQ(an,
            (CAnswers{0, 0, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, 0, 0, TXF_RGBA4, 0, nullptr}));
  // A V wrapping of 0 takes the U value, so both directions end up as GFX_CLAMP.
  txm.SetWrapping(GFX_CLAMP, GfxTexWrap(0));
  EXPECT_EQ(txm.GetWrappingU(), GFX_CLAMP);
  EXPECT_EQ(txm.GetWrappingV(), GFX_CLAMP);
  // There is nothing to reload, yet that counts as success.
  EXPECT_TRUE(txm.Reload(TRUE));
  // Shown by itself it is a modifier without a texture, not an endless forward.
  txm.txm_ptxTexture = &txm;
  EXPECT_EQ(AnswersOf(txm), an);
  // Breaks the self-reference, which would otherwise keep the modifier alive after ptxmHeld is
  // gone.
  txm.txm_ptxTexture = nullptr;
}

TEST_F(TexModifier, ItAnswersForItsTextureExceptWrappingAndBorder) {
  StartDisplayMode();
  // Between them the rows vary size, format and flags, so that a getter answering with a fixed
  // value differs from the texture in some row.
  const struct {
    PIX w, h;
    TexFormat eFormat;
    ULONG ulFlags;
  } acase[] = {{16, 8, TXF_RGBA8, TXF_MIPMAPS | TXF_CONSTANT},
               {12, 4, TXF_RGB8, TXF_RESIDENT},
               {8, 8, TXF_RGBAc, TXF_MIPMAPS | TXF_CUBEMAP}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.eFormat);
    Ptr<CStaticTexture> ptex =
        MakeTexture(c.w, c.h, c.eFormat, c.ulFlags, Pattern(c.w, c.h, (c.ulFlags & TXF_CUBEMAP) ? 6 : 1));
    ptex->SetWrapping(GFX_REPEAT, GFX_REPEAT);
    ptex->SetBorderColor(0xFF00FF00);
    Ptr<CTextureModifier> ptxm(new CTextureModifier);
    ptxm->txm_ptxTexture = ptex.Get();
    ptxm->SetWrapping(GFX_BORDER, GFX_CLAMP);
    ptxm->SetBorderColor(0x80112233);
    EXPECT_EQ(AnswersOf(*ptxm), AnswersOf(*ptex));
    // Two zero handles would also have compared equal above.
    EXPECT_NE(ptxm->GetHandle(), 0);
    GfxTexWrap eU, eV;
    ptxm->GetWrapping(eU, eV);
    EXPECT_EQ(eU, GFX_BORDER);
    EXPECT_EQ(eV, GFX_CLAMP);
    EXPECT_EQ(ptxm->GetBorderColor(), 0x80112233u);
    // The shown texture keeps its own.
    EXPECT_EQ(ptex->GetWrappingU(), GFX_REPEAT);
    EXPECT_EQ(ptex->GetBorderColor(), 0xFF00FF00u);
    // Neither uploads nor unbinding reach the shown texture.
    const INDEX h = ptex->GetHandle();
    ptxm->Unbind();
    ptxm->Upload();
    // Reads the member directly, so that nothing GetHandle might do on demand can hide a lost
    // handle.
    EXPECT_EQ(ptex->tx_hTexture, h);
  }
}

TEST_F(TexModifier, BindingBindsItsTexturesHandleWithItsOwnWrappingAndBorderColour) {
  StartDisplayMode();
  // Fixes the global filtering settings, because the exact filtering call is part of the list
  // expected below.
  tex_iAnisotropy = 1;
  tex_fLODBias = 0.0f;
  tex_iFiltering = 22;
  _texUpdateFiltering();
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16));
  Ptr<CTextureModifier> ptxm(new CTextureModifier);
  ptxm->txm_ptxTexture = ptex.Get();
  ptxm->SetWrapping(GFX_BORDER, GFX_CLAMP);
  ptxm->SetBorderColor(0x12345678);
  // Fetched before the calls are cleared, which keeps any upload it causes out of the expected
  // list.
  const INDEX h = ptex->GetHandle();
  rgfxClearCalls();
  gfuCurrentTexture(1, ptxm.Get(), TBT_DEFAULT);
  // The whole list is compared, so an extra or reordered call fails too. Here 82 is GFX_BORDER for
  // U, 81 is GFX_CLAMP for V and again in the third place, and 305419896 is 0x12345678 in decimal.
  EXPECT_EQ(rgfxCallTexts(),
            (std::vector<std::string>{
                "_gfxBindTexture(1, " + std::to_string(h) + ")", "_gfxTextureWrapping(1, 82, 81, 81)",
                "_gfxTextureFiltering(1, 211, 1, 0)", "_gfxTextureBorderColor(1, 305419896)"}));
  // The texture itself binds with its own wrapping.
  rgfxClearCalls();
  gfuCurrentTexture(1, ptex.Get(), TBT_DEFAULT);
  // One wrapping call and no border colour call: with GFX_REPEAT in both directions no border is
  // sent.
  EXPECT_EQ(rgfxCallTexts({"_gfxTextureWrapping", "_gfxTextureBorderColor"}),
            std::vector<std::string>{"_gfxTextureWrapping(1, 80, 80, 80)"});
  // Without a texture it binds no texture.
  ptxm->txm_ptxTexture = nullptr;
  rgfxClearCalls();
  gfuCurrentTexture(1, ptxm.Get(), TBT_DEFAULT);
  EXPECT_EQ(rgfxCallTexts({"_gfxBindTexture"}), std::vector<std::string>{"_gfxBindTexture(1, 0)"});
}

TEST_F(TexModifier, ItsMembersAreWrittenAndReadInBothForms) {
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text form" : "binary form");
    Ptr<CTextureModifier> ptxmHeld(new CTextureModifier);
    CTextureModifier& txm = *ptxmHeld;
    // Different values for U and V, so that swapping them on the way would show.
    txm.SetWrapping(GFX_CLAMP, GFX_BORDER);
    txm.SetBorderColor(0xCAFEF00D);
    CStaticStackArray<CResourceEntry> ae;
    ae.Push().re_mpObject = CMetaPointer(txm.mdGetDataType(), &txm);
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, ae, bText);
    // Writing leaves the stream at its end, so reading has to start from the beginning again.
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aeRead;
    mdReadResourceEntries_t(strm, aeRead);
    ASSERT_EQ(aeRead.Count(), 1);
    // The dynamic_cast gives null if the entry came back as some other type, which the next check
    // catches.
    CTextureModifier* ptxm =
        dynamic_cast<CTextureModifier*>(static_cast<CObject*>(aeRead[0].re_mpObject.mp_pObject));
    ASSERT_NE(ptxm, nullptr);
    EXPECT_EQ(ptxm->GetWrappingU(), GFX_CLAMP);
    EXPECT_EQ(ptxm->GetWrappingV(), GFX_BORDER);
    EXPECT_EQ(ptxm->GetBorderColor(), 0xCAFEF00Du);
    EXPECT_EQ(ptxm->txm_ptxTexture.Get(), nullptr);
    // No Ptr holds the object that was read, so it is deleted through its entry, and ptxm must not
    // be used after this.
    mdDelete(aeRead[0].re_mpObject);
  }
}

}  // namespace
}  // namespace textest
