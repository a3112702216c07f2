#pragma once

// Marks a hot pixel loop to be built once per vector instruction set, the
// widest the processor has being chosen when the plug-in loads. The thread
// sanitizer cannot run the loader's choice (an ifunc resolver), so its builds
// keep the one baseline version. So do clang's, which are for fuzzing: clang
// would want the attribute on every declaration too, GCC on the definition.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__clang__)
#define VEXLO_VECTOR_CLONES [[gnu::target_clones("avx2", "sse4.1", "default")]]
#else
#define VEXLO_VECTOR_CLONES
#endif
