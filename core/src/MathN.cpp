// Matrices and vectors of run-time size and their 3D accessors.
#include "Core/MathN.h"

#include <algorithm>

#include "Core/Console.h"

namespace DrovaneEngine {

namespace {
// Where out-of-range accesses land: per thread, so that a faulty caller races with nobody.
FLOAT& Scratch() {
  static thread_local FLOAT _fScratch;
  // Cleared on each call, so a value stored through an earlier reference never shows up in a later
  // out-of-range read. Two references held by one thread name the same FLOAT.
  _fScratch = 0.0f;
  return _fScratch;
}

// Grows the storage only when the new size does not fit; shrinking keeps the capacity.
void Fit(std::vector<FLOAT>& af, size_t ctNeeded) {
  if (ctNeeded > af.capacity()) {
    std::vector<FLOAT> afNew;
    afNew.reserve(ctNeeded);
    // The old elements are dropped, not copied, so the resize below starts from an empty vector
    // and fills it with zeros.
    af.swap(afNew);
  }
  // Without a swap, elements below both the old and new size keep their values in flat order, so
  // callers that need zeros must call Zero.
  af.resize(ctNeeded);
}
}  // namespace

FLOAT& CMatrix::OutOfRange() {
  corLogGuardBreach();
  return Scratch();
}

FLOAT& CVector::OutOfRange() {
  corLogGuardBreach();
  return Scratch();
}

void CMatrix::SetSize(INDEX ctRows, INDEX ctColumns) {
  // Negative counts become 0 before the casts below, which would otherwise turn them into huge
  // sizes.
  mat_ctRows = std::max<INDEX>(ctRows, 0);
  mat_ctColumns = std::max<INDEX>(ctColumns, 0);
  Fit(mat_afElements, size_t(mat_ctRows) * size_t(mat_ctColumns));
}

void CMatrix::Zero() { std::fill(mat_afElements.begin(), mat_afElements.end(), 0.0f); }

void CVector::SetSize(INDEX ctElements) {
  vec_ctElements = std::max<INDEX>(ctElements, 0);
  Fit(vec_afElements, size_t(vec_ctElements));
}

void CVector::Zero() { std::fill(vec_afElements.begin(), vec_afElements.end(), 0.0f); }

Vector3f mthGetV3f(const CVector& v, INDEX i) {
  // Three elements are needed: with a count of 5 the last valid i is 2, and with 2 the bound is
  // -1, so every i fails.
  if (i < 0 || i > v.Count() - 3) {
    corLogGuardBreach();
    return {0.0f, 0.0f, 0.0f};
  }
  return {v[i], v[i + 1], v[i + 2]};
}

void mthSetV3f(CVector& v, INDEX i, const Vector3f& v3) {
  if (i < 0 || i > v.Count() - 3) {
    corLogGuardBreach();
    return;
  }
  v[i] = v3.x, v[i + 1] = v3.y, v[i + 2] = v3.z;
}

void mthSetRowV3f(CMatrix& m, INDEX iRow, INDEX iColumn, const Vector3f& v3) {
  // The two end columns passing covers the middle one, and testing before writing means a rejected
  // call changes nothing.
  if (!m.IsInside(iRow, iColumn) || !m.IsInside(iRow, iColumn + 2)) {
    corLogGuardBreach();
    return;
  }
  m(iRow, iColumn) = v3.x, m(iRow, iColumn + 1) = v3.y, m(iRow, iColumn + 2) = v3.z;
}

void mthSetSubMatrix(CMatrix& m, INDEX iRow, INDEX iColumn, const Matrix33f& m33) {
  // Opposite corners inside the matrix imply all nine cells are.
  if (!m.IsInside(iRow, iColumn) || !m.IsInside(iRow + 2, iColumn + 2)) {
    corLogGuardBreach();
    return;
  }
  m(iRow, iColumn) = m33.m00, m(iRow, iColumn + 1) = m33.m01, m(iRow, iColumn + 2) = m33.m02;
  m(iRow + 1, iColumn) = m33.m10, m(iRow + 1, iColumn + 1) = m33.m11, m(iRow + 1, iColumn + 2) = m33.m12;
  m(iRow + 2, iColumn) = m33.m20, m(iRow + 2, iColumn + 1) = m33.m21, m(iRow + 2, iColumn + 2) = m33.m22;
}

QuatVect mthGetQuatVectFromMatrixRow(const CMatrix& m, INDEX iRow) {
  if (!m.IsInside(iRow, 6)) {
    corLogGuardBreach();
    return QuatVect::Identity();
  }
  // Columns 0 to 2 hold the vector and 3 to 6 the quaternion as x, y, z, w, though QuatVect takes
  // the quaternion first.
  return {{m(iRow, 3), m(iRow, 4), m(iRow, 5), m(iRow, 6)}, {m(iRow, 0), m(iRow, 1), m(iRow, 2)}};
}

void mthSetQuatVectToMatrixRow(CMatrix& m, INDEX iRow, const QuatVect& qv) {
  if (!m.IsInside(iRow, 6)) {
    corLogGuardBreach();
    return;
  }
  // Must keep the column order that mthGetQuatVectFromMatrixRow reads.
  m(iRow, 0) = qv.v.x, m(iRow, 1) = qv.v.y, m(iRow, 2) = qv.v.z;
  m(iRow, 3) = qv.q.x, m(iRow, 4) = qv.q.y, m(iRow, 5) = qv.q.z, m(iRow, 6) = qv.q.w;
}

}  // namespace DrovaneEngine
