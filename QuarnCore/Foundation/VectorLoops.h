#pragma once

// Marks a function whose loops have no dependence between iterations, so that
// they compile to vector code. GCC also builds it for AVX2, picked at load time
// where the processor has it: wider vectors, the same IEEE operations (no fused
// multiply-add), so the same bits on every machine. Other compilers build the
// plain function.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUARN_VECTOR_LOOP [[gnu::noinline, gnu::target_clones("avx2", "default")]]
#else
#define QUARN_VECTOR_LOOP [[gnu::noinline]]
#endif
