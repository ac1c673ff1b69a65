// Matrices and vectors of run-time size for the physics solver, and their 3D accessors.
#pragma once

#include <vector>

#include "Core/Math.h"

namespace DrovaneEngine {

// A row-major matrix of FLOATs. Storage is kept when the size shrinks, so a solver that sets
// the same or a smaller size every step allocates nothing after the first.
class CMatrix {
 public:
  CMatrix() = default;
  CMatrix(INDEX ctRows, INDEX ctColumns) { SetSize(ctRows, ctColumns); }

  // The elements' values after a change of size are unspecified; Zero() clears them. Negative
  // sizes count as 0.
  void SetSize(INDEX ctRows, INDEX ctColumns);
  void Zero();
  INDEX GetRows() const { return mat_ctRows; }
  INDEX GetColumns() const { return mat_ctColumns; }

  // An index out of range reports a guard breach and reaches a scratch element instead.
  FLOAT& operator()(INDEX iRow, INDEX iColumn) {
    if (IsInside(iRow, iColumn))
      return mat_afElements[size_t(iRow) * size_t(mat_ctColumns) + size_t(iColumn)];
    return OutOfRange();
  }
  FLOAT operator()(INDEX iRow, INDEX iColumn) const {
    if (IsInside(iRow, iColumn))
      return mat_afElements[size_t(iRow) * size_t(mat_ctColumns) + size_t(iColumn)];
    return OutOfRange();
  }
  bool IsInside(INDEX iRow, INDEX iColumn) const {
    return ULONG(iRow) < ULONG(mat_ctRows) && ULONG(iColumn) < ULONG(mat_ctColumns);
  }

 private:
  static FLOAT& OutOfRange();

  INDEX mat_ctRows = 0;
  INDEX mat_ctColumns = 0;
  std::vector<FLOAT> mat_afElements;  // rows × columns, row by row; capacity only grows
};

// A vector of FLOATs, with the same storage rule as CMatrix.
class CVector {
 public:
  CVector() = default;
  explicit CVector(INDEX ctElements) { SetSize(ctElements); }

  void SetSize(INDEX ctElements);
  void Zero();
  INDEX Count() const { return vec_ctElements; }

  FLOAT& operator[](INDEX i) {
    if (ULONG(i) < ULONG(vec_ctElements)) return vec_afElements[size_t(i)];
    return OutOfRange();
  }
  FLOAT operator[](INDEX i) const {
    if (ULONG(i) < ULONG(vec_ctElements)) return vec_afElements[size_t(i)];
    return OutOfRange();
  }

 private:
  static FLOAT& OutOfRange();

  INDEX vec_ctElements = 0;
  std::vector<FLOAT> vec_afElements;
};

// Elements i, i + 1, i + 2 as a 3D vector. Out of range: a guard breach, and zero or no change.
Vector3f mthGetV3f(const CVector& v, INDEX i);
void mthSetV3f(CVector& v, INDEX i, const Vector3f& v3);
// Elements (row, col), (row, col + 1), (row, col + 2).
void mthSetRowV3f(CMatrix& m, INDEX iRow, INDEX iColumn, const Vector3f& v3);
// The 3x3 block whose top-left element is (row, col).
void mthSetSubMatrix(CMatrix& m, INDEX iRow, INDEX iColumn, const Matrix33f& m33);
// A placement in one row of seven columns: vx, vy, vz, qx, qy, qz, qw.
QuatVect mthGetQuatVectFromMatrixRow(const CMatrix& m, INDEX iRow);
void mthSetQuatVectToMatrixRow(CMatrix& m, INDEX iRow, const QuatVect& qv);

}  // namespace DrovaneEngine
