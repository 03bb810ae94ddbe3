// A function built for AVX2 beside the default, the one to run chosen as the
// module loads (an ifunc). The ThreadSanitizer build has none: the chooser,
// instrumented like any function, would run before the sanitizer is set up.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define MMPLAY_AVX2_CLONES
#else
#define MMPLAY_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
