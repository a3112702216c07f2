// Every fuzzer's start: the drivers and facades print their diagnostics on
// standard output; at thousands of runs a second they would drown the
// fuzzer's own report, which goes to standard error.
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("silencing standard output");
    return 0;
}
