// The graphics settings under module "Engine", the console reports gfxInfo and texInfo, the
// texture filter and quality names, the resolution lists per API and adapter, and the gamma ramp.
#pragma once

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// ---- Settings (declared in this order by mdDeclareGfxSettings) ----
// Some are defined where the layer uses them (graphics/Graphics.h, graphics/Occlusion.h).
extern INDEX gfx_iAPI;  // a GfxAPI value; 3 (software) on this platform, which has no Direct3D
extern BOOL gfx_bFullScreen;
extern PIX gfx_pixResWidth;
extern PIX gfx_pixResHeight;
extern INDEX gfx_iRefreshRate;
extern BOOL gfx_bMaximized;
extern PIX gfx_pixWinWidth;
extern PIX gfx_pixWinHeight;
extern PIX gfx_pixWinPosX;
extern PIX gfx_pixWinPosY;
extern INDEX tex_iFiltering;
extern INDEX tex_iAnisotropy;
extern FLOAT tex_fLODBias;
extern INDEX tex_iQuality;
extern INDEX lmp_iQuality;
extern INDEX tex_iMaxSize;
extern INDEX lmp_iMaxSize;
extern INDEX tex_iBaseMip;
extern INDEX lmp_iBaseMip;
extern BOOL lmp_bAllowAnisotropy;
extern INDEX tex_iReportAnomalies;
extern FLOAT tex_fLowCoverageThreshold;
extern BOOL tex_bColorizeMipmaps;
extern INDEX lmp_iRenderingMode;
extern UBYTE gfx_ubAllowTextureUnits;
extern BOOL gfx_bNoAlphaTesting;
extern BOOL gfx_bNoAlphaBlending;
extern BOOL gfx_bOutputGPUPrograms;
extern BOOL gfx_bNoStaticGeometry;
extern INDEX gfx_iWaitVSyncs;
extern BOOL ogl_bForcePixelProgramPartialPrecision;
extern BOOL d3d_bReferenceRasterizer;
extern INDEX d3d_iRenderingDevice;
extern BOOL d3d_bNoHardwareVertexProcessing;
extern BOOL d3d_bForcePixelProgramPartialPrecision;
extern INDEX d3d_ctCommonVertexBuffers;
extern INDEX d3d_iCommonVertexBuffersSize;
extern BOOL efx_bFog;
extern INDEX efx_iLensFlareQuality;
extern BOOL gfx_bRenderParticles;

// gfxInfo stops after the adapter's strings (and prints nothing without an API) while set.
extern BOOL _gfx_bShortInfo;

// Capability bits the reports read, beside those of graphics/GfxBackEnd.h.
constexpr ULONG GFXF_HWVERTEXPROCESSING = 0x10000;    // Direct3D: vertex processing in hardware
constexpr ULONG GFXF_D3DSTATICGEOMETRY = 0x20000;     // Direct3D keeps static geometry in video memory
constexpr ULONG GFXF_OGLSTATICGEOMETRY = 0x80000;     // OpenGL keeps static geometry in video memory
constexpr ULONG GFXF_OGLPARTIALPRECISION = 0x100000;  // OpenGL pixel programs may run at partial precision
constexpr ULONG GFXF_S3TC = 0x400000;                 // OpenGL compression is S3TC

// Names of the texture filters, indexed by GfxTexFilter minus 200.
extern const char* const gfx_astrTexFilters[12];
// "Optimal", "16-bits", "32-bits", "Compressed"; "Unknown" for any other quality.
const char* gfxGetTextureQualityName(INDEX iQuality);

// The display resolutions of an adapter (API -1: the current API; adapter 0: the current
// adapter). An adapter without resolutions, an API outside 0..4, an adapter outside 0..3 or no
// current adapter give the built-in 640 x 480, 800 x 600 and 1024 x 768 with a count of 3.
CResolution* gfuListResolutions(INDEX& ctResolutions, INDEX iAPI, INDEX iAdapter);

// Fills a ramp of 768 entries: 256 red, 256 green, 256 blue.
void gfuGenerateGammaRampTable(FLOAT fGamma, FLOAT fBrightness, FLOAT fContrast, FLOAT fRedBias,
                               FLOAT fGreenBias, FLOAT fBlueBias, INDEX iLevels, UWORD* puwTable);
// Console reports.
void gfxInfo();
void texInfo();

}  // namespace DrovaneEngine
