// The widest vectors this processor runs, for kernels compiled both for baseline x86-64 and for
// AVX2 and chosen once at run time: the wheel runs on any x86-64, and every such pair of kernels
// gives the same bits at either width.
#pragma once

namespace tvx {

enum class VectorWidth { Baseline, Avx2 };

// AVX2 where this processor has it, else the baseline (asked once).
inline VectorWidth native_vector_width() {
  static const VectorWidth width = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? VectorWidth::Avx2 : VectorWidth::Baseline;
#else
    return VectorWidth::Baseline;
#endif
  }();
  return width;
}

}  // namespace tvx
