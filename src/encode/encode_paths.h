// encode_paths.h -- the instruction sets the coders run on
//
// Every coder has a portable path that runs on any processor.  On x86-64,
// SSE2 is always there; AVX2 is used where the processor has it, which is
// found out at run time, since x86-64 does not promise it.  Line production
// always takes the best path; the tests take each path in turn and hold
// them all to the same bytes.
#ifndef INKBAND_ENCODE_PATHS_H
#define INKBAND_ENCODE_PATHS_H

#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define INKBAND_X86_PATHS 1
#endif

enum class VectorPath {
    kPortable,   // machine words and bytes
    kSse2,       // 16 bytes at a time
    kAvx2,       // 32 bytes at a time
};

// The best path this processor runs.
inline VectorPath BestVectorPath()
{
#if defined(INKBAND_X86_PATHS)
    return __builtin_cpu_supports("avx2") ? VectorPath::kAvx2 : VectorPath::kSse2;
#else
    return VectorPath::kPortable;
#endif
}

#endif
