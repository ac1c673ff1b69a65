// Particle batches: particles collected as quads of four vertices (positions, texture
// coordinates, colours) and drawn through a shader as one batch.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CShader;
class CShaderArgs;
class CShaderPreset;

// Begins a batch: no vertices, the one default texture part (0, 0)-(1, 1), squares' layout.
void prtStartParticles();
// Makes the caller's texture parts current; the caller keeps them alive until the render.
void prtPrepareTextureParts(CStaticStackArray<Box2f>& aboxParts);
// Stores a part in the current texture parts; an index beyond them grows them (the new parts
// in between hold the whole texture until set). A negative index is a guard breach.
void prtSetTexturePart(INDEX iPart, const Box2f& boxPart);
// A square around a centre: four vertices at the centre with the extra value as fourth
// component, the corner offsets (+/- size / 2) in the third and fourth texture components.
// Refused with a guard breach in a batch of lines and quads.
void prtAddParticleSquare(const Vector3f& vCenter, FLOAT fSize, FLOAT fExtra, INDEX iPart, COLOR col);
// A line widened along the fixed diagonal (-1, +1) in x and y; a quad of four given corners.
// Both are refused with a guard breach in a batch of squares.
void prtAddParticleLine(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fWidth, INDEX iPart, COLOR col);
void prtAddParticleQuad(const Vector3f* avCorners, INDEX iPart, COLOR col);
// Draws the batch with the shader and its arguments (nothing while gfx_bRenderParticles is
// off or the batch is empty). The batch stays until the next start.
void prtRenderParticles(CShader* psh, CShaderArgs* pshaArgs);

// The batch as it stands, for tests and tools.
INDEX prtGetVertexCount();
INDEX prtGetPositionComponents();  // 4 for squares, 3 for lines and quads
INDEX prtGetTexCoordComponents();  // 4 for squares, 2 for lines and quads
const FLOAT* prtGetPositions();
const FLOAT* prtGetTexCoords();
const COLOR* prtGetColors();
INDEX prtGetTexturePartCount();
// The particle material (null before the first start).
CShaderPreset* prtGetMaterial();

}  // namespace DrovaneEngine
