// Channels side by side in vector registers, for the expansion kernels built once per vector level
// (translation-matrix application and rotation): the vector types of each width and a pack of R
// registers of one width.  Each kernel is an always-inline template on a level's record
// (runtime/qov_simd_dispatch.h), so that every working value has a register of the level's width:
// a 64-byte vector on a machine without AVX-512 would live in stack slots.  Internal to expansion/.
#ifndef QOV_LANES_H
#define QOV_LANES_H

#include "runtime/qov_simd_dispatch.h"

// W doubles side by side: plain doubles read through these unaligned, aliasing vector types (named
// through a traits record, since a template argument would drop their attributes).
template <int W>
struct lanes_of;
template <>
struct lanes_of<1> {
  typedef double type;
};
template <>
struct lanes_of<2> {
  typedef double type __attribute__((vector_size(16), aligned(8), may_alias));
};
template <>
struct lanes_of<4> {
  typedef double type __attribute__((vector_size(32), aligned(8), may_alias));
};
template <>
struct lanes_of<8> {
  typedef double type __attribute__((vector_size(64), aligned(8), may_alias));
};

// C channels side by side at level Lv: R registers of `width` lanes (one narrower register when C
// is below the level's width).  Every operation walks the registers in order, each lane on its own.
template <class Lv, int C>
struct lane_pack {
  enum { width = C < Lv::lanes ? C : Lv::lanes, R = C / width };
  typedef typename lanes_of<width>::type V;
  V v[R];

  static QOV_INLINE lane_pack load(const double *p)
  {
    lane_pack x;
#pragma GCC unroll 8
    for (int r = 0; r < R; r++) x.v[r] = *reinterpret_cast<const V *>(p + r * width);
    return x;
  }
  QOV_INLINE void store(double *p) const
  {
#pragma GCC unroll 8
    for (int r = 0; r < R; r++) *reinterpret_cast<V *>(p + r * width) = v[r];
  }
  QOV_INLINE void zero()
  {
#pragma GCC unroll 8
    for (int r = 0; r < R; r++) v[r] = V{};
  }
  // this += t x, the product rounded, then the sum (the kernels' files are built without contraction
  // into fused multiply-adds, so that every level gives the same bits).
  QOV_INLINE void madd(double t, const lane_pack &x)
  {
#pragma GCC unroll 8
    for (int r = 0; r < R; r++) v[r] += t * x.v[r];
  }
  // Lane I (a constant).
  template <int I>
  QOV_INLINE double lane() const
  {
    if constexpr (width == 1) return v[I];
    else return v[I / width][I % width];
  }
};

#endif
