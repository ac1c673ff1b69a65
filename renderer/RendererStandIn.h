// The scene renderer's fills of lower folders' hook records (renderer/RendererStandIn.cpp);
// nothing here is called by name. The bakers' height passes draw a world of their own
// (renderer/lighting/HeightFieldWorld.h).
#pragma once
