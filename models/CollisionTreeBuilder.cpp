// The collision-tree builder.
#include "models/CollisionTreeBuilder.h"

#include <algorithm>
#include <cmath>

namespace DrovaneEngine {

// Builds the node tree that lets queries skip triangles far from them. A growing vector serves as
// both queue and result: each node is visited once, split if that helps, and its two children go
// to the end, which gives the breadth-first order. A second pass copies the nodes out and lays
// their triangle lists end to end in cm_aiTriangles. cm_boxMesh must be set before either function
// runs, since neither computes it and every split is stored relative to it.
void BuildCollisionTree(CCollisionMesh& cm, const std::vector<CCollisionTriangleBox>& atb) {
  const Box3f& boxMesh = cm.cm_boxMesh;
  const FLOAT afMin[3] = {boxMesh.x0, boxMesh.y0, boxMesh.z0};
  const FLOAT afExt[3] = {boxMesh.x1 - boxMesh.x0, boxMesh.y1 - boxMesh.y0, boxMesh.z1 - boxMesh.z0};
  struct CBuildNode {
    CCollisionMeshNode bn_nd;
    FLOAT bn_afMin[3], bn_afMax[3];
    std::vector<INDEX> bn_ai;
  };
  std::vector<CBuildNode> abn(1);
  for (INDEX k = 0; k < 3; k++) {
    abn[0].bn_afMin[k] = afMin[k];
    abn[0].bn_afMax[k] = afMin[k] + afExt[k];
  }
  for (INDEX i = 0; i < INDEX(atb.size()); i++) abn[0].bn_ai.push_back(i);
  size_t ctListed = atb.size();
  for (size_t iNode = 0; iNode < abn.size(); iNode++) {
    // Stops before a child's number could outgrow the 16-bit front index.
    if (INDEX(abn[iNode].bn_ai.size()) <= COLLISION_TREE_LEAF_TRIANGLES || abn.size() + 2 > 65535) continue;
    INDEX iAxis = 0;
    FLOAT fBest = -1.0f;
    for (INDEX k = 0; k < 3; k++) {
      const FLOAT f = abn[iNode].bn_afMax[k] - abn[iNode].bn_afMin[k];
      // Axes on which the mesh box is flat are left out, because its extent is a divisor below. On
      // a tie the lower axis wins.
      if (f > fBest && afExt[k] > 0.0f) {
        fBest = f;
        iAxis = k;
      }
    }
    if (fBest <= 0.0f) continue;
    const FLOAT fMid = (abn[iNode].bn_afMin[iAxis] + abn[iNode].bn_afMax[iAxis]) * 0.5f;
    // With the mesh from 0 to 8 and this node from 4 to 8, the middle 6 becomes 12288. The clamp
    // keeps 16384 from spilling into the axis bits.
    const INDEX iFraction = std::clamp(INDEX(std::lround((fMid - afMin[iAxis]) / afExt[iAxis] * 16384.0f)), INDEX(1),
                                       INDEX(16383));
    // Taken back from the rounded fraction, so triangles are sorted by the same plane that
    // GetSplitPosition later reports.
    const FLOAT fSplit = afMin[iAxis] + FLOAT(iFraction) / 16384.0f * afExt[iAxis];
    std::vector<INDEX> aiBelow, aiAbove;
    for (INDEX iTri : abn[iNode].bn_ai) {
      // A triangle across the plane goes into both lists: with the split at 6, one from 5 to 7 is
      // listed twice, one from 6 to 7 only above.
      if (atb[iTri].tb_afMin[iAxis] < fSplit) aiBelow.push_back(iTri);
      if (atb[iTri].tb_afMax[iAxis] >= fSplit) aiAbove.push_back(iTri);
    }
    const size_t ct = abn[iNode].bn_ai.size();
    if (aiBelow.size() == ct || aiAbove.size() == ct) continue;  // the split separates nothing
    // Duplicates make the total grow, and slice starts have 16 bits. A refused node stays a leaf,
    // while later nodes may still split.
    if (ctListed - ct + aiBelow.size() + aiAbove.size() > size_t(COLLISION_TREE_MAX_TRIANGLES)) continue;
    ctListed += aiBelow.size() + aiAbove.size() - ct;
    CBuildNode bnBelow, bnAbove;
    for (INDEX k = 0; k < 3; k++) {
      bnBelow.bn_afMin[k] = bnAbove.bn_afMin[k] = abn[iNode].bn_afMin[k];
      bnBelow.bn_afMax[k] = bnAbove.bn_afMax[k] = abn[iNode].bn_afMax[k];
    }
    bnBelow.bn_afMax[iAxis] = fSplit;
    bnAbove.bn_afMin[iAxis] = fSplit;
    bnBelow.bn_ai = std::move(aiBelow);
    bnAbove.bn_ai = std::move(aiAbove);
    // Inner nodes end up with an empty slice; their triangles live on in the children.
    abn[iNode].bn_ai.clear();
    abn[iNode].bn_nd.mnd_uwSplitOffset = UWORD((iAxis << CMN_AXISSHIFT) | iFraction);
    abn[iNode].bn_nd.mnd_uwFrontNodeIndex = UWORD(abn.size());
    abn.push_back(std::move(bnBelow));
    abn.push_back(std::move(bnAbove));
  }
  cm.cm_aNodes.New(INDEX(abn.size()));
  cm.cm_aiTriangles.New(INDEX(ctListed));
  INDEX iAt = 0;
  for (size_t iNode = 0; iNode < abn.size(); iNode++) {
    CCollisionMeshNode& nd = cm.cm_aNodes[INDEX(iNode)];
    nd = abn[iNode].bn_nd;
    nd.mnd_iFirstTri = UWORD(iAt);
    nd.mnd_ctTriCount = UWORD(abn[iNode].bn_ai.size());
    for (INDEX iTri : abn[iNode].bn_ai) cm.cm_aiTriangles[iAt++] = iTri;
  }
}

void BuildCollisionTreeFromPositions(CCollisionMesh& cm) {
  const INDEX ctTriangles = cm.GetTriangleCount();
  std::vector<CCollisionTriangleBox> atb(static_cast<size_t>(std::max<INDEX>(ctTriangles, 0)));
  for (INDEX iTri = 0; iTri < ctTriangles; iTri++) {
    ULONG aul[3];
    cm.GetTriangle(iTri, aul);
    CCollisionTriangleBox& tb = atb[size_t(iTri)];
    for (INDEX k = 0; k < 3; k++) {
      tb.tb_afMin[k] = 3e38f;
      tb.tb_afMax[k] = -3e38f;
    }
    for (INDEX j = 0; j < 3; j++) {
      // Indices beyond the own positions are skipped, so they do not widen the box.
      if (aul[j] >= ULONG(cm.cm_avPositions.Count())) continue;
      const Vector3f& v = cm.cm_avPositions[INDEX(aul[j])];
      const FLOAT af[3] = {v.x, v.y, v.z};
      for (INDEX k = 0; k < 3; k++) {
        tb.tb_afMin[k] = std::min(tb.tb_afMin[k], af[k]);
        tb.tb_afMax[k] = std::max(tb.tb_afMax[k], af[k]);
      }
    }
  }
  BuildCollisionTree(cm, atb);
}

}  // namespace DrovaneEngine
